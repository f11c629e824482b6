#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QUrl>
#include <algorithm>

#include "core/device/file_dialog_fixture.h"
#include "support/button_menus.h"
#include "ui/device/dialog_service.h"
#include "ui/device/import_config_dialog.h"
#include "ui/kit/common_button.h"
#include "ui/kit/toggle_switch.h"

// The import dialog on screen: files dropped with synthetic drag events, the cloud tab's rows, pager and search,
// and the result DialogService hands back.
namespace {
const QString kModel = QStringLiteral("QS600");

// Runs DialogService::showImportConfigDialog to its end into *result.
QCoro::Task<void> showImport(QWidget* context, std::optional<std::optional<bool>>* result) {
  *result = co_await DialogService::showImportConfigDialog(testsupport::services(), context);
}
}  // namespace

class TestImportConfigDialog : public QObject {
  Q_OBJECT
 private:
  FileDialogFixture f;
  QWidget m_window;
  std::optional<std::optional<bool>> m_result;

  // The tool's window filling the screen's free area, as when it is maximised; that area.
  static QRect fillScreen(QWidget& window, QScreen* screen) {
    const QRect area = screen->availableGeometry();
    window.setScreen(screen);
    window.setGeometry(area);
    window.show();
    return area;
  }

  // Opens the dialog over window (the test's own by default).
  ImportConfigDialog* open(QWidget* window = nullptr) {
    if (!window) window = &m_window;
    m_result.reset();
    showImport(window, &m_result);
    ImportConfigDialog* dialog = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] { return (dialog = window->findChild<ImportConfigDialog*>()) && dialog->isVisible(); }, 3000);
    return shown ? dialog : nullptr;
  }
  // Where part lies on the screen.
  static QRect globalRect(const QWidget* part) { return QRect(part->mapToGlobal(QPoint(0, 0)), part->size()); }
  // Sends a drag over the drop zone and drops these paths there.
  static void drop(ImportConfigDialog* dialog, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
    data.setUrls(urls);
    const QPoint at = dialog->dropZone()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dialog->dropZone(), &enter);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dialog->dropZone(), &dropped);
  }
  static void clickTab(ImportConfigDialog* dialog, int index) {
    testsupport::clickToggleItem(dialog->tabSwitch(), index);
  }

 private slots:
  void initTestCase() {
    QVERIFY(f.setUp());
    const QString temp = QDir::current().absoluteFilePath(QStringLiteral("tmp"));
    QDir().mkpath(temp);
    qputenv("TMPDIR", temp.toLocal8Bit());
    m_window.resize(1280, 900);
    m_window.show();
  }
  void cleanupTestCase() { f.tearDown(); }
  void init() {
    f.reset();
    FileDialogFixture::useStore(kModel, {});
    f.useDevice(kModel);
  }

  // A drop takes the first dropped file, whatever its type; its row offers a clear button while hovered; the
  // import closes the dialog with true.
  void localDropImports() {
    testsupport::writeFile(
        QStringLiteral("dropped.cfg"),
        "{\"meta\":{\"name\":\"d\"},\"commands\":[{\"name\":\"D\",\"command\":\"D#\",\"isConfigCommand\":false}]}");
    ImportConfigDialog* dialog = open();
    QVERIFY(dialog);
    QCOMPARE(dialog->tabSwitch()->options().items.size(), 2);
    QVERIFY(!dialog->confirmButton()->isEnabled());
    testsupport::DiagCapture diags;
    drop(dialog, {QDir::current().absoluteFilePath(QStringLiteral("dropped.cfg")),
                  QDir::current().absoluteFilePath(QStringLiteral("second.json"))});
    QVERIFY(diags.contains(QStringLiteral("Drag entered")));
    QCOMPARE(dialog->state()->selectedFilePath(), QDir::current().absoluteFilePath(QStringLiteral("dropped.cfg")));
    QVERIFY(dialog->chosenFileRow()->isVisible());
    QVERIFY(dialog->confirmButton()->isEnabled());
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(dialog->chosenFileRow(), &enter);
    QVERIFY(dialog->clearFileButton()->isVisible());
    testsupport::saveScreenshot(&m_window, QStringLiteral("import_config_dialog_local"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return m_result.has_value(); }, 10000));
    QCOMPARE(*m_result, std::optional<bool>(true));
    QCOMPARE(f.lastToast(), f.text("gui_importConfigSuccess"));
  }

  // The cloud tab: six rows a page, the pager, a search back on page 1; cancelling gives no result.
  void cloudTabPagesAndSearch() {
    const int n = static_cast<int>(FakeServerProcess::fixture("cloud_files.json")["files"].size());
    ImportConfigDialog* dialog = open();
    QVERIFY(dialog);
    clickTab(dialog, 1);
    QVERIFY(QTest::qWaitFor([&] { return dialog->rows().size() == 6; }, 5000));
    QCOMPARE(dialog->height(), 820);
    QVERIFY(!dialog->previousButton()->isEnabled());
    QTest::mouseClick(dialog->rows().at(2), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return dialog->state()->selectedPageIndex() == 2; }, 2000));
    QVERIFY(dialog->confirmButton()->isEnabled());
    QVERIFY(
        QTest::qWaitFor([&] { return dialog->tabSwitch()->thumbLeft() == dialog->tabSwitch()->segmentLeft(1); }, 2000));
    testsupport::saveScreenshot(&m_window, QStringLiteral("import_config_dialog_cloud"));
    while (dialog->nextButton()->isEnabled()) QTest::mouseClick(dialog->nextButton(), Qt::LeftButton);
    QCOMPARE(dialog->pageLabel()->text(), QString::number((n + 5) / 6));
    QVERIFY(QTest::qWaitFor([&] { return dialog->rows().size() == n - (n + 5) / 6 * 6 + 6; }, 2000));
    QTest::keyClicks(dialog->searchField(), QStringLiteral("Office"));
    QCOMPARE(dialog->pageLabel()->text(), QStringLiteral("1"));
    QVERIFY(QTest::qWaitFor([&] { return dialog->rows().size() == 2; }, 2000));
    QVERIFY(!dialog->confirmButton()->isEnabled());
    QVERIFY(!dialog->nextButton()->isEnabled());
    testsupport::saveScreenshot(&m_window, QStringLiteral("import_config_dialog_search"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return m_result.has_value(); }, 3000));
    QCOMPARE(*m_result, std::optional<bool>());
  }

  // Import takes what the shown tab holds, and only that: a file chosen on the local tab leaves Import off on the
  // cloud tab until a row is selected there; that row is what imports; back on the local tab the file is.
  void importsTheShownTabsChoice_data() {
    QTest::addColumn<bool>("backToLocal");
    QTest::newRow("cloud row over a chosen file") << false;
    QTest::newRow("back on the local tab after a cloud row") << true;
  }
  void importsTheShownTabsChoice() {
    QFETCH(bool, backToLocal);
    const QString local = QDir::current().absoluteFilePath(QStringLiteral("local_gps.json"));
    testsupport::writeConfigurationFile(local, QStringLiteral("Local GPS"), QStringLiteral("QS600"),
                                        {{QStringLiteral("cmd_57"), QStringLiteral("GPS,ON,11#")}});
    const QStringList cloudTexts =
        FakeServerProcess::fixtureCommandTexts(QStringLiteral("files/cloud/night_mode.json"));
    QVERIFY(!cloudTexts.isEmpty() && !cloudTexts.contains(QStringLiteral("GPS,ON,11#")));
    ImportConfigDialog* dialog = open();
    QVERIFY(dialog);
    drop(dialog, {local});
    QVERIFY(dialog->confirmButton()->isEnabled());
    clickTab(dialog, 1);
    QVERIFY(QTest::qWaitFor([&] { return dialog->rows().size() == 6; }, 5000));
    QVERIFY2(!dialog->confirmButton()->isEnabled(), "Import is on while the cloud tab shows no selected row");
    QTest::keyClicks(dialog->searchField(), QStringLiteral("Night mode"));
    QVERIFY(QTest::qWaitFor([&] { return dialog->rows().size() == 1; }, 2000));
    QTest::mouseClick(dialog->rows().first(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return dialog->confirmButton()->isEnabled(); }, 2000));
    if (backToLocal) {
      clickTab(dialog, 0);
      QVERIFY(QTest::qWaitFor([&] { return !dialog->state()->isCloudTab(); }, 2000));
      QVERIFY(dialog->confirmButton()->isEnabled());
    }
    testsupport::DiagCapture diags;
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return m_result.has_value(); }, 10000));
    QCOMPARE(*m_result, std::optional<bool>(true));
    QCOMPARE(diags.contains(QStringLiteral("Import local file: ") + local), backToLocal);
    QCOMPARE(diags.contains(QStringLiteral("导入云空间文件: Night mode")), !backToLocal);
    // The imported configuration commands wait for the apply that follows, which stores what the device takes.
    QStringList stored;
    for (const CommandConfig& command : ConfigManager::instance().importedConfigCommands().value_or(CommandList()))
      stored << command.command;
    const QString seen = QStringLiteral("import holds %1").arg(stored.join(QLatin1Char(' ')));
    QVERIFY2(stored.contains(QStringLiteral("GPS,ON,11#")) == backToLocal, qPrintable(seen));
    for (const QString& text : cloudTexts) QVERIFY2(stored.contains(text) == !backToLocal, qPrintable(seen));
  }

  // On a screen lower than the cloud tab's 820 px the dialog takes the screen's free height, whole on the screen:
  // the search, the pager and both buttons show and the list scrolls to its last row. A high screen keeps 820.
  void cloudTabFitsTheScreen_data() {
    QTest::addColumn<int>("display");  // index of the test's display
    QTest::addColumn<int>("height");   // the dialog's
    QTest::addColumn<bool>("mustScroll");
    QTest::newRow("1400 x 1000") << 0 << 820 << false;
    QTest::newRow("1366 x 768") << 1 << 768 << false;  // the six rows still fit
    QTest::newRow("1120 x 700") << 2 << 700 << true;
  }
  void cloudTabFitsTheScreen() {
    QFETCH(int, display);
    QFETCH(int, height);
    QFETCH(bool, mustScroll);
    QScreen* screen = QGuiApplication::screens().value(display);
    QVERIFY(screen);
    QWidget window;
    const QRect area = fillScreen(window, screen);
    ImportConfigDialog* dialog = open(&window);
    QVERIFY(dialog);
    clickTab(dialog, 1);
    QVERIFY(QTest::qWaitFor([&] { return dialog->rows().size() == 6; }, 5000));
    QVERIFY(
        QTest::qWaitFor([&] { return dialog->tabSwitch()->thumbLeft() == dialog->tabSwitch()->segmentLeft(1); }, 2000));
    QCOMPARE(dialog->height(), height);
    QVERIFY2(area.contains(dialog->frameGeometry()),
             qPrintable(QStringLiteral("dialog at %1,%2 %3x%4 on a screen of %5x%6")
                            .arg(dialog->x())
                            .arg(dialog->y())
                            .arg(dialog->width())
                            .arg(dialog->height())
                            .arg(area.width())
                            .arg(area.height())));
    QWidget* cancel = nullptr;
    for (CommonButton* button : dialog->findChildren<CommonButton*>()) {
      if (button != dialog->confirmButton()) cancel = button;
    }
    QVERIFY(cancel);
    const QRect inside = globalRect(dialog);
    const QList<std::pair<const char*, QWidget*>> parts = {
        {"search", dialog->searchField()},   {"previous page", dialog->previousButton()}, {"page", dialog->pageLabel()},
        {"next page", dialog->nextButton()}, {"import", dialog->confirmButton()},         {"cancel", cancel}};
    for (const auto& [name, part] : parts) {
      const QRect at = globalRect(part);
      QVERIFY2(part->isVisible() && inside.contains(at) && area.contains(at),
               qPrintable(QStringLiteral("%1 at y %2..%3, dialog %4..%5")
                              .arg(QLatin1String(name))
                              .arg(at.top())
                              .arg(at.bottom())
                              .arg(inside.top())
                              .arg(inside.bottom())));
    }
    // The list ends above the pager, whatever it holds.
    QVERIFY(globalRect(dialog->rowsArea()).bottom() < globalRect(dialog->nextButton()).top());
    QScrollBar* bar = dialog->rowsArea()->verticalScrollBar();
    // Every row can be reached: all six show at once, or the list scrolls (at 700 px it must).
    const auto allShown = [dialog] {
      const QRect view = dialog->rowsArea()->viewport()->rect();
      const QList<QWidget*> rows = dialog->rows();
      return std::all_of(rows.begin(), rows.end(), [&view, dialog](QWidget* row) {
        return view.contains(QRect(row->mapTo(dialog->rowsArea()->viewport(), QPoint(0, 0)), row->size()));
      });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allShown() || bar->maximum() > 0, 2000);
    QCOMPARE(bar->maximum() > 0, mustScroll);
    testsupport::saveScreenshot(
        dialog, QStringLiteral("import_config_dialog_cloud_%1x%2").arg(area.width()).arg(area.height()));
    QWidget* last = dialog->rows().last();
    dialog->rowsArea()->ensureWidgetVisible(last, 0, 0);
    QVERIFY(dialog->rowsArea()->viewport()->rect().contains(
        QRect(last->mapTo(dialog->rowsArea()->viewport(), QPoint(0, 0)), last->size())));
    QTest::mouseClick(last, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return dialog->state()->selectedPageIndex() == 5; }, 2000));
    QVERIFY(dialog->confirmButton()->isEnabled());
    if (height < 820) {
      testsupport::saveScreenshot(
          dialog, QStringLiteral("import_config_dialog_cloud_%1x%2_scrolled").arg(area.width()).arg(area.height()));
    }
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return m_result.has_value(); }, 3000));
    QCOMPARE(*m_result, std::optional<bool>());
  }

  // An import that fails leaves the dialog open and says so inside it, where the technician looks: the window's
  // toasts lie under the modal dialog, which covers their corner on a laptop's screen. The line shows whole,
  // inside the dialog and the screen, clear of the list and the buttons.
  void importFailureShowsInTheDialog_data() {
    QTest::addColumn<int>("display");  // index of the test's display
    QTest::addColumn<bool>("cloud");   // a cloud file that answers 404, else a local file that holds no commands
    QTest::newRow("cloud 404, 1120 x 700") << 2 << true;
    QTest::newRow("local, 1120 x 700") << 2 << false;
    QTest::newRow("cloud 404, 1366 x 768") << 1 << true;
  }
  void importFailureShowsInTheDialog() {
    QFETCH(int, display);
    QFETCH(bool, cloud);
    QScreen* screen = QGuiApplication::screens().value(display);
    QVERIFY(screen);
    QWidget window;
    const QRect area = fillScreen(window, screen);
    ImportConfigDialog* dialog = open(&window);
    QVERIFY(dialog);
    QVERIFY(!dialog->noticeLine()->isVisible());
    if (cloud) {
      clickTab(dialog, 1);
      QVERIFY(QTest::qWaitFor([&] { return dialog->rows().size() == 6; }, 5000));
      QTest::keyClicks(dialog->searchField(), QStringLiteral("Missing file"));
      QVERIFY(QTest::qWaitFor([&] { return dialog->rows().size() == 1; }, 2000));
      QTest::mouseClick(dialog->rows().first(), Qt::LeftButton);
    } else {
      testsupport::writeFile(QStringLiteral("bad.json"), "{\"nothing\": true}");
      drop(dialog, {QDir::current().absoluteFilePath(QStringLiteral("bad.json"))});
    }
    QVERIFY(dialog->confirmButton()->isEnabled());
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QLabel* notice = dialog->noticeLine();
    QVERIFY(QTest::qWaitFor([&] { return notice->isVisible(); }, 10000));
    QCOMPARE(notice->text(), f.text("gui_importConfigFailed"));
    QCOMPARE(f.lastToast(), f.text("gui_importConfigFailed"));
    QVERIFY(dialog->isVisible());
    QVERIFY(!m_result.has_value());
    QVERIFY(dialog->confirmButton()->isEnabled());
    // Whole inside the dialog and on the screen, not cut short, clear of the dialog's other parts, and the widget
    // found at its place.
    const QRect at = globalRect(notice);
    const QString where = QStringLiteral("notice at %1,%2 %3x%4 (needs %5 high), dialog at %6,%7 %8x%9")
                              .arg(at.x())
                              .arg(at.y())
                              .arg(at.width())
                              .arg(at.height())
                              .arg(notice->heightForWidth(notice->width()))
                              .arg(dialog->x())
                              .arg(dialog->y())
                              .arg(dialog->width())
                              .arg(dialog->height());
    QVERIFY2(globalRect(dialog).contains(at) && area.contains(at), qPrintable(where));
    QVERIFY2(notice->height() >= notice->heightForWidth(notice->width()), qPrintable(where));
    QWidget* cancel = nullptr;
    for (CommonButton* button : dialog->findChildren<CommonButton*>()) {
      if (button != dialog->confirmButton()) cancel = button;
    }
    QVERIFY(cancel);
    // The notice takes its room: no two parts of the dialog lie over each other.
    const QList<std::pair<const char*, QWidget*>> parts = {{"notice", notice},
                                                           {"drop zone", dialog->dropZone()},
                                                           {"chosen file", dialog->chosenFileRow()},
                                                           {"list", dialog->rowsArea()},
                                                           {"next page", dialog->nextButton()},
                                                           {"import", dialog->confirmButton()},
                                                           {"cancel", cancel}};
    for (qsizetype i = 0; i < parts.size(); ++i) {
      for (qsizetype j = i + 1; j < parts.size(); ++j) {
        const auto& [name, part] = parts[i];
        const auto& [otherName, other] = parts[j];
        QVERIFY2(
            !part->isVisible() || !other->isVisible() || !globalRect(part).intersects(globalRect(other)),
            qPrintable(QStringLiteral("%1 over %2; %3").arg(QLatin1String(name), QLatin1String(otherName), where)));
      }
    }
    QCOMPARE(QApplication::widgetAt(at.center()), static_cast<QWidget*>(notice));
    testsupport::saveScreenshot(&window, QStringLiteral("import_config_dialog_failed_%1_%2x%3")
                                             .arg(cloud ? QStringLiteral("cloud") : QStringLiteral("local"))
                                             .arg(area.width())
                                             .arg(area.height()));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return m_result.has_value(); }, 3000));
    QCOMPARE(*m_result, std::optional<bool>());
  }

  // Over a window that lies away from its screen's top left corner (moved by the technician), the dialog centred
  // on the window would reach past the screen's right or bottom edge: it is moved back whole onto the screen, on
  // either tab.
  void keptWholeOverAMovedWindow_data() {
    QTest::addColumn<int>("display");   // index of the test's display
    QTest::addColumn<QRect>("window");  // on that display
    QTest::addColumn<bool>("cloud");
    QTest::newRow("1120 x 700, lower right, local") << 2 << QRect(700, 420, 400, 260) << false;
    QTest::newRow("1120 x 700, lower right, cloud") << 2 << QRect(700, 420, 400, 260) << true;
    QTest::newRow("1366 x 768, right edge, cloud") << 1 << QRect(1050, 60, 300, 640) << true;
    QTest::newRow("1400 x 1000, low, cloud") << 0 << QRect(100, 700, 900, 280) << true;
  }
  void keptWholeOverAMovedWindow() {
    QFETCH(int, display);
    QFETCH(QRect, window);
    QFETCH(bool, cloud);
    QScreen* screen = QGuiApplication::screens().value(display);
    QVERIFY(screen);
    const QRect area = screen->availableGeometry();
    QWidget host;
    host.setScreen(screen);
    host.setGeometry(window.translated(area.topLeft()));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    ImportConfigDialog* dialog = open(&host);
    QVERIFY(dialog);
    if (cloud) {
      clickTab(dialog, 1);
      QVERIFY(QTest::qWaitFor([&] { return dialog->rows().size() == 6; }, 5000));
      // The tab's thumb at its place, for the picture.
      QVERIFY(QTest::qWaitFor([&] { return dialog->tabSwitch()->thumbLeft() == dialog->tabSwitch()->segmentLeft(1); },
                              2000));
    }
    const QRect at = dialog->frameGeometry();
    QVERIFY2(
        area.contains(at),
        qPrintable(QStringLiteral("dialog at %1,%2 %3x%4 over a window at %5,%6 %7x%8, on a screen at %9,%10 %11x%12")
                       .arg(at.x())
                       .arg(at.y())
                       .arg(at.width())
                       .arg(at.height())
                       .arg(host.x())
                       .arg(host.y())
                       .arg(host.width())
                       .arg(host.height())
                       .arg(area.x())
                       .arg(area.y())
                       .arg(area.width())
                       .arg(area.height())));
    testsupport::saveScreenshot(dialog, QStringLiteral("import_config_dialog_moved_window_%1x%2_%3")
                                            .arg(area.width())
                                            .arg(area.height())
                                            .arg(cloud ? "cloud" : "local"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return m_result.has_value(); }, 3000));
  }

  void offlineOffersTheLocalTabOnly() {
    ApiConfig::instance().setOfflineMode(true);
    ImportConfigDialog* dialog = open();
    QVERIFY(dialog);
    QCOMPARE(dialog->tabSwitch()->options().items.size(), 1);
    QCOMPARE(dialog->height(), 372);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return m_result.has_value(); }, 3000));
  }
};

KORVANE_TEST_MAIN_WITH_DISPLAYS(TestImportConfigDialog, QSize(1400, 1000), QSize(1366, 768), QSize(1120, 700))
#include "test_import_config_dialog.moc"
