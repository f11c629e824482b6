#include <QAbstractScrollArea>
#include <QApplication>
#include <QDeadlineTimer>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/language_provider.h"
#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/debug/log_history_service.h"
#include "core/debug/timer_send_controller.h"
#include "core/link/communication_manager.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/link_probe.h"
#include "support/recording_core_ui.h"
#include "support/recording_link_recovery.h"
#include "support/recording_windows_tools.h"
#include "support/service_set.h"
#include "support/simulated_links.h"
#include "support/test_files.h"
#include "ui/debug/border_gray_button.h"
#include "ui/debug/border_light_button.h"
#include "ui/debug/cycle_send_panel.h"
#include "ui/debug/debug_log_view.h"
#include "ui/debug/debug_page.h"
#include "ui/debug/function_bar.h"
#include "ui/debug/history_log_page.h"
#include "ui/debug/log_file_list.h"
#include "ui/debug/quick_command_manager_page.h"
#include "ui/debug/quick_command_panel.h"
#include "ui/debug/save_as_quick_command_dialog.h"
#include "ui/debug/timeout_panel.h"
#include "ui/debug/timer_send_panel.h"
#include "ui/debug/tinted_icon_button.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/popover_controller.h"
#include "ui/kit/toast_service_wrapper.h"
#include "ui/kit/velk_popover.h"
#include "ui/shell/my_app.h"
#include "ui/shell/navigator.h"

// The debug page and its history dialog in a window, against the device simulator (serial).
namespace {

// The paint events a widget receives.
struct PaintCount : QObject {
  int count = 0;
  explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};
const QString kImei = QStringLiteral("861234567890123");

DeviceItemPtr makeDevice() {
  auto device = std::make_shared<DeviceItem>();
  device->name = QStringLiteral("ST900");
  device->modelCode = QStringLiteral("ST900");
  device->imei = kImei;
  device->commandPrefix = QStringLiteral("*ST,");
  device->commandSuffix = QStringLiteral("#");
  return device;
}

// Counts the paint events of a widget and its children.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* root) {
    root->installEventFilter(this);
    for (QWidget* child : root->findChildren<QWidget*>()) child->installEventFilter(this);
  }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

template <typename T>
T* panelOf(VelkPopover* popover) {
  QWidget* box = popover->panelBox();
  return box ? box->findChild<T*>() : nullptr;
}

template <typename T>
T* dialogOf(QWidget* window) {
  for (T* dialog : window->findChildren<T*>()) {
    if (dialog->isVisible()) return dialog;
  }
  return nullptr;
}
}  // namespace

class TestDebugPage : public QObject {
  Q_OBJECT
 private:
  AppRoot m_root;
  CommonFlagProvider m_flags;
  CurrentDeviceProvider m_devices{ConfigManager::instance()};
  LanguageProvider m_language{testsupport::services()};
  testsupport::RecordingLinkRecovery m_recovery;
  std::unique_ptr<testsupport::SimulatedLinks> m_links;

 private slots:
  void initTestCase() {
    ApiClient::instance().updateBaseUrl(testsupport::refusedUrl());
    ApiConfig::instance().setOfflineMode(true);
    m_root.registerInstance<CommonFlagProvider>(&m_flags);
    m_root.registerInstance<CurrentDeviceProvider>(&m_devices);
    m_root.registerInstance<LanguageProvider>(&m_language);
    testsupport::setRoot(&m_root);
    testsupport::useBuiltInTexts(m_language, QStringLiteral("en"));
    QCOMPARE(testsupport::await(ConfigManager::instance().init()), QString());
    testsupport::coreUi().recovery = &m_recovery;
    m_links = std::make_unique<testsupport::SimulatedLinks>(QStringLiteral("tests/fixtures/device/st900.json"));
    QVERIFY(m_links->start());
    QVERIFY(m_links->setUpSerial());
  }
  void cleanupTestCase() {
    m_links.reset();
    testsupport::coreUi().recovery = nullptr;
    testsupport::setRoot(nullptr);
  }
  void init() { m_devices.setCurrentDevice(makeDevice()); }
  // A page gone with an answer still due keeps the link until that answer is over: the next case starts on a free
  // link, as a technician's next page would once the device has answered.
  void cleanup() {
    QTRY_VERIFY_WITH_TIMEOUT(!CommunicationManager::instance().conversation().isHeld(), testsupport::kAwaitTimeoutMs);
  }

