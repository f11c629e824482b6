/*
 * Drives the connection page inside the real main window, against a fake server whose fixture also
 * supplies the expected model counts. One app and one window are built at the start and shared, so
 * tests run in order and can leave traces for one another. Each test goes back to the home page,
 * opens the connection page by its card, then acts through clicks, keys or window changes and
 * checks state, widgets and routes. Results that depend on a server answer are polled for, while
 * filtering and retranslation are expected to take effect at once.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "core/api/api_client.h"
#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/api/recording_network_error_hook.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/toast_notification_manager.h"
#include "core/app/toast_service.h"
#include "core/connection/device_connection_page_state.h"
#include "core/connection/wired_connection_content_state.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/service_set.h"
#include "ui/connection/bluetooth_connection_content.h"
#include "ui/connection/device_connection_page.h"
#include "ui/connection/device_filter_chip.h"
#include "ui/connection/device_list_item.h"
#include "ui/connection/device_list_view.h"
#include "ui/connection/device_overlay_manager.h"
#include "ui/connection/empty_device_state.h"
#include "ui/connection/wired_connection_content.h"
#include "ui/connection/wired_connection_setup.h"
#include "ui/kit/common_button.h"
#include "ui/kit/title_bar_overlay.h"
#include "ui/kit/toggle_switch.h"
#include "ui/shell/app_title_bar.h"
#include "ui/shell/main_window.h"
#include "ui/shell/my_app.h"
#include "ui/shell/navigator.h"
#include "ui/shell/window_core_ui.h"
#include "ui/shell/window_utils.h"

namespace {
// Every model the fake server lists.
qsizetype fixtureModelCount() { return qsizetype(FakeServerProcess::fixture("models.json").size()); }

// The fixture models whose code or description holds the text, in any case.
qsizetype fixtureModelsMatching(const QString& text) {
  // A model counts once even if both fields match: for "tx", code "TX1" with description "tx unit"
  // adds 1, not 2. A missing field reads as an empty string.
  qsizetype count = 0;
  for (const Json& model : FakeServerProcess::fixture("models.json")) {
    const QString code = QString::fromStdString(model.value("modelCode", std::string()));
    const QString description = QString::fromStdString(model.value("modelDescription", std::string()));
    if (code.contains(text, Qt::CaseInsensitive) || description.contains(text, Qt::CaseInsensitive)) ++count;
  }
  return count;
}

// A null point means the widget's centre, so the corner (0, 0) cannot be asked for. A failed check
// returns from this helper only; the calling test goes on to its next statement.
void click(QWidget* widget, QPoint at = QPoint()) {
  QVERIFY(widget);
  QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
}

// Sends the hover event straight to the widget, so the result does not hang on where the real
// cursor is. The event needs the same point in widget, window and global coordinates.
void enter(QWidget* widget) {
  const QPointF at = widget->rect().center();
  QEnterEvent event(at, widget->mapTo(widget->window(), at), widget->mapToGlobal(at));
  QApplication::sendEvent(widget, &event);
}
}  // namespace

// The connection page through the main window's start as a technician reaches it: home page, connection card.
class TestDeviceConnectionPage : public QObject {
  Q_OBJECT
 private slots:
  // The order matters: the server's address is set before the app can send a request, the services
  // are registered before MyApp is built from them, and the window is initialised before it takes
  // its content.
  void initTestCase() {
    QVERIFY(m_server.isRunning());
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    m_dialog.runChecker = false;
    m_language = new LanguageProvider(testsupport::services(), &m_root);
    m_root.registerInstance<LanguageProvider>(m_language);
    m_root.registerLazy<DeviceModelListViewModel>(
        [] { return new DeviceModelListViewModel(*testsupport::services().deviceModelListApi); });
    m_root.registerLazy<DeviceModelViewModel>(
        [] { return new DeviceModelViewModel(*testsupport::services().deviceModelApi); });
    m_root.registerLazy<CommonFlagProvider>([] { return new CommonFlagProvider; });
    testsupport::setRoot(&m_root);
    // Both languages are loaded here, so tests can switch with setCurrentLanguageCode alone.
    testsupport::await(m_language->loadLanguageConfigFromFile("zh"));
    testsupport::await(m_language->loadLanguageConfigFromFile("en"));
    MainWindow::initialize(WindowCoreUi::instance());
    WindowUtils::initLoginWindow(MainWindow::instance(), true);
    m_app = new MyApp(testsupport::servicesWith(&m_root));
    MainWindow::instance()->setContent(m_app);
  }
  // Qt Test runs this before each data row as well as each plain test, so a row that ends in
  // Chinese does not pass its language on. The window's size is not put back; tests that depend on
  // one set it themselves.
  void init() {
    m_server.reset();
    m_language->setCurrentLanguageCode("en");
    if (MainWindow::instance()->isMaximized()) MainWindow::instance()->showNormal();
  }

  void cardOpensThePageAndItsList() {
    openFromHome();
    DeviceConnectionPage* page = currentPage();
    QVERIFY(page);
    QCOMPARE(page->language(), m_app->languageCode());
    // The folder appears some time after the page opens, so it is polled for.
    QTRY_VERIFY(QFileInfo(testsupport::workDir() + "/korvane_configs").isDir());
    QCOMPARE(nav()->routeNames(), (QStringList{"/home", "/connection"}));
    WiredConnectionContent* wired = wiredTab();
    QVERIFY(wired);
    QTRY_COMPARE(wired->state()->allDevices().size(), fixtureModelCount());
    // With chip 0 selected the view shows the whole list, so it must match the state's count.
    QCOMPARE(wired->listView()->devices().size(), fixtureModelCount());
    QCOMPARE(wired->chips().size(), 4);
    QCOMPARE(wired->chips()[3]->text(), QString("DVR"));
    QVERIFY(wired->chips()[0]->isSelected());

    // Typing narrows the list; the clear icon empties the box.
    QTest::keyClicks(wired->searchBox(), "tx");
    // Compared without polling: the filter has to follow the keystrokes directly.
    QCOMPARE(wired->listView()->devices().size(), fixtureModelsMatching("tx"));
    QAction* clear = wired->searchBox()->findChild<QAction*>("clearSearch");
    QVERIFY(clear->isVisible());
    clear->trigger();
    QCOMPARE(wired->searchBox()->text(), QString());
    QVERIFY(!clear->isVisible());
    QCOMPARE(wired->listView()->devices().size(), fixtureModelCount());
    // Unlike the other counts this one is fixed, so the fixture must keep exactly one model under
    // the DVR chip.
    click(wired->chips()[3]);
    QCOMPARE(wired->listView()->devices().size(), 1);
    QVERIFY(wired->chips()[3]->isSelected());
    click(wired->chips()[0]);
  }

  // The store rewrite ran at the first visit; a later visit only points the stores at their folder.
  void laterVisitKeepsTheStoredCommands() {
    // Depends on an earlier test having made the first visit; run by itself, this visit would be
    // the first.
    const QString file = testsupport::workDir() + "/korvane_configs/QS600/default_custom_commands.json";
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    const QByteArray commands = R"([{"name":"Reboot","command":"RESET","isConfigCommand":false}])";
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(commands);
    // Closing flushes the commands to disk before the page opens and can look at them.
    out.close();
    // Capturing starts before the page opens so the message cannot be missed. Its arrival marks
    // the end of the folder setup, and only then is comparing the file meaningful.
    testsupport::DiagCapture diag;
    openFromHome();
    QTRY_VERIFY(diag.contains("Config directory initialized"));
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), commands);
  }

  void screenshots_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en";
    QTest::newRow("zh") << "zh";
  }
  void screenshots() {
    QFETCH(QString, language);
    m_language->setCurrentLanguageCode(language);
    // Holds back one list answer by 600 ms, long enough to check and picture the searching view.
    // It must be set before the page opens, because opening sends the request.
    m_server.rule(Json{{"path", "/client/models/list"}, {"delayMs", 600}, {"times", 1}});
    openFromHome();
    MainWindow::instance()->resize(1400, 860);
    WiredConnectionContent* wired = wiredTab();
    // While the list loads: the empty view searching.
    QTRY_VERIFY(wired->state()->isLoading());
    QVERIFY(wired->emptyState()->isVisible());
    QVERIFY(wired->emptyState()->isSearching());
    QTest::qWait(100);
    testsupport::saveScreenshot(MainWindow::instance(), "device_connection_page_searching_" + language);
    QTRY_COMPARE(wired->state()->allDevices().size(), fixtureModelCount());

    click(wired->chips()[2]);
    QTest::qWait(50);
    // Takes the second row, so the chip chosen above must leave at least two models visible.
    DeviceListItem* row = wired->listView()->visibleRows().at(1);
    enter(row);
    QVERIFY(DeviceOverlayManager::currentCard(row));
    QTest::qWait(300);
    testsupport::saveScreenshot(MainWindow::instance(), "device_connection_page_list_" + language);
    // The hover was sent by hand, so no real leave event will follow; this one ends it before the
    // next picture.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);

    // Nothing found: the empty view, no longer searching.
    QTest::keyClicks(wired->searchBox(), "zz9");
    QVERIFY(wired->emptyState()->isVisible());
    QVERIFY(!wired->emptyState()->isSearching());
    QVERIFY(wired->emptyState()->button()->isEnabled());
    QTest::qWait(100);
    testsupport::saveScreenshot(MainWindow::instance(), "device_connection_page_empty_" + language);
  }

  // A model list the server failed shows its message in a toast and in place of the list, not "No device found".
  void serverFailureShownInPlaceOfTheList_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("shown");
    QTest::newRow("en") << "en"
                        << "Failed to get the device list: server exploded";
    QTest::newRow("zh") << "zh"
                        << "获取设备列表失败: server exploded";
  }
  void serverFailureShownInPlaceOfTheList() {
    QFETCH(QString, language);
    QFETCH(QString, shown);
    m_language->setCurrentLanguageCode(language);
    ToastNotificationManager* toasts = WindowCoreUi::instance().toasts();
    QVERIFY(toasts);
    // Loops over a copy, because removing a toast changes the manager's own list. Toasts left by
    // earlier tests would break the exact comparison further down.
    for (const ToastData& toast : QList<ToastData>(toasts->toasts())) toasts->removeToast(toast);
    // The failure is carried by the code field of the body. Its msg is appended to the translated
    // prefix, so "server exploded" is shown as "Failed to get the device list: server exploded".
    m_server.rule(Json{{"path", "/client/models/list"},
                       {"body", {{"code", 500}, {"msg", "server exploded"}, {"data", nullptr}}}});
    openFromHome();
    MainWindow::instance()->resize(1400, 860);
    WiredConnectionContent* wired = wiredTab();
    QVERIFY(wired);
    const auto asked = [this] {
      for (const Json& request : m_server.requests()) {
        if (request.value("path", "") == "/client/models/list") return true;
      }
      return false;
    };
    // The request is awaited first, because isLoading() may also be false before loading has begun
    // and the next wait would then pass too early.
    QTRY_VERIFY(asked());
    QTRY_VERIFY(!wired->state()->isLoading());
    QVERIFY(wired->emptyState()->isVisible());
    QVERIFY(!wired->emptyState()->isSearching());
    auto* message = wired->emptyState()->findChild<QLabel*>("emptyDeviceMessage");
    QVERIFY(message);
    QCOMPARE(message->text(), shown);
    QStringList toastTexts;
    for (const ToastData& toast : toasts->toasts()) toastTexts << toast.message();
    // Comparing the whole list also proves that the failure raised one toast and not several.
    QCOMPARE(toastTexts, QStringList{shown});
    QCOMPARE(toasts->toasts().first().toastType(), ToastType::error);
    QTest::qWait(300);
    testsupport::saveScreenshot(MainWindow::instance(), "device_connection_page_server_error_" + language);

    // Refreshing gets the list: the empty view goes.
    click(wired->emptyState()->button());
    QTRY_COMPARE(wired->listView()->devices().size(), fixtureModelCount());
    // A successful load must also clear the stored failure, or the old message could outlive it.
    QCOMPARE(wired->state()->loadFailure(), QString());
  }

  void maximiseAndRestore() {
    openFromHome();
    CommonFlagProvider* flags = m_root.get<CommonFlagProvider>();
    // The flags object is shared through the root and outlives each page, so both values are set
    // to a known start. Maximising must flip the two in opposite directions and restoring must
    // flip them back.
    flags->setIsFullScreen(false);
    flags->setIsFixedContentAdaptive(true);
    MainWindow* window = MainWindow::instance();
    window->setWindowState(Qt::WindowMaximized);
    QVERIFY(flags->isFullScreen());
    QVERIFY(!flags->isFixedContentAdaptive());
    window->setWindowState(Qt::WindowNoState);
    QVERIFY(!flags->isFullScreen());
    QVERIFY(flags->isFixedContentAdaptive());
    // Minimising and coming back must leave the flags as they were, since neither state is
    // maximised.
    window->setWindowState(Qt::WindowMinimized);
    window->setWindowState(Qt::WindowNoState);
    QVERIFY(!flags->isFullScreen());
    QVERIFY(flags->isFixedContentAdaptive());
    window->showNormal();

    // A closed page ignores the window.
    QPointer<DeviceConnectionPage> closed = currentPage();
    // The page must really be gone before the window is maximised again, as a page still alive
    // would set the flag. The flag then staying false shows that the closed page no longer
    // listens.
    nav()->pushNamedAndRemoveAll("/home");
    QTRY_VERIFY(!closed);
    window->setWindowState(Qt::WindowMaximized);
    QVERIFY(!flags->isFullScreen());
    window->setWindowState(Qt::WindowNoState);
  }

  void contentKeepsItsMinimumSize() {
    openFromHome();
    QTRY_COMPARE(wiredTab()->state()->allDevices().size(), fixtureModelCount());
    MainWindow* window = MainWindow::instance();
    // Lowers the window's own minimum so that it can become smaller than the content's, which is
    // what brings up the scrolling.
    window->setMinimumSize(600, 400);
    window->resize(800, 600);
    QWidget* content = currentPage()->findChild<QWidget*>("connectionContent");
    const int bar = currentPage()->titleBar()->height();
    // The 700 covers title bar and content together: a bar of 40 pixels would leave the content
    // 660 high. At a window size of 800 by 600 both directions therefore overflow.
    QTRY_COMPARE(content->size(), QSize(880, 700 - bar));
    // Scrolled to its right edge, the last row's connect button is in reach.
    auto* scroll = currentPage()->findChild<QScrollArea*>("connectionScroll");
    QTRY_VERIFY(scroll->horizontalScrollBar()->maximum() > 0);
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    QWidget* button = wiredTab()->listView()->visibleRows().first()->connectButton();
    // Maps the button's top right corner into the viewport, because that is the last part to come
    // into view when scrolling right.
    QTRY_VERIFY(scroll->viewport()->rect().contains(button->mapTo(scroll->viewport(), button->rect().topRight())));
    // The default work window needs no sideways scrolling: the rows shrink to it.
    window->resize(1120, 700);
    QTRY_COMPARE(content->width(), scroll->viewport()->width());
    QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
    QVERIFY(window->rect().contains(QRect(button->mapTo(window, QPoint()), button->size())));
    window->resize(1400, 880);
    // The content must go on growing with the window, so 1280 is not an upper limit on its width.
    QTRY_VERIFY(content->width() > 1280);
    QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
  }

  void tabSwitchReloadsAndKeepsTheSetupFace() {
    openFromHome();
    WiredConnectionContent* wired = wiredTab();
    QTRY_COMPARE(wired->state()->allDevices().size(), fixtureModelCount());
    DeviceListItem* row = wired->listView()->visibleRows().at(0);
    click(row->connectButton());
    DeviceConnectionPage* page = currentPage();
    QVERIFY(page->state()->showWiredSetup());
    QVERIFY(wired->showSetup());
    // The baud rate is filled in after the setup face appears, hence the polling.
    QTRY_COMPARE(wired->state()->selectedBaudRate(), QString("115200"));
    testsupport::saveScreenshot(MainWindow::instance(), "device_connection_page_setup_placeholder");

    // Empties the request record, so the count further down covers just the tab switches.
    m_server.reset();
    // The switch has two halves, so three quarters of its width hits the second tab and one
    // quarter the first: at 400 pixels wide, x is 300 and then 100.
    click(page->tabSwitch(), QPoint(page->tabSwitch()->width() * 3 / 4, 18));
    QCOMPARE(page->state()->selectedTabIndex(), 1);
    QVERIFY(qobject_cast<BluetoothConnectionContent*>(page->tabBody()));
    click(page->tabSwitch(), QPoint(page->tabSwitch()->width() / 4, 18));
    QCOMPARE(page->state()->selectedTabIndex(), 0);
    WiredConnectionContent* fresh = wiredTab();
    QVERIFY(fresh && fresh != wired);
    QVERIFY(fresh->showSetup());
    // The chosen device was held by the old tab's state and is gone with it, while showWiredSetup
    // is held by the page's state and survives the switch. The fresh tab therefore shows the setup
    // face with an empty device name.
    QCOMPARE(fresh->state()->currentDevice()->name, QString());
    QTRY_COMPARE(fresh->state()->allDevices().size(), fixtureModelCount());
    int lists = 0;
    // The comparison adds 1 for a list request and 0 for others; the total must be 1, so returning
    // to the tab reloads once.
    for (const Json& request : m_server.requests()) lists += request.value("path", "") == "/client/models/list";
    QCOMPARE(lists, 1);

    // The model switch of the setup face returns to the list.
    click(fresh->findChild<QWidget*>("switchModelButton"));
    QTRY_VERIFY(!page->state()->showWiredSetup());
    QVERIFY(!fresh->showSetup());
  }

  // A model just chosen, at the work window's size: the setup face offers the pickers and tells of no failure.
  void setupFaceBeforeAnAttempt_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("failure");
    QTest::newRow("en") << "en"
                        << "Baud rate or serial port connection failed";
    QTest::newRow("zh") << "zh"
                        << "波特率或串口连接失败";
  }
  void setupFaceBeforeAnAttempt() {
    QFETCH(QString, language);
    QFETCH(QString, failure);
    m_language->setCurrentLanguageCode(language);
    openFromHome();
    MainWindow::instance()->resize(1120, 700);
    WiredConnectionContent* wired = wiredTab();
    QTRY_COMPARE(wired->state()->allDevices().size(), fixtureModelCount());
    click(wired->listView()->visibleRows().at(0)->connectButton());
    QTRY_VERIFY(wired->setupView());
    // Waits until the driver work is over and a baud rate is chosen, so the checks and the picture
    // see the settled face.
    QTRY_VERIFY(!wired->state()->isDriverBusy() && !wired->state()->selectedBaudRate().isEmpty());
    QTest::qWait(100);
    QVERIFY(wired->setupView()->findChild<QWidget*>(QLatin1String(WiredConnectionSetup::kPortField)));
    // Compares whole label texts, so the failure strings in the data rows must be kept the same as
    // the translations; a differing string would let this pass unnoticed.
    for (const QLabel* label : currentPage()->findChildren<QLabel*>()) QVERIFY(label->text() != failure);
    testsupport::saveScreenshot(MainWindow::instance(), "wired_connection_setup_before_attempt_" + language);
  }

  void languageSwitchRetranslatesThePage() {
    openFromHome();
    WiredConnectionContent* wired = wiredTab();
    QTRY_COMPARE(wired->state()->allDevices().size(), fixtureModelCount());
    m_language->setCurrentLanguageCode("zh");
    QCOMPARE(currentPage()->findChild<QLabel*>("connectionTitle")->text(), QString("连接设备"));
    QCOMPARE(currentPage()->tabSwitch()->options().items.first().label, QString("有线连接"));
    QCOMPARE(wired->searchBox()->placeholderText(), QString("搜索设备型号"));
    // The row is fetched after the switch, so the check holds whether the list keeps its rows or
    // builds new ones.
    DeviceListItem* row = wired->listView()->visibleRows().first();
    QCOMPARE(row->connectButton()->options().text, QString("连接"));
    m_language->setCurrentLanguageCode("en");
  }

  void returnLinkLeavesHomeAlone() {
    openFromHome();
    click(currentPage()->findChild<QWidget*>("returnLink"));
    QCOMPARE(nav()->routeNames(), QStringList{"/home"});
  }

  void logoutGivesTheLoginWindow() {
    openFromHome();
    auto* bar = currentPage()->titleBar();
    click(bar->findChild<QWidget*>("accountControl"));
    // The logout row sits in the title bar's overlay, so the account control is clicked before it
    // is looked up.
    click(bar->overlay()->findChild<QWidget*>("logoutRow"));
    QCOMPARE(nav()->routeNames(), QStringList{"/login"});
    // Logging out must also shrink the shared window to the login size, not just change the route.
    QCOMPARE(MainWindow::instance()->size(), QSize(440, 546));
  }

 private:
  Navigator* nav() const { return m_app->navigator(); }
  // Null when the page on top is of another type, for instance after returning home.
  DeviceConnectionPage* currentPage() const { return qobject_cast<DeviceConnectionPage*>(nav()->currentPage()); }
  // Null when the connection page is not on top or its other tab is showing. A tab switch builds a
  // new body, so a pointer obtained earlier must be fetched again.
  WiredConnectionContent* wiredTab() const {
    DeviceConnectionPage* page = currentPage();
    return page ? qobject_cast<WiredConnectionContent*>(page->tabBody()) : nullptr;
  }
  // Drops whatever routes the last test left, so the stack afterwards is exactly home and
  // connection. The window is shown and exposed before the card is clicked, because the click
  // needs a laid out page.
  void openFromHome() {
    nav()->pushNamedAndRemoveAll("/home");
    MainWindow::instance()->showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(MainWindow::instance()));
    click(nav()->currentPage()->findChild<QWidget*>("connectDeviceCard"));
    QVERIFY(currentPage());
  }

  // Declared first so that it is destroyed last, after the root and the objects that send it
  // requests through the root's services.
  FakeServerProcess m_server;
  RecordingNetworkErrorHook m_dialog;
  AppRoot m_root;
  LanguageProvider* m_language = nullptr;
  // Handed to the main window as its content and not deleted here.
  MyApp* m_app = nullptr;
};

KORVANE_TEST_MAIN_WITH_DISPLAY(TestDeviceConnectionPage, 1440, 900)

#include "test_device_connection_page.moc"
