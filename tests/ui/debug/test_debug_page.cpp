#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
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
#include "core/link/communication_manager.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/recording_link_recovery.h"
#include "support/recording_windows_tools.h"
#include "support/simulated_links.h"
#include "support/test_files.h"
#include "ui/debug/debug_log_view.h"
#include "ui/debug/debug_page.h"
#include "ui/debug/history_log_page.h"
#include "ui/debug/log_file_list.h"
#include "ui/debug/save_as_quick_command_dialog.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/toast_service_wrapper.h"
#include "ui/shell/my_app.h"
#include "ui/shell/navigator.h"

// The debug page and its history dialog in a window, against the device simulator (serial).
namespace {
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
  CurrentDeviceProvider m_devices;
  LanguageProvider m_language;
  testsupport::RecordingLinkRecovery m_recovery;
  std::unique_ptr<testsupport::SimulatedLinks> m_links;

 private slots:
  void initTestCase() {
    ApiClient::instance().updateBaseUrl(testsupport::refusedUrl());
    ApiConfig::instance().setOfflineMode(true);
    m_root.registerInstance<CommonFlagProvider>(&m_flags);
    m_root.registerInstance<CurrentDeviceProvider>(&m_devices);
    m_root.registerInstance<LanguageProvider>(&m_language);
    AppRoot::setCurrent(&m_root);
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
    AppRoot::setCurrent(nullptr);
  }
  void init() { m_devices.setCurrentDevice(makeDevice()); }

  // Typing and Enter: the sent row, the command kept in the focused input, the bytes at the device; received rows
  // under it, filler rows below; the hover save action only on sent rows; auto-scroll off keeps the view.
  void sendingAndTheLog() {
    auto* page = new DebugPage(QStringLiteral("en"), {});
    ToastServiceWrapper window(page);
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DebugPageState& state = page->state();
    QCOMPARE(page->headerTitle()->text(), QStringLiteral("Debug device: ST900"));
    QTRY_VERIFY_WITH_TIMEOUT(page->input()->hasFocus(), testsupport::kAwaitTimeoutMs);
    const qsizetype opening = state.log().size();
    QTRY_COMPARE_WITH_TIMEOUT(state.placeholderCount(),
                              static_cast<int>(std::ceil((page->height() - 220) / 24.0)) - int(opening),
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
    QCOMPARE(page->autoScrollButton()->toolTip(), rootText("gui_autoScrollOff"));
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

  // The save action opens the dialog with the command; a name saves it as a quick command of the model.
  void saveAsQuickCommandDialog() {
    auto* page = new DebugPage(QStringLiteral("en"), {});
    ToastServiceWrapper window(page);
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DebugPageState& state = page->state();
    state._sendCommand(QStringLiteral("VERSION"));
    const int row = int(state.log().size() - 1);
    DebugLogView* log = page->logView();
    QTest::mouseMove(log->viewport(), log->visualRect(log->model()->index(row, 0)).center());
    QTRY_VERIFY_WITH_TIMEOUT(state.log().isHovered(row), testsupport::kAwaitTimeoutMs);
    QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, log->saveActionRect(row).center());
    SaveAsQuickCommandDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = dialogOf<SaveAsQuickCommandDialog>(&window)), testsupport::kAwaitTimeoutMs);
    QCOMPARE(dialog->contentField()->text(), QStringLiteral("VERSION"));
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
    auto* page = new DebugPage(QStringLiteral("en"), {});
    ToastServiceWrapper window(page);
    window.resize(1100, 720);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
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
    HistoryLogPage direct(tools, &window);
    testsupport::await(direct.state()._loadLogFiles());
    direct.show();
    direct.fileList()->_showDeleteMenu(0);
    QVERIFY(direct.fileList()->openMenu());
    direct.fileList()->openMenu()->actions().first()->trigger();
    QCOMPARE(tools.revealed, QStringList{direct.state().logFiles().first().path});
  }

  // Logout: flags reset, the link down, "/login" the only page.
  void logout() {
    m_flags.setHasConfigChanged(true);
    MyApp app(&m_root);
    app.navigator()->pushNamed(QStringLiteral("/home"));
    app.navigator()->pushNamed(QStringLiteral("/debug"));
    auto* page = qobject_cast<DebugPage*>(app.navigator()->currentPage());
    QVERIFY(page);
    testsupport::await(page->logout());
    QVERIFY(!m_flags.hasConfigChanged());
    QCOMPARE(CommunicationManager::instance().connectionType(), ConnectionType::none);
    QCOMPARE(app.navigator()->routeNames(), QStringList{"/login"});
  }
};

KORVANE_TEST_MAIN_WITH_DISPLAY(TestDebugPage, 1400, 900)
#include "test_debug_page.moc"