  // Typing and Enter: the sent row, the command kept in the focused input, the bytes at the device; received rows
  // under it, filler rows below; the hover save action only on sent rows; auto-scroll off keeps the view.
  void sendingAndTheLog() {
    auto* page = new DebugPage(testsupport::servicesWith(&m_root), QStringLiteral("en"), {});
    ToastServiceWrapper window(page);
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DebugPageState& state = page->state();
    QCOMPARE(page->headerTitle()->text(), QStringLiteral("Debug device: ST900"));
    QTRY_VERIFY_WITH_TIMEOUT(page->input()->hasFocus(), testsupport::kAwaitTimeoutMs);
    const qsizetype opening = state.log().size();
    // The filler rows end with the log's view.
    QTRY_COMPARE_WITH_TIMEOUT(state.placeholderCount(),
                              static_cast<int>(std::ceil(page->logView()->viewport()->height() / 24.0)) - int(opening),
                              testsupport::kAwaitTimeoutMs);

    const qsizetype had = m_links->sim().received().size();
    QTest::keyClicks(page->input(), QStringLiteral("STATUS"));
    QTest::keyClick(page->input(), Qt::Key_Return);
    QCOMPARE(state.log().text(opening), QStringLiteral("[SEND] STATUS"));
    QCOMPARE(page->input()->text(), QStringLiteral("STATUS"));
    QVERIFY(page->input()->hasFocus());
    QVERIFY(m_links->sim().waitForReceived(had + 13));
    QCOMPARE(m_links->sim().received().mid(had), QByteArray("*ST,STATUS#\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(state.log().size() > opening + 1, testsupport::kAwaitTimeoutMs);
    page->sendButton()->click();
    QCOMPARE(state.log().size() > opening + 2, true);
    QTRY_COMPARE_WITH_TIMEOUT(page->logView()->model()->rowCount(), int(state.log().size()) + state.placeholderCount(),
                              testsupport::kAwaitTimeoutMs);
    QVERIFY(state.placeholderCount() > 0);

    // The hover action on a sent row, none on a received one.
    DebugLogView* log = page->logView();
    const QRect sentRow = log->visualRect(log->model()->index(int(opening), 0));
    QTest::mouseMove(log->viewport(), sentRow.center());
    QTRY_VERIFY_WITH_TIMEOUT(state.log().isHovered(opening), testsupport::kAwaitTimeoutMs);
    testsupport::saveScreenshot(&window, QStringLiteral("debug_page_log"));
    const QRect receivedRow = log->visualRect(log->model()->index(int(opening + 1), 0));
    QTest::mouseMove(log->viewport(), receivedRow.center());
    QTRY_VERIFY_WITH_TIMEOUT(!state.log().isHovered(opening), testsupport::kAwaitTimeoutMs);
    QVERIFY(!state.log().isHovered(opening + 1));

    // Auto-scroll off: new lines leave the view where it is; on again: to the newest line.
    for (int i = 0; i < 80; ++i) state._addLog(QStringLiteral("[RECV] Length: 2 Data: %1").arg(i));
    QTRY_COMPARE_WITH_TIMEOUT(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum(),
                              testsupport::kAwaitTimeoutMs);
    page->autoScrollButton()->click();
    QVERIFY(!state.autoScroll());
    QCOMPARE(page->autoScrollButton()->toolTip(), rootText(&m_root, "gui_autoScrollOff"));
    log->verticalScrollBar()->setValue(0);
    for (int i = 0; i < 20; ++i) state._addLog(QStringLiteral("more %1").arg(i));
    QTest::qWait(300);
    QCOMPARE(log->verticalScrollBar()->value(), 0);
    page->autoScrollButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum(),
                              testsupport::kAwaitTimeoutMs);

    // Clear: the numbering starts again and the filler rows come back.
    page->clearButton()->click();
    QCOMPARE(state.log().size(), 0);
    QVERIFY(state.placeholderCount() > 0);
    for (int i = 0; i < 3; ++i) state._addLog(QStringLiteral("[RECV] Length: 2 Data: OK"));
    state._addLog(QStringLiteral("[SEND] VERSION"), true);
    QTest::qWait(300);
    // Scrolling to the newest line stops there: a short log keeps its first line in sight above the filler rows.
    QVERIFY(log->visualRect(log->model()->index(0, 0)).top() >= 0);
    QVERIFY(log->viewport()->rect().contains(log->visualRect(log->model()->index(3, 0))));
    testsupport::saveScreenshot(&window, QStringLiteral("debug_page_filler_rows"));
  }

  // Auto-scroll on: after each line the newest line stands whole in the view, while filler rows remain and once
  // they are used up; the filler rows end with the view (the last one at most cut), so nothing waits below it.
  void autoScrollShowsNewestLine_data() {
    QTest::addColumn<int>("length");
    QTest::newRow("one-line rows") << 30;
    QTest::newRow("wrapped rows") << 300;
  }
  void autoScrollShowsNewestLine() {
    QFETCH(int, length);
    auto* page = new DebugPage(testsupport::servicesWith(&m_root), QStringLiteral("en"), {});
    ToastServiceWrapper window(page);
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DebugPageState& state = page->state();
    DebugLogView* log = page->logView();
    QTRY_VERIFY_WITH_TIMEOUT(state.placeholderCount() > 0, testsupport::kAwaitTimeoutMs);
    page->clearButton()->click();
    const QScrollBar* bar = log->verticalScrollBar();
    const QRect view = log->viewport()->rect();
    bool sawFillers = false;
    for (int i = 0; i < 40; ++i) {
      state._addLog(QStringLiteral("[RECV] Length: %1 Data: ").arg(i).leftJustified(length, QLatin1Char('7')));
      const auto newest = [&] { return log->visualRect(log->model()->index(i, 0)); };
      QTRY_VERIFY2_WITH_TIMEOUT(
          view.contains(newest()) && (state.placeholderCount() == 0 || bar->maximum() < DebugLogView::kRowHeight),
          qPrintable(QStringLiteral("line %1 at %2..%3 in a view of %4, %5 filler rows, scroll range %6")
                         .arg(i)
                         .arg(newest().top())
                         .arg(newest().bottom())
                         .arg(view.height())
                         .arg(state.placeholderCount())
                         .arg(bar->maximum())),
          testsupport::kAwaitTimeoutMs);
      sawFillers = sawFillers || (i >= 1 && state.placeholderCount() > 0);
    }
    QVERIFY(sawFillers);
    QCOMPARE(state.placeholderCount(), 0);
    testsupport::saveScreenshot(&window, QStringLiteral("debug_page_auto_scroll_") + QTest::currentDataTag());
  }

  // A long reply wraps in its row to the view's width: the row holds every line of its text, nothing is cut; short
  // rows stay 24 high; a narrower view wraps it into more lines.
  void longReplyWraps() {
    auto* page = new DebugPage(testsupport::servicesWith(&m_root), QStringLiteral("en"), {});
    ToastServiceWrapper window(page);
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DebugPageState& state = page->state();
    DebugLogView* log = page->logView();
    page->clearButton()->click();
    QString reply = QStringLiteral("[RECV] Length: 380 Data: ");
    for (int i = 0; i < 40; ++i) reply += QStringLiteral("*QS,%1,ON#").arg(i);
    reply += QStringLiteral("END");
    state._addLog(QStringLiteral("[RECV] Length: 4 Data: OK#"));
    state._addLog(reply);
    state._addLog(QStringLiteral("[SEND] ") + reply.mid(25), true);
    QFont mono(QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")} + kitFontFamilies());
    mono.setPixelSize(14);
    const QFontMetrics metrics(mono);
    const auto linesNeeded = [&](const QString& text, bool isSend) {
      return (metrics.horizontalAdvance(text) + log->textWidth(isSend) - 1) / log->textWidth(isSend);
    };
    const auto rowOf = [&](int row) { return log->visualRect(log->model()->index(row, 0)); };
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(1).height() > DebugLogView::kRowHeight, testsupport::kAwaitTimeoutMs);
    QCOMPARE(rowOf(0).height(), DebugLogView::kRowHeight);
    // The time column holds the whole "[HH:mm:ss.zzz]": its closing bracket is drawn.
    const QString time = QLatin1Char('[') + state.log().item(0).time;
    const int timeLeft = DebugLogView::kGutterWidth + 8;
    const int bracketLeft = timeLeft + metrics.horizontalAdvance(time);
    const int bracketRight = timeLeft + metrics.horizontalAdvance(time + QLatin1Char(']'));
    QVERIFY2(log->timeWidth() >= bracketRight - timeLeft,
             qPrintable(QStringLiteral("%1 px for %2").arg(log->timeWidth()).arg(bracketRight - timeLeft)));
    const QImage bracket =
        log->viewport()->grab(QRect(bracketLeft, rowOf(0).top(), bracketRight - bracketLeft, 24)).toImage();
    int inked = 0;
    for (int y = 0; y < bracket.height(); ++y) {
      for (int x = 0; x < bracket.width(); ++x) inked += qGray(bracket.pixel(x, y)) < 200 ? 1 : 0;
    }
    QVERIFY2(inked > 4, qPrintable(QStringLiteral("%1 inked pixels for \"]\"").arg(inked)));
    QVERIFY(linesNeeded(reply, false) >= 3);
    QVERIFY2(rowOf(1).height() >= linesNeeded(reply, false) * metrics.height(),
             qPrintable(QStringLiteral("%1 px for %2 lines").arg(rowOf(1).height()).arg(linesNeeded(reply, false))));
    QVERIFY(rowOf(2).height() >= linesNeeded(reply.mid(25), true) * metrics.height());
    QCOMPARE(rowOf(1).top(), rowOf(0).bottom() + 1);
    QCOMPARE(rowOf(2).top(), rowOf(1).bottom() + 1);
    // The last of the reply's lines is drawn: dark text in the bottom line of its row, right of the time column.
    QTRY_VERIFY_WITH_TIMEOUT(log->viewport()->rect().contains(rowOf(2)), testsupport::kAwaitTimeoutMs);
    const QRect lastLine(DebugLogView::kGutterWidth + log->timeWidth() + 16, rowOf(1).bottom() - 20,
                         log->textWidth(false), 18);
    const QImage drawn = log->viewport()->grab(lastLine).toImage();
    bool ink = false;
    for (int y = 0; y < drawn.height() && !ink; ++y) {
      for (int x = 0; x < drawn.width() && !ink; ++x) ink = qGray(drawn.pixel(x, y)) < 128;
    }
    QVERIFY(ink);
    testsupport::saveScreenshot(&window, QStringLiteral("debug_page_long_reply"));

    const int wide = rowOf(1).height();
    window.resize(800, 700);
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(1).height() > wide, testsupport::kAwaitTimeoutMs);
    QVERIFY(rowOf(1).height() >= linesNeeded(reply, false) * metrics.height());
  }

  // The laid-out text of a row is kept between repaints: a narrower view draws the reply in its new lines (the last
  // one at the bottom of the taller row), and after a clear the new line at the same place draws its own text, not
  // the reply that stood there.
  void rowTextFollowsWidthAndClear() {
    auto* page = new DebugPage(testsupport::servicesWith(&m_root), QStringLiteral("en"), {});
    ToastServiceWrapper window(page);
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DebugPageState& state = page->state();
    DebugLogView* log = page->logView();
    page->clearButton()->click();
    // One long word: every line of it is full, the first one too.
    state._addLog(QString(400, QLatin1Char('W')));
    const auto rowOf = [&](int row) { return log->visualRect(log->model()->index(row, 0)); };
    const int textLeft = DebugLogView::kGutterWidth + log->timeWidth() + 16;
    // Dark pixels of the viewport within the area.
    const auto inkIn = [&](const QRect& area) {
      const QImage drawn = log->viewport()->grab(area).toImage();
      int ink = 0;
      for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) ink += qGray(drawn.pixel(x, y)) < 128 ? 1 : 0;
      }
      return ink;
    };
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(0).height() > DebugLogView::kRowHeight, testsupport::kAwaitTimeoutMs);
    log->viewport()->repaint();
    const int wide = rowOf(0).height();
    window.resize(800, 700);
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(0).height() > wide, testsupport::kAwaitTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(inkIn(QRect(textLeft, rowOf(0).bottom() - 20, log->textWidth(false), 18)) > 0,
                             testsupport::kAwaitTimeoutMs);

    page->clearButton()->click();
    const QString shortLine = QStringLiteral("OK#");
    state._addLog(shortLine);
    QTRY_COMPARE_WITH_TIMEOUT(rowOf(0).height(), DebugLogView::kRowHeight, testsupport::kAwaitTimeoutMs);
    log->viewport()->repaint();
    QFont mono(QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")} + kitFontFamilies());
    mono.setPixelSize(14);
    const int shortEnd = textLeft + QFontMetrics(mono).horizontalAdvance(shortLine) + 4;
    QVERIFY(inkIn(QRect(textLeft, rowOf(0).top(), shortEnd - textLeft, DebugLogView::kRowHeight)) > 0);
    QCOMPARE(inkIn(QRect(shortEnd, rowOf(0).top(), log->viewport()->width() - shortEnd, DebugLogView::kRowHeight)), 0);
    QCOMPARE(inkIn(QRect(textLeft, rowOf(0).bottom() + 1, log->textWidth(false), 3 * DebugLogView::kRowHeight)), 0);
  }

  // With auto-scroll off, lines that arrive below the shown rows draw nothing again (they only lengthen the scroll
  // range); the rows are there when scrolled to.
  void rowsBelowTheViewDrawNothing() {
    auto* page = new DebugPage(testsupport::servicesWith(&m_root), QStringLiteral("en"), {});
    ToastServiceWrapper window(page);
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DebugPageState& state = page->state();
    DebugLogView* log = page->logView();
    page->clearButton()->click();
    for (int i = 0; i < 60; ++i) state._addLog(QStringLiteral("[RECV] Length: 2 Data: %1").arg(i));
    QScrollBar* bar = log->verticalScrollBar();
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0 && bar->value() == bar->maximum(), testsupport::kAwaitTimeoutMs);
    state.setAutoScroll(false);
    bar->setValue(0);
    PaintCount paints(log->viewport());
    QTRY_VERIFY_WITH_TIMEOUT(paints.count > 0, testsupport::kAwaitTimeoutMs);
    paints.count = 0;

    const int range = bar->maximum();
    for (int i = 0; i < 20; ++i) {
      state._addLog(QStringLiteral("[RECV] Length: 4 Data: more %1").arg(i));
      QTRY_COMPARE_WITH_TIMEOUT(log->model()->rowCount(), 61 + i, testsupport::kAwaitTimeoutMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() >= range + 20 * DebugLogView::kRowHeight, testsupport::kAwaitTimeoutMs);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(paints.count, 0);
    QCOMPARE(bar->value(), 0);
    bar->setValue(bar->maximum());
    QVERIFY(log->viewport()->rect().contains(log->visualRect(log->model()->index(79, 0))));
  }

  // Following the newest line: after a quiet spell the view moves there smoothly; while lines keep coming, each
  // batch steps there at once instead of starting the animation again (which would draw every row at every frame).
  void followingAStreamSteps() {
    auto* page = new DebugPage(testsupport::servicesWith(&m_root), QStringLiteral("en"), {});
    ToastServiceWrapper window(page);
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DebugPageState& state = page->state();
    DebugLogView* log = page->logView();
    page->clearButton()->click();
    for (int i = 0; i < 60; ++i) state._addLog(QStringLiteral("[RECV] Length: 2 Data: %1").arg(i));
    QScrollBar* bar = log->verticalScrollBar();
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0 && bar->value() == bar->maximum(), testsupport::kAwaitTimeoutMs);
    QTest::qWait(400);  // a quiet spell longer than the animation

    // Runs the event loop until the model holds `rows` rows: the batch has just been taken.
    const auto untilRows = [&](int rows) {
      QDeadlineTimer deadline(testsupport::kAwaitTimeoutMs);
      while (log->model()->rowCount() < rows && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      }
      return log->model()->rowCount() == rows;
    };
    state._addLog(QStringLiteral("[RECV] Length: 5 Data: first"));
    QVERIFY(untilRows(61));
    QVERIFY(bar->value() < log->newestLineEnd());
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), testsupport::kAwaitTimeoutMs);

    // A stream: every batch but a late one (the machine may be busy) is followed at once.
    int stepped = 0;
    for (int i = 0; i < 10; ++i) {
      state._addLog(QStringLiteral("[RECV] Length: 4 Data: %1").arg(i));
      QVERIFY(untilRows(62 + i));
      if (bar->value() == log->newestLineEnd()) ++stepped;
    }
    QVERIFY2(stepped > 0, "every batch of the stream started an animation");
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), testsupport::kAwaitTimeoutMs);
    QVERIFY(log->viewport()->rect().contains(log->visualRect(log->model()->index(70, 0))));
  }

  // Following a stream under the page's round button (it stands over the log): each step moves the shown pixels
  // and draws only the rows that came into view and the strip under the button, and the view then shows what a
  // whole repaint would.
  void followingMovesThePixels() {
    auto* page = new DebugPage(testsupport::servicesWith(&m_root), QStringLiteral("en"), {});
    ToastServiceWrapper window(page);
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DebugPageState& state = page->state();
    DebugLogView* log = page->logView();
    QWidget* shown = log->viewport();
    QTRY_VERIFY_WITH_TIMEOUT(page->autoScrollButton()->geometry().intersects(log->geometry()),
                             testsupport::kAwaitTimeoutMs);
    page->clearButton()->click();
    for (int i = 0; i < 60; ++i) state._addLog(QStringLiteral("[RECV] Length: 2 Data: %1").arg(i));
    QScrollBar* bar = log->verticalScrollBar();
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0 && bar->value() == bar->maximum(), testsupport::kAwaitTimeoutMs);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    struct PaintedRegion : QObject {
      QRegion painted;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
      }
    } paints;
    shown->installEventFilter(&paints);
    for (int i = 0; i < 5; ++i) {
      state._addLog(QStringLiteral("[RECV] Length: 4 Data: new%1").arg(i));
      QTRY_VERIFY_WITH_TIMEOUT(
          bar->value() == bar->maximum() && shown->rect().contains(log->visualRect(log->model()->index(60 + i, 0))),
          testsupport::kAwaitTimeoutMs);
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    shown->removeEventFilter(&paints);
    // The rows at the top of the view were moved there, not drawn again.
    QVERIFY(!paints.painted.isEmpty());
    QVERIFY2(!paints.painted.contains(QPoint(DebugLogView::kGutterWidth + 20, 10)),
             qPrintable(QStringLiteral("drawn: %1 px high from %2")
                            .arg(paints.painted.boundingRect().height())
                            .arg(paints.painted.boundingRect().top())));

    // What the window shows (its stored pixels) is what a whole repaint of the view draws.
    const QPoint origin = shown->mapTo(&window, QPoint(0, 0));
    const QRect compared(0, 0, shown->width() - 100, shown->height());
    const QImage stored = window.screen()->grabWindow(window.winId()).toImage().copy(compared.translated(origin));
    const QImage drawn = shown->grab(compared).toImage();
    QCOMPARE(stored.size(), drawn.size());
    int differing = 0;
    for (int y = 0; y < stored.height(); ++y) {
      for (int x = 0; x < stored.width(); ++x) differing += stored.pixel(x, y) != drawn.pixel(x, y) ? 1 : 0;
    }
    QCOMPARE(differing, 0);
  }

  // The save action opens the dialog with the command; a name saves it as a quick command of the model.
  void saveAsQuickCommandDialog() {
    auto* page = new DebugPage(testsupport::servicesWith(&m_root), QStringLiteral("en"), {});
    ToastServiceWrapper window(page);
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DebugPageState& state = page->state();
    state._sendCommand(QStringLiteral("VERSION"));
    const int row = int(state.log().size() - 1);
    DebugLogView* log = page->logView();
    // The view takes new rows with the next frame.
    QTRY_VERIFY_WITH_TIMEOUT(log->model()->rowCount() > row, testsupport::kAwaitTimeoutMs);
    QTest::mouseMove(log->viewport(), log->visualRect(log->model()->index(row, 0)).center());
    QTRY_VERIFY_WITH_TIMEOUT(state.log().isHovered(row), testsupport::kAwaitTimeoutMs);
    QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, log->saveActionRect(row).center());
    SaveAsQuickCommandDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = dialogOf<SaveAsQuickCommandDialog>(&window)), testsupport::kAwaitTimeoutMs);
    QCOMPARE(dialog->contentField()->text(), QStringLiteral("VERSION"));
    // The name's hint asks for the command's name, not the login's account.
    QCOMPARE(dialog->nameField()->placeholderText(), QStringLiteral("Please enter the command name"));
    dialog->saveButton()->click();  // no name: nothing
    QTest::qWait(50);
    QVERIFY(dialog->isVisible());
    QTest::keyClicks(dialog->nameField(), QStringLiteral("Version query"));
    dialog->addDescriptionLink()->click();
    QVERIFY(dialog->descriptionField()->isVisible());
    testsupport::saveScreenshot(&window, QStringLiteral("save_as_quick_command_dialog"));
    dialog->saveButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog || !dialog->isVisible(), testsupport::kAwaitTimeoutMs);
    const CommandConfig saved = ConfigManager::instance().currentQuickCommands()->last();
    QCOMPARE(saved.name, QStringLiteral("Version query"));
    QCOMPARE(saved.description, std::optional<QString>(QString()));
    QCOMPARE(state.quickCommands().last().name, QStringLiteral("Version query"));
  }

  // Saving, then the history: the device's log shown with the sent line in blue; the row menu reveals the file.
  void historyDialog() {
    QDir(QStringLiteral("DeviceLogs")).removeRecursively();
    auto* page = new DebugPage(testsupport::servicesWith(&m_root), QStringLiteral("en"), {});
    ToastServiceWrapper window(page);
    window.resize(1100, 720);
    // Away from the screen's corner, where a dialog placed by the screen's coordinates would also land.
    window.move(160, 90);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(window.mapToGlobal(QPoint(0, 0)).x() >= 160 && window.mapToGlobal(QPoint(0, 0)).y() >= 90,
                             testsupport::kAwaitTimeoutMs);
    page->historyButton()->click();  // nothing saved yet
    QTest::qWait(50);
    QVERIFY(!dialogOf<HistoryLogPage>(&window));
    page->state()._sendCommand(QStringLiteral("VERSION"));
    page->state()._addLog(QStringLiteral("[RECV] Length: 9 Data: LOG,1 OK#"));
    page->saveLogsButton()->click();
    QCOMPARE(LogHistoryService::getLogFilesByImei(kImei).size(), 1);
    page->historyButton()->click();
    HistoryLogPage* history = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((history = dialogOf<HistoryLogPage>(&window)), testsupport::kAwaitTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!history->state().logLines().isEmpty(), testsupport::kAwaitTimeoutMs);
    // Over the main window: the dimmed layer covers it and the card stands in its middle.
    QCOMPARE(history->mapToGlobal(QPoint(0, 0)), window.mapToGlobal(QPoint(0, 0)));
    QCOMPARE(history->size(), window.size());
    const QPoint cardCentre = history->card()->mapToGlobal(history->card()->rect().center());
    QVERIFY2((cardCentre - window.mapToGlobal(window.rect().center())).manhattanLength() <= 2,
             qPrintable(QStringLiteral("card centred at %1,%2").arg(cardCentre.x()).arg(cardCentre.y())));
    QTextBlock sent;
    for (QTextBlock b = history->content()->document()->begin(); b.isValid(); b = b.next()) {
      if (b.text().contains(QLatin1String("VERSION"))) sent = b;
    }
    QVERIFY(sent.isValid());
    QVERIFY(sent.text().startsWith(QLatin1String("[SEND] [")));
    const QList<QTextLayout::FormatRange> formats = sent.layout()->formats();
    QVERIFY(!formats.isEmpty());
    QCOMPARE(formats.first().format.foreground().color(), kit_palette::sentText);
    QTest::qWait(50);
    testsupport::saveScreenshot(&window, QStringLiteral("history_log_page_sent_line"));
    history->reject();

    RecordingWindowsTools tools;
    HistoryLogPage direct(&m_root, testsupport::services().ui, tools, &window);
    testsupport::await(direct.state()._loadLogFiles());
    direct.show();
    direct.fileList()->_showDeleteMenu(0);
    QVERIFY(direct.fileList()->openMenu());
    direct.fileList()->openMenu()->actions().first()->trigger();
    QCOMPARE(tools.revealed, QStringList{direct.state().logFiles().first().path});
  }

  // The history list is drawn again from inside its rows' clicks: a click selects the file and shows it, a tick in
  // batch mode marks one, and the list goes on with the new state each time.
  void historyListRedrawnFromItsRows() {
    QDir(QStringLiteral("DeviceLogs")).removeRecursively();
    const QString folder = QStringLiteral("DeviceLogs/2026-01-02/") + LogHistoryService::imeiPart(kImei);
    testsupport::writeFile(folder + QStringLiteral("_20260102090000.js"), "[SEND] [09:00:00] first\n");
    testsupport::writeFile(folder + QStringLiteral("_20260102100000.js"), "[SEND] [10:00:00] second\n");
    QWidget window;
    window.resize(1100, 720);
    window.show();
    RecordingWindowsTools tools;
    HistoryLogPage page(&m_root, testsupport::services().ui, tools, &window);
    testsupport::await(page.state()._loadLogFiles());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QList<LogHistoryFile> files = page.state().logFiles();
    QCOMPARE(files.size(), 2);
    LogFileList* list = page.fileList();
    const auto press = [list](const QPoint& at) { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at); };

    const int other = page.state().selectedFile() == files.at(0) ? 1 : 0;
    press(list->visualRect(list->model()->index(other, 0)).center());
    QVERIFY(page.state().selectedFile());
    QCOMPARE(page.state().selectedFile()->path, files.at(other).path);
    QCOMPARE(list->params().selectedFile->path, files.at(other).path);
    const QString expected =
        files.at(other).path.endsWith(QLatin1String("090000.js")) ? QStringLiteral("first") : QStringLiteral("second");
    QTRY_VERIFY2_WITH_TIMEOUT(page.content()->toPlainText().contains(expected),
                              qPrintable(QStringLiteral("shown: ") + page.content()->toPlainText()),
                              testsupport::kAwaitTimeoutMs);

    page.state()._toggleBatchManagementMode();
    press(list->checkBoxRect(1).center());
    QCOMPARE(page.state().selectedFiles(), QList<LogHistoryFile>{files.at(1)});
    QCOMPARE(list->params().selectedFiles, QList<LogHistoryFile>{files.at(1)});
    press(list->checkBoxRect(1).center());
    QVERIFY(page.state().selectedFiles().isEmpty());
  }

  // A cycle row's own delete draws the list again from inside the row's click: the row lives until its click has
  // returned, and the list then holds the other entry.
  void cycleRowDeletesItself() {
    auto* page = new DebugPage(testsupport::servicesWith(&m_root), QStringLiteral("en"), {});
    ToastServiceWrapper window(page);
    window.resize(1200, 760);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    qobject_cast<QAbstractButton*>(page->functionBar()->button("cycleSend"))->click();
    CycleSendPanel* panel = page->cycleSendPanel();
    panel->appendEntry(QStringLiteral("Battery"), QStringLiteral("BMT"), 300);
    panel->appendEntry(QStringLiteral("Server"), QStringLiteral("SERVER"), 500);
    QPointer<cycle_send_panel::CommandListItem> row = panel->rows().first();
    QTest::mouseMove(row, QPoint(row->width() / 2, row->height() / 2));
    QTRY_VERIFY(row->deleteButton()->isVisible());
    QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
    QVERIFY2(row, "the row was destroyed inside its own click");
    const QList<CycleCommandItem> items = page->state().cycleSend().commandItems();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().name, QStringLiteral("Server"));
    QTRY_VERIFY(!row);
    QCOMPARE(panel->rows().size(), 1);
  }

  // Logout: flags reset, the link down, "/login" the only page.
  void logout() {
    m_flags.setHasConfigChanged(true);
    MyApp app(testsupport::servicesWith(&m_root));
    app.navigator()->pushNamed(QStringLiteral("/home"));
    app.navigator()->pushNamed(QStringLiteral("/debug"));
    auto* page = qobject_cast<DebugPage*>(app.navigator()->currentPage());
    QVERIFY(page);
    testsupport::await(page->logout());
    QVERIFY(!m_flags.hasConfigChanged());
    QCOMPARE(CommunicationManager::instance().connectionType(), ConnectionType::none);
    QCOMPARE(app.navigator()->routeNames(), QStringList{"/login"});
  }

  // The empty quick panel's "gui_addNew" pushes the manager as a page; a command added there is listed once the
  // page is closed.
  void quickPanelAddNew() {
    ConfigManager& store = ConfigManager::instance();
    testsupport::await(store.setCurrentDeviceModel(QStringLiteral("ST900")));
    while (!store.currentQuickCommands()->isEmpty()) testsupport::await(store.removeQuickCommand(0));
    MyApp app(testsupport::servicesWith(&m_root));
    app.resize(1280, 800);
    app.show();
    app.navigator()->pushNamed(QStringLiteral("/home"));
    app.navigator()->pushNamed(QStringLiteral("/debug"));
    auto* page = qobject_cast<DebugPage*>(app.navigator()->currentPage());
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(page->quickCommandPanel()->addNewLink(), testsupport::kAwaitTimeoutMs);
    emit page->quickCommandPanel()->addNewLink()->linkActivated(QStringLiteral("add"));
    QVERIFY(qobject_cast<QuickCommandManagerPage*>(app.navigator()->currentPage()));
    CommandConfig c;
    c.name = QStringLiteral("Battery");
    c.command = QStringLiteral("BMT");
    QCOMPARE(testsupport::await(store.addQuickCommand(c)), QString());
    QVERIFY(app.navigator()->pop());
    QTRY_VERIFY_WITH_TIMEOUT(page->quickCommandPanel()->list(), testsupport::kAwaitTimeoutMs);
    QCOMPARE(page->quickCommandPanel()->list()->rows().size(), 1);
    QCOMPARE(page->state().quickCommands().first().command, QStringLiteral("BMT"));
  }

  // The split editor through its popover refuses every text that is no timeout as it refuses one beyond the
  // range; a line the split holds shows with the time its first byte came, and "Save logs" while a line is held
  // saves it too (the device's line from the simulator, serial).
  void theSplitsHeldLineIsSavedAndKeepsItsTime() {
    m_links = std::make_unique<testsupport::SimulatedLinks>(QStringLiteral("tests/fixtures/device/st900.json"));
    QVERIFY(m_links->start());
    QVERIFY(m_links->setUpSerial());
    QDir(QStringLiteral("DeviceLogs")).removeRecursively();
    auto* page = new DebugPage(testsupport::servicesWith(&m_root), QStringLiteral("en"), {});
    ToastServiceWrapper window(page);
    window.resize(1200, 760);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    FunctionBar* bar = page->functionBar();
    DebugPageState& state = page->state();
    // Types a text into the split's popover (switching the split on the first time) and saves it.
    const auto typeTimeout = [bar](const QString& text, bool switchOn) -> TimeoutPanel* {
      qobject_cast<QAbstractButton*>(bar->button("timeStampSplit"))->click();
      if (!QTest::qWaitFor([bar] { return panelOf<TimeoutPanel>(bar->splitPopover()) != nullptr; },
                           testsupport::kAwaitTimeoutMs))
        return nullptr;
      TimeoutPanel* split = panelOf<TimeoutPanel>(bar->splitPopover());
      if (switchOn) split->toggle()->click();
      split->timeoutField()->clear();
      QTest::keyClicks(split->timeoutField(), text);
      split->saveButton()->click();
      return split;
    };
    for (const QString& text : {QStringLiteral("1e9"), QStringLiteral("abc"), QStringLiteral("-1")}) {
      TimeoutPanel* split = typeTimeout(text, true);
      QVERIFY2(split, qPrintable(text));
      QVERIFY2(split->rangeNote()->isVisible(), qPrintable(text));
      QCOMPARE(split->rangeNote()->text(), QStringLiteral("Enter a timeout from 0 to 60000 ms"));
      QVERIFY2(bar->splitPopover()->isOpen(), qPrintable(text));
      QVERIFY(!state.splitController().enabled());
      bar->splitPopover()->controller()->close();
      QTRY_VERIFY_WITH_TIMEOUT(!bar->splitPopover()->isOpen(), testsupport::kAwaitTimeoutMs);
    }

    QVERIFY(typeTimeout(QStringLiteral("1500"), true));
    QTRY_VERIFY_WITH_TIMEOUT(!bar->splitPopover()->isOpen(), testsupport::kAwaitTimeoutMs);
    QCOMPARE(state.splitController().timeoutMs(), 1500);
    const qsizetype before = state.log().size();
    QCOMPARE(m_links->sim().control(QStringLiteral("send EARLY"), "ok"), QStringLiteral("ok send"));
    QTRY_VERIFY_WITH_TIMEOUT(state.log().size() > before, testsupport::kAwaitTimeoutMs);
    int shownAt = QTime::currentTime().msecsSinceStartOfDay();
    const DebugLogItem early = state.log().item(before);
    QVERIFY2(early.text.contains(QLatin1String("EARLY")), qPrintable(early.text));
    const int stamp = QTime::fromString(early.time, QStringLiteral("HH:mm:ss.zzz")).msecsSinceStartOfDay();
    if (shownAt < stamp) shownAt += 24 * 3600 * 1000;
    // Shown when the group's 1.5 s had passed, stamped when its first byte came.
    QVERIFY2(
        shownAt - stamp >= 1000,
        qPrintable(
            QStringLiteral("stamped %1, shown at %2").arg(early.time, DebugLogItem::formatTime(shownAt % 86400000))));

    QVERIFY(typeTimeout(QStringLiteral("10000"), false));
    QTRY_VERIFY_WITH_TIMEOUT(!bar->splitPopover()->isOpen(), testsupport::kAwaitTimeoutMs);
    QCOMPARE(state.splitController().timeoutMs(), 10000);
    const qsizetype lines = state.log().size();
    QCOMPARE(m_links->sim().control(QStringLiteral("send HELLO-PENDING"), "ok"), QStringLiteral("ok send"));
    QTRY_VERIFY_WITH_TIMEOUT(state.splitPool().contains("HELLO-PENDING"), testsupport::kAwaitTimeoutMs);
    const int arrivedBy = QTime::currentTime().msecsSinceStartOfDay();
    page->saveLogsButton()->click();
    const QList<LogHistoryFile> saved = LogHistoryService::getLogFilesByImei(kImei);
    QCOMPARE(saved.size(), 1);
    // The held line comes last, its text as the device sent it (its line end included).
    const QString savedText = QString::fromUtf8(testsupport::readFile(saved.first().path));
    const qsizetype heldAt = savedText.lastIndexOf(QLatin1String("\n["));
    const QString heldLine = savedText.mid(heldAt + 1);
    QVERIFY2(heldLine.contains(QLatin1String("ASCII: HELLO-PENDING")), qPrintable(savedText));
    const int savedStamp =
        QTime::fromString(heldLine.mid(1, 12), QStringLiteral("HH:mm:ss.zzz")).msecsSinceStartOfDay();
    QVERIFY2(savedStamp <= arrivedBy || arrivedBy < 1000, qPrintable(heldLine));
    // Still held on the screen until its 10 s have passed.
    QCOMPARE(state.log().size(), lines);
  }

  // The function bar: the looks, the split popover's save and its label, the timer popover's run going on after it
  // closes, and no repaint while nothing runs.
  void functionBarAndPopovers() {
    // A link of its own: the logout case before ends the shared one, and a send the link refuses is not executed.
    m_links = std::make_unique<testsupport::SimulatedLinks>(QStringLiteral("tests/fixtures/device/st900.json"));
    QVERIFY(m_links->start());
    QVERIFY(m_links->setUpSerial());
    auto* page = new DebugPage(testsupport::servicesWith(&m_root), QStringLiteral("en"), {});
    ToastServiceWrapper window(page);
    window.resize(1200, 760);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    FunctionBar* bar = page->functionBar();
    DebugPageState& state = page->state();
    QVERIFY(qobject_cast<BorderGrayButton*>(bar->button("quickCommand")));
    QVERIFY(qobject_cast<BorderLightButton*>(bar->button("cycleSend")));
    QVERIFY(bar->lightButton("timeStampSplit")->suffix().isEmpty());
    QVERIFY(page->quickCommandPanel()->isVisible());

    // Idle: no repaint over a second.
    QTest::qWait(200);
    PaintCounter paints(bar);
    QTest::qWait(1000);
    QCOMPARE(paints.count, 0);
    testsupport::saveScreenshot(bar, QStringLiteral("function_bar_idle"));

    qobject_cast<QAbstractButton*>(bar->button("timeStampSplit"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(panelOf<TimeoutPanel>(bar->splitPopover()), testsupport::kAwaitTimeoutMs);
    TimeoutPanel* split = panelOf<TimeoutPanel>(bar->splitPopover());
    QCOMPARE(state.functionBar().splitLook(), FunctionBarState::Look::selected);
    QVERIFY(!split->timeoutField()->isEnabled());
    split->toggle()->click();
    QVERIFY(split->timeoutField()->isEnabled());
    // A timeout beyond the range is not stored: the note says why, the popover stays for the correction.
    QVERIFY(!split->rangeNote()->isVisible());
    split->timeoutField()->clear();
    QTest::keyClicks(split->timeoutField(), QStringLiteral("600000"));
    split->saveButton()->click();
    QVERIFY(split->rangeNote()->isVisible());
    QCOMPARE(split->rangeNote()->text(), QStringLiteral("Enter a timeout from 0 to 60000 ms"));
    QVERIFY(bar->splitPopover()->isOpen());
    QVERIFY(!state.splitController().enabled());
    QCOMPARE(state.splitController().timeoutMs(), 100);
    QTest::qWait(300);  // the popover's fade-in
    testsupport::saveScreenshot(&window, QStringLiteral("time_stamp_split_out_of_range"));
    split->timeoutField()->clear();
    QTest::keyClicks(split->timeoutField(), QStringLiteral("250"));
    QVERIFY(!split->rangeNote()->isVisible());
    QTest::qWait(300);
    testsupport::saveScreenshot(&window, QStringLiteral("time_stamp_split_popover"));
    QVERIFY(!state.splitController().enabled());
    split->saveButton()->click();
    QCOMPARE(state.splitController().enabled(), true);
    QCOMPARE(state.splitController().timeoutMs(), 250);
    QTRY_VERIFY_WITH_TIMEOUT(!bar->splitPopover()->isOpen(), testsupport::kAwaitTimeoutMs);
    QCOMPARE(bar->lightButton("timeStampSplit")->suffix(), QStringLiteral(": 250ms"));
    QCOMPARE(state.functionBar().splitLook(), FunctionBarState::Look::idle);
    // Opened again: the selected look keeps the interval, and its whole text fits the button.
    qobject_cast<QAbstractButton*>(bar->button("timeStampSplit"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(bar->splitPopover()->isOpen(), testsupport::kAwaitTimeoutMs);
    auto* selectedSplit = qobject_cast<BorderGrayButton*>(bar->button("timeStampSplit"));
    QVERIFY(selectedSplit);
    QCOMPARE(selectedSplit->text(), rootText(&m_root, "gui_timeStampSplit") + QStringLiteral(": 250ms"));
    QVERIFY(selectedSplit->width() > QFontMetrics(selectedSplit->font()).horizontalAdvance(selectedSplit->text()));
    bar->splitPopover()->controller()->close();
    QTRY_VERIFY_WITH_TIMEOUT(!bar->splitPopover()->isOpen(), testsupport::kAwaitTimeoutMs);

    qobject_cast<QAbstractButton*>(bar->button("timerSend"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(panelOf<TimerSendPanel>(bar->timerPopover()), testsupport::kAwaitTimeoutMs);
    TimerSendPanel* timer = panelOf<TimerSendPanel>(bar->timerPopover());
    QVERIFY(qobject_cast<BorderGrayButton*>(bar->button("timerSend")));
    QCOMPARE(timer->intervalField()->text(), QStringLiteral("1000"));
    QTest::keyClicks(timer->commandField(), QStringLiteral("BMT"));
    timer->intervalField()->setText(QStringLiteral("abc"));
    QCOMPARE(state.timerSend().intervalMs(), 1000);
    timer->intervalField()->setText(QStringLiteral("300"));
    QCOMPARE(state.timerSend().command(), QStringLiteral("BMT"));
    QTest::qWait(300);
    testsupport::saveScreenshot(&window, QStringLiteral("timer_send_panel_idle"));
    timer->startButton()->click();
    QVERIFY(state.timerSend().isRunning());
    QVERIFY(!timer->commandField()->isEnabled());
    QCOMPARE(timer->startButton()->options().text, rootText(&m_root, "gui_end"));
    QTRY_VERIFY_WITH_TIMEOUT(state.timerSend().sentCount() >= 1, testsupport::kAwaitTimeoutMs);
    // An English colon in English (the Chinese window keeps its full-width one: the window walk looks at both).
    QVERIFY(timer->countLabel()->text().startsWith(rootText(&m_root, "gui_alreadyExecuted") + QStringLiteral(": ")));
    testsupport::saveScreenshot(&window, QStringLiteral("timer_send_panel_running"));
    bar->timerPopover()->controller()->close();
    QTRY_VERIFY_WITH_TIMEOUT(!bar->timerPopover()->isOpen(), testsupport::kAwaitTimeoutMs);
    QCOMPARE(state.functionBar().drawnTimerLook(), FunctionBarState::Look::running);
    QVERIFY(bar->lightButton("timerSend")->isAnimating());
    testsupport::saveScreenshot(bar, QStringLiteral("function_bar_running"));

    // Reopened during the run: the running command, interval and count.
    qobject_cast<QAbstractButton*>(bar->button("timerSend"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(panelOf<TimerSendPanel>(bar->timerPopover()), testsupport::kAwaitTimeoutMs);
    timer = panelOf<TimerSendPanel>(bar->timerPopover());
    QCOMPARE(timer->commandField()->text(), QStringLiteral("BMT"));
    QCOMPARE(timer->intervalField()->text(), QStringLiteral("300"));
    QVERIFY(timer->countLabel()->isVisible());
    QCOMPARE(state.functionBar().drawnTimerLook(), FunctionBarState::Look::running);
    timer->startButton()->click();
    QVERIFY(!state.timerSend().isRunning());
    QVERIFY(timer->commandField()->isEnabled());
    // With the link down nothing is executed: the count stays at 0 and the panel says how many sends failed.
    testsupport::await(CommunicationManager::instance().disconnect());
    timer->startButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(state.timerSend().failedCount() >= 1, testsupport::kAwaitTimeoutMs);
    QCOMPARE(state.timerSend().sentCount(), 0);
    const QString executed = rootText(&m_root, "gui_alreadyExecuted") + QStringLiteral(": 0");
    const QString failed = rootText(&m_root, "gui_failed") + QStringLiteral(": ");
    QTRY_VERIFY2(timer->countLabel()->text().startsWith(executed) && timer->countLabel()->text().contains(failed),
                 qPrintable(timer->countLabel()->text()));
    testsupport::saveScreenshot(&window, QStringLiteral("timer_send_panel_failed"));
    timer->startButton()->click();
    QVERIFY(!state.timerSend().isRunning());
    QVERIFY(m_links->setUpSerial());
    bar->timerPopover()->controller()->close();
    QTRY_VERIFY_WITH_TIMEOUT(!bar->timerPopover()->isOpen(), testsupport::kAwaitTimeoutMs);
    QVERIFY(!bar->lightButton("timerSend")->isAnimating());

    // The cycle button shows the cycle panel selected.
    qobject_cast<QAbstractButton*>(bar->button("cycleSend"))->click();
    QVERIFY(page->cycleSendPanel()->isVisible());
    QVERIFY(!page->quickCommandPanel()->isVisible());
    testsupport::saveScreenshot(bar, QStringLiteral("function_bar_selected"));
    page->collapseTab()->click();
    QVERIFY(!page->sidePanelSlot()->isVisible());
    page->collapseTab()->click();
    QVERIFY(page->cycleSendPanel()->isVisible());
  }

  // The cycle panel: the count and delay filters, entries and their edits, a run with its progress and the end.
  void cycleSendPanel() {
    auto* page = new DebugPage(testsupport::servicesWith(&m_root), QStringLiteral("en"), {});
    ToastServiceWrapper window(page);
    window.resize(1200, 760);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    qobject_cast<QAbstractButton*>(page->functionBar()->button("cycleSend"))->click();
    CycleSendPanel* panel = page->cycleSendPanel();
    CycleTaskController& cycle = page->state().cycleSend();
    QLineEdit* count = panel->countField();
    QCOMPARE(count->text(), QStringLiteral("1"));
    count->clear();
    QTest::keyClicks(count, QStringLiteral("12a34567"));
    QCOMPARE(count->text(), QStringLiteral("1234567"));
    QTest::keyClicks(count, QStringLiteral("8"));
    QCOMPARE(count->text(), QStringLiteral("1234567"));
    count->clear();

    panel->appendEntry(QStringLiteral("Battery"), QStringLiteral("BMT"), 300);
    panel->appendEntry(QStringLiteral("Server"), QStringLiteral("SERVER"));
    QCOMPARE(cycle.commandItems().size(), 2);
    QVERIFY(cycle.commandItems()[0].id != cycle.commandItems()[1].id);
    QCOMPARE(cycle.commandItems()[1].intervalMs, 1000);

    QLineEdit* delay = panel->rows()[1]->delayBox();
    delay->selectAll();
    QTest::keyClicks(delay, QStringLiteral("0250"));
    QCOMPARE(cycle.commandItems()[1].intervalMs, 250);
    QCOMPARE(delay->text(), QStringLiteral("250"));
    QCOMPARE(delay->cursorPosition(), 3);
    delay->clear();
    QCOMPARE(cycle.commandItems()[1].intervalMs, 250);
    QTest::keyClicks(delay, QStringLiteral("99999999"));
    QCOMPARE(delay->text(), QStringLiteral("9999999"));
    delay->setText(QStringLiteral("200"));

    // An emptied count runs the count set before (1).
    panel->executeButton()->click();
    QVERIFY(cycle.isRunning());
    QCOMPARE(cycle.cycleCount(), 1);
    QVERIFY(!count->isEnabled());
    QCOMPARE(panel->progressLabel()->text(),
             rootText(&m_root, "gui_currentExecutionSent") + QStringLiteral("1/1") + rootText(&m_root, "gui_times"));
    QVERIFY(panel->progressBar()->isVisible());
    QTest::qWait(100);
    testsupport::saveScreenshot(&window, QStringLiteral("cycle_send_panel_running"));
    QCOMPARE(page->state().functionBar().cycleLook(), FunctionBarState::Look::running);
    panel->executeButton()->click();
    QVERIFY(!cycle.isRunning());
    QVERIFY(count->isEnabled());
    QCOMPARE(page->state().functionBar().cycleLook(), FunctionBarState::Look::selected);
    testsupport::saveScreenshot(&window, QStringLiteral("cycle_send_panel_idle"));

    panel->deleteEntry(0);
    QCOMPARE(cycle.commandItems().size(), 1);
    QCOMPARE(cycle.commandItems()[0].name, QStringLiteral("Server"));
  }

  // A click on a row edits its entry in the entry dialog: the new name and command, the same id and the delay set
  // in its box; a cancelled dialog changes nothing; the other entries stay as they were. The list drawn anew while
  // the dialog is open (the row that opened it gone) still takes the edit into its entry.
  void cycleRowEdit_data() {
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<bool>("redrawnMeanwhile");
    QTest::newRow("confirmed") << true << false;
    QTest::newRow("cancelled") << false << false;
    QTest::newRow("confirmed after the list was drawn anew") << true << true;
  }
  void cycleRowEdit() {
    QFETCH(bool, confirmed);
    QFETCH(bool, redrawnMeanwhile);
    auto* page = new DebugPage(testsupport::servicesWith(&m_root), QStringLiteral("en"), {});
    ToastServiceWrapper window(page);
    window.resize(1200, 760);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    qobject_cast<QAbstractButton*>(page->functionBar()->button("cycleSend"))->click();
    CycleSendPanel* panel = page->cycleSendPanel();
    CycleTaskController& cycle = page->state().cycleSend();
    panel->appendEntry(QStringLiteral("Battery"), QStringLiteral("BMT"), 300);
    panel->appendEntry(QStringLiteral("Server"), QStringLiteral("SERVER"), 500);
    QLineEdit* delay = panel->rows()[1]->delayBox();
    delay->selectAll();
    QTest::keyClicks(delay, QStringLiteral("750"));
    const QList<CycleCommandItem> before = cycle.commandItems();
    QCOMPARE(before[1].intervalMs, 750);
    QPointer<cycle_send_panel::CommandListItem> opener = panel->rows()[1];

    QString shownName;
    QString shownCommand;
    QString shownTitle;
    QTimer::singleShot(0, this, [&] {
      // The dialog covers the window like the other command dialogs, titled for an edit.
      auto* dialog = dialogOf<cycle_send_panel::AddCycleCommandDialog>(&window);
      if (!dialog) return;
      shownName = dialog->nameField()->text();
      shownCommand = dialog->commandField()->text();
      shownTitle = dialog->title()->text();
      if (confirmed) testsupport::saveScreenshot(&window, QStringLiteral("add_cycle_command_dialog_edit"));
      if (!confirmed) {
        dialog->reject();
        return;
      }
      dialog->nameField()->setText(QStringLiteral("Server twice"));
      dialog->commandField()->setText(QStringLiteral(" SERVER,1 "));
      if (!redrawnMeanwhile) {
        dialog->confirm();
        return;
      }
      // Another entry goes while the dialog is open: the rows are made anew, and the one that opened it goes
      // before the dialog is confirmed.
      panel->deleteEntry(0);
      auto* poll = new QTimer(dialog);
      connect(poll, &QTimer::timeout, dialog, [dialog, poll, &opener] {
        if (opener) return;
        poll->stop();
        dialog->confirm();
      });
      poll->start(10);
    });
    cycle_send_panel::CommandListItem* row = panel->rows()[1];
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 3, row->height() / 2));
    // The dialog goes once the edit has come back from it.
    QTRY_VERIFY(window.findChildren<cycle_send_panel::AddCycleCommandDialog*>().isEmpty());
    QCOMPARE(shownName, QStringLiteral("Server"));
    QCOMPARE(shownCommand, QStringLiteral("SERVER"));
    QCOMPARE(shownTitle, rootText(&m_root, "gui_editCycleCommand"));
    const CycleCommandItem server = before[1];
    const int at = redrawnMeanwhile ? 0 : 1;
    if (redrawnMeanwhile) QVERIFY2(!opener, "the row that opened the dialog is still there");
    const QList<CycleCommandItem> after = cycle.commandItems();
    QCOMPARE(after.size(), at + 1);
    if (!redrawnMeanwhile) QCOMPARE(after[0], before[0]);
    if (!confirmed) {
      QCOMPARE(after[at], server);
      return;
    }
    QCOMPARE(after[at].id, server.id);
    QCOMPARE(after[at].name, QStringLiteral("Server twice"));
    QCOMPARE(after[at].command, QStringLiteral("SERVER,1"));
    QCOMPARE(after[at].intervalMs, 750);
    QCOMPARE(panel->rows()[at]->delayBox()->text(), QStringLiteral("750"));
  }

  // The entry dialog: confirm trims, blanks do nothing, the delay given is carried through.
  void cycleEntryDialog_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("delay");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("trimmed") << " Battery "
                             << " BMT " << 250 << true;
    QTest::newRow("blank name") << "   "
                                << "BMT" << 1000 << false;
    QTest::newRow("blank command") << "Battery"
                                   << "  " << 1000 << false;
  }
  void cycleEntryDialog() {
    QFETCH(QString, name);
    QFETCH(QString, command);
    QFETCH(int, delay);
    QFETCH(bool, confirmed);
    cycle_send_panel::AddCycleCommandDialog dialog(testsupport::services().root, QString(), QString(), delay);
    QCOMPARE(dialog.title()->text(), rootText(&m_root, "gui_addCycleCommand"));
    QTest::keyClicks(dialog.nameField(), name);
    QTest::keyClicks(dialog.commandField(), command);
    QVERIFY(dialog.confirmButton()->isEnabled());
    dialog.confirm();
    QCOMPARE(dialog.result().has_value(), confirmed);
    if (!confirmed) return;
    QCOMPARE(dialog.result()->name, name.trimmed());
    QCOMPARE(dialog.result()->command, command.trimmed());
    QCOMPARE(dialog.result()->intervalMs, delay);
  }

  // The quick panel: the store's commands, the send icon under the mouse only, sending as the device receives it,
  // a drag of the whole row, and the store's order back after a change.
  void quickCommandPanel() {
    // A link of its own: the logout case before ends the shared one.
    m_links = std::make_unique<testsupport::SimulatedLinks>(QStringLiteral("tests/fixtures/device/st900.json"));
    QVERIFY(m_links->start());
    QVERIFY(m_links->setUpSerial());
    ConfigManager& store = ConfigManager::instance();
    testsupport::await(store.setCurrentDeviceModel(QStringLiteral("ST900")));
    while (!store.currentQuickCommands()->isEmpty()) testsupport::await(store.removeQuickCommand(0));
    auto* page = new DebugPage(testsupport::servicesWith(&m_root), QStringLiteral("en"), {});
    ToastServiceWrapper window(page);
    window.resize(1200, 760);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QuickCommandPanel* panel = page->quickCommandPanel();
    QTRY_VERIFY_WITH_TIMEOUT(panel->addNewLink(), testsupport::kAwaitTimeoutMs);
    testsupport::saveScreenshot(&window, QStringLiteral("quick_command_panel_empty"));
    for (const char* name : {"Battery", "Status", "Server"}) {
      CommandConfig c;
      c.name = QString::fromLatin1(name);
      c.command = c.name == QLatin1String("Battery") ? QStringLiteral("BMT") : c.name.toUpper();
      QCOMPARE(testsupport::await(store.addQuickCommand(c)), QString());
    }
    QTRY_VERIFY_WITH_TIMEOUT(panel->list() && panel->list()->rows().size() == 3, testsupport::kAwaitTimeoutMs);
    auto rows = panel->list()->rows();
    // The offscreen platform sends no enter events of its own.
    QEnterEvent enter(QPointF(20, 20), rows[0]->mapTo(&window, QPointF(20, 20)), rows[0]->mapToGlobal(QPointF(20, 20)));
    QApplication::sendEvent(rows[0], &enter);
    QVERIFY(rows[0]->isHovered());
    QVERIFY(rows[0]->sendButton()->isVisible());
    QVERIFY(!rows[1]->sendButton()->isVisible());
    testsupport::saveScreenshot(&window, QStringLiteral("quick_command_panel_hover"));

    const qsizetype had = m_links->sim().received().size();
    QTest::mouseClick(rows[0], Qt::LeftButton, {}, QPoint(20, 20));  // the name: nothing
    rows[0]->sendButton()->click();
    QCOMPARE(page->state().log().text(page->state().log().size() - 1), QStringLiteral("[SEND] BMT"));
    QVERIFY(m_links->sim().waitForReceived(had + 10));
    QTest::qWait(100);
    QCOMPARE(m_links->sim().received().mid(had), QByteArray("*ST,BMT#\r\n"));

    // Dragging the first row below the third.
    const int rowHeight = rows[0]->height();
    QTest::mousePress(rows[0], Qt::LeftButton, {}, QPoint(20, 10));
    QTest::mouseRelease(rows[0], Qt::LeftButton, {}, QPoint(20, rowHeight * 3 - 5));
    QStringList names;
    for (const QuickCommand& command : page->state().quickCommands()) names << command.name;
    QCOMPARE(names, (QStringList{"Status", "Server", "Battery"}));
    QCOMPARE(panel->list()->rows().size(), 3);
  }
  // At the work window's default size (and a large one) the console's pages lay out inside the real window in
  // either language: no sideways scroll bar anywhere on the page, every shown button within the window's width.
  // The console closed while the device's answer to a typed command is still on its way (1.5 s late): the link is
  // handed on only once that answer came, so the next writer's command reaches the device after it.
  void closedConsoleKeepsTheLinkUntilItsAnswerCame() {
    testsupport::DeviceSimulatorProcess& sim = m_links->sim();
    const auto restore = qScopeGuard([&sim] { sim.control(QStringLiteral("delay 0"), QStringLiteral("ok")); });
    QCOMPARE(sim.control(QStringLiteral("delay 1500"), "ok"), QStringLiteral("ok delay"));
    auto* page = new DebugPage(testsupport::servicesWith(&m_root), QStringLiteral("en"), {});
    auto window = std::make_unique<ToastServiceWrapper>(page);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(page->input()->hasFocus(), testsupport::kAwaitTimeoutMs);
    const qsizetype before = sim.timeline().size();
    QTest::keyClicks(page->input(), QStringLiteral("CHECK"));
    QTest::keyClick(page->input(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(testsupport::arrivalOf(sim, "CHECK", before).has_value(), testsupport::kAwaitTimeoutMs);
    window.reset();
    testsupport::LinkProbe probe(CommunicationManager::instance(), QStringLiteral("PROBE"));
    QTRY_VERIFY_WITH_TIMEOUT(probe.isDone() && testsupport::arrivalOf(sim, "PROBE", before),
                             testsupport::kAwaitTimeoutMs);
    const std::optional<qint64> asked = testsupport::arrivalOf(sim, "CHECK", before);
    const std::optional<qint64> probed = testsupport::arrivalOf(sim, "PROBE", before);
    // The answer went out 1.5 s after the CHECK came in, by the device's own clock.
    QVERIFY2(probed && *probed >= *asked + 1500,
             qPrintable(QStringLiteral("PROBE came %1 ms after CHECK")
                            .arg(probed ? QString::number(*probed - *asked) : QStringLiteral("-"))));
  }

  void pagesFitTheWindow_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QSize>("size");
    const QSize small(1120, 700);
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
      QTest::addRow("debug_%s", qPrintable(language)) << "/debug" << language << small;
      QTest::addRow("custom_command_%s", qPrintable(language)) << "/custom-command" << language << small;
      QTest::addRow("quick_command_manager_%s", qPrintable(language)) << "/quick-command-manager" << language << small;
    }
    QTest::newRow("debug_en_1366") << "/debug"
                                   << "en" << QSize(1366, 768);
  }
  void pagesFitTheWindow() {
    QFETCH(QString, route);
    QFETCH(QString, language);
    QFETCH(QSize, size);
    testsupport::useBuiltInTexts(m_language, language);
    const auto english = qScopeGuard([this] { testsupport::useBuiltInTexts(m_language, QStringLiteral("en")); });
    ConfigManager& store = ConfigManager::instance();
    testsupport::await(store.setCurrentDeviceModel(QStringLiteral("ST900")));
    MyApp app(testsupport::servicesWith(&m_root));
    app.resize(size);
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    app.navigator()->pushNamed(QStringLiteral("/home"));
    app.navigator()->pushNamed(route);
    QWidget* page = app.navigator()->currentPage();
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(page->isVisible() && page->width() > 0, testsupport::kAwaitTimeoutMs);
    if (auto* debug = qobject_cast<DebugPage*>(page)) {
      debug->state()._addLog(QStringLiteral("[RECV] Length: 4 Data: OK#"));
      qobject_cast<QAbstractButton*>(debug->functionBar()->button("cycleSend"))->click();
      debug->cycleSendPanel()->appendEntry(QStringLiteral("Battery"), QStringLiteral("BMT"), 300);
      QCOMPARE(debug->findChild<QLineEdit*>(QStringLiteral("commandInput"))->placeholderText(),
               language == QLatin1String("zh") ? QStringLiteral("请输入") : QStringLiteral("Please enter"));
    }
    QTest::qWait(200);
    QCOMPARE(app.size(), size);
    QVERIFY2(page->mapTo(&app, QPoint(page->width(), 0)).x() <= app.width(), qPrintable(route));
    for (QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>()) {
      if (!area->isVisibleTo(&app)) continue;
      QVERIFY2(!area->horizontalScrollBar()->isVisibleTo(&app) && area->horizontalScrollBar()->maximum() == 0,
               qPrintable(area->objectName() + QStringLiteral(" scrolls sideways")));
    }
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
      if (!button->isVisibleTo(&app) || button->width() == 0) continue;
      const QRect inWindow(button->mapTo(&app, QPoint(0, 0)), button->size());
      QVERIFY2(inWindow.left() >= 0 && inWindow.right() < app.width(),
               qPrintable(QStringLiteral("%1 \"%2\" at %3..%4")
                              .arg(button->objectName(), button->text())
                              .arg(inWindow.left())
                              .arg(inWindow.right())));
    }
    testsupport::saveScreenshot(&app, QStringLiteral("debug_page_window_") + QTest::currentDataTag());
  }

  // The grey unit box ("ms") of the timer and split popovers is painted as soon as the popover has faded in.
  void popoverUnitBoxIsPainted_data() {
    QTest::addColumn<QString>("slot");
    QTest::newRow("timer") << "timerSend";
    QTest::newRow("split") << "timeStampSplit";
  }
  void popoverUnitBoxIsPainted() {
    QFETCH(QString, slot);
    auto* page = new DebugPage(testsupport::servicesWith(&m_root), QStringLiteral("en"), {});
    ToastServiceWrapper window(page);
    window.resize(1200, 760);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    FunctionBar* bar = page->functionBar();
    VelkPopover* popover = slot == QLatin1String("timerSend") ? bar->timerPopover() : bar->splitPopover();
    qobject_cast<QAbstractButton*>(bar->button(slot))->click();
    QTRY_VERIFY_WITH_TIMEOUT(popover->panelBox(), testsupport::kAwaitTimeoutMs);
    QLabel* unit = nullptr;
    for (QLabel* label : popover->panelBox()->findChildren<QLabel*>(QStringLiteral("unitBox"))) {
      if (label->isVisibleTo(&window)) unit = label;
    }
    QVERIFY(unit);
    // A spot of the box's ground left of its text and one of the field's ground, in the window as shown: from the
    // first frame of the fade on they differ, and once faded in the box is its grey.
    const QPoint unitSpot = unit->mapTo(&window, QPoint(3, unit->height() / 2));
    const QPoint fieldSpot = unit->mapTo(&window, QPoint(-6, unit->height() / 2));
    const auto spots = [&] {
      const QImage shown = window.grab().toImage();
      return std::pair(shown.pixelColor(unitSpot), shown.pixelColor(fieldSpot));
    };
    // A frame of the fade in which the field shows clearly on the popover's white ground.
    std::pair<QColor, QColor> opening;
    QTRY_VERIFY_WITH_TIMEOUT((opening = spots()).second.red() <= 0xF8, testsupport::kAwaitTimeoutMs);
    QVERIFY2(opening.first != opening.second, qPrintable(opening.first.name()));
    QTRY_COMPARE_WITH_TIMEOUT(spots().first, kit_palette::headerFill, testsupport::kAwaitTimeoutMs);
    testsupport::saveScreenshot(&window, QStringLiteral("debug_page_unit_box_") + slot);
    popover->controller()->close();
    QTRY_VERIFY_WITH_TIMEOUT(!popover->isOpen(), testsupport::kAwaitTimeoutMs);
  }
};

KORVANE_TEST_MAIN_WITH_DISPLAY(TestDebugPage, 1400, 900)
#include "test_debug_page.moc"
