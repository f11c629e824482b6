/*
 * Runs the application root widget MyApp with its navigator, pages, toasts and language switch.
 * Each case builds its own MyApp from the shared m_root, in which initTestCase has registered the
 * language provider and the lazy flag and device providers. Routes are pushed on the app's
 * navigator and the current page is then cast to the expected class. The language case adds a host
 * session with real child windows and follows each code to the relayed calls. The last case puts
 * roots into the process's main window, so it has to stay last.
 */
#include <QCoro/QCoroTask>
#include <QFontInfo>
#include <QMimeData>

#include "core/api/api_client.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/toast_service.h"
#include "core/app/window_host.h"
#include "core/app/window_host_client.h"
#include "core/app/windows_controller_get.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/service_set.h"
#include "support/window_host_session.h"
#include "ui/apply/configuarion_apply_page.h"
#include "ui/device/device_panel_page.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/toast_service_wrapper.h"
#include "ui/login/login_page.h"
#include "ui/shell/main_window.h"
#include "ui/shell/my_app.h"
#include "ui/shell/navigator.h"
#include "ui/shell/window_core_ui.h"

namespace {
// Null when the current page is of another class, so callers that dereference the result must have
// pushed a matching route just before.
ConfiguarionApplyPage* top(MyApp& app) { return qobject_cast<ConfiguarionApplyPage*>(app.navigator()->currentPage()); }
DevicePanelPage* panel(MyApp& app) { return qobject_cast<DevicePanelPage*>(app.navigator()->currentPage()); }

QWidget* dropTarget(MyApp& app) { return app.findChild<QWidget*>(QStringLiteral("pageDropTarget")); }
}  // namespace

class TestMyApp : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // The login page of every root asks the server at once: refused at once, nothing arrives late.
    ApiClient::instance().updateBaseUrl(testsupport::refusedUrl());
    // Registered by address: the apps built from m_root use this very member, so a table set on it
    // in a test reaches them.
    m_root.registerInstance<LanguageProvider>(&m_language);
    // Lazy entries hand over a factory instead of an object.
    m_root.registerLazy<CommonFlagProvider>([] { return new CommonFlagProvider; });
    m_root.registerLazy<CurrentDeviceProvider>([] { return new CurrentDeviceProvider(ConfigManager::instance()); });
    testsupport::setRoot(&m_root);
  }

  void startsOnTheLoginPageWithTheTheme() {
    MyApp app(testsupport::servicesWith(&m_root));
    QCOMPARE(app.navigator()->routeNames(), QStringList{"/"});
    QVERIFY(qobject_cast<LoginPage*>(app.navigator()->currentPage()));
    QCOMPARE(Navigator::of(app.navigator()->currentPage()), app.navigator());
    // The stack the window's screen finds in its content.
    QCOMPARE(app.findChild<ToastServiceWrapper*>()->manager(), app.toastWrapper()->manager());
    // The toasts below are shown through this core UI, so it is first given the stack of this app.
    testsupport::coreUi().toastStack = app.toastWrapper()->manager();
    QCOMPARE(app.windowTitle(), QString("Korvane"));
    QCOMPARE(app.palette().color(QPalette::Highlight), QColor("#2E64F1"));
    QCOMPARE(QApplication::font().families(), kitFontFamilies());

    // Chinese text renders with the CJK fallback (Simplified Chinese shapes).
    app.resize(900, 600);
    app.setAutoFillBackground(true);
    // palette() gives read-only access, so the colour is changed in a copy that is then set back.
    QPalette background = app.palette();
    background.setColor(QPalette::Window, QColor(0xF3, 0xF5, 0xF9));
    app.setPalette(background);
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    ToastService::showSuccess(&testsupport::coreUi(), QStringLiteral("语言已切换为 中文"));
    ToastService::showInfo(&testsupport::coreUi(), QStringLiteral("配置未更改"));
    // Leaves the toasts time to appear before the picture is taken.
    QTest::qWait(400);
    testsupport::saveScreenshot(&app, "my_app_cjk_toasts");
  }

  // Each row is a route name with the page class it must open. "/device" and "/configuration" open
  // the same class and are told apart by the rail index, 0 against 1.
  void everyRouteOpensItsPage_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pageClass");
    QTest::addColumn<bool>("takesLanguage");
    QTest::addColumn<int>("railIndex");  // -1: none
    QTest::newRow("/") << "/"
                       << "LoginPage" << true << -1;
    QTest::newRow("/device") << "/device"
                             << "DevicePanelPage" << true << 0;
    QTest::newRow("/custom-command") << "/custom-command"
                                     << "CustomCommandPage" << false << -1;
    QTest::newRow("/debug") << "/debug"
                            << "DebugPage" << false << -1;
    QTest::newRow("/quick-command-manager") << "/quick-command-manager"
                                            << "QuickCommandManagerPage" << false << -1;
    QTest::newRow("/update-settings") << "/update-settings"
                                      << "UpdateSettingsPage" << false << -1;
    QTest::newRow("/configuration") << "/configuration"
                                    << "DevicePanelPage" << true << 1;
    QTest::newRow("/configuration-apply") << "/configuration-apply"
                                          << "ConfiguarionApplyPage" << true << -1;
    QTest::newRow("/login") << "/login"
                            << "LoginPage" << true << -1;
    // A name with no page of its own, and the empty name below, fall back to the login page, yet
    // the stack keeps the name as it was pushed.
    QTest::newRow("unknown") << "/no-such-page"
                             << "LoginPage" << true << -1;
    QTest::newRow("empty") << ""
                           << "LoginPage" << true << -1;
  }
  // The stack is checked for every row, then one branch per page class checks what that class
  // offers and returns. Only "/configuration-apply" gets through to the end.
  void everyRouteOpensItsPage() {
    QFETCH(QString, name);
    QFETCH(QString, pageClass);
    QFETCH(bool, takesLanguage);
    QFETCH(int, railIndex);
    MyApp app(testsupport::servicesWith(&m_root));
    // Pages get the code current when they are built.
    app.NoSetStatehandleLanguageChange("zh");
    // Pushed after the language change, so the page is built with "zh"; the language checks
    // further down depend on this order.
    app.navigator()->pushNamed(name);
    // A push adds an entry even for a name already there: the "/" row ends with "/" twice.
    QCOMPARE(app.navigator()->routeNames(), (QStringList{"/", name}));
    QCOMPARE(app.navigator()->currentPage()->property("routeName").toString(), name);
    if (pageClass == QLatin1String("LoginPage")) {
      QVERIFY(qobject_cast<LoginPage*>(app.navigator()->currentPage()));
      return;
    }
    if (pageClass == QLatin1String("DevicePanelPage")) {
      auto* panel = qobject_cast<DevicePanelPage*>(app.navigator()->currentPage());
      QVERIFY(panel);
      QCOMPARE(panel->language(), QString("zh"));
      QCOMPARE(panel->state().primaryNavIndex(), railIndex);
      return;
    }
    // Built pages take no arguments.
    if (pageClass == QLatin1String("CustomCommandPage") || pageClass == QLatin1String("QuickCommandManagerPage") ||
        pageClass == QLatin1String("UpdateSettingsPage") || pageClass == QLatin1String("DebugPage")) {
      // Compared by the class name in the meta object, which needs no header for these page
      // classes.
      QCOMPARE(QString::fromLatin1(app.navigator()->currentPage()->metaObject()->className()), pageClass);
      return;
    }
    ConfiguarionApplyPage* page = top(app);
    QVERIFY(page);
    QCOMPARE(QString::fromLatin1(page->metaObject()->className()), pageClass);
    QVERIFY(takesLanguage);
    QCOMPARE(page->language(), QString("zh"));
  }

  // The stack starts as "/". A leading '*' in an opened name means that it replaces the whole
  // stack instead of being pushed.
  void navigatorStackOperations_data() {
    QTest::addColumn<QStringList>("opened");  // pushed after "/"
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("expected");
    // Traced: "/", "/home", "/device", "/debug" loses its top two pages, stops at "/home" and gets
    // "/connection" on top.
    QTest::newRow("back from the device panel")
        << QStringList{"/home", "/device", "/debug"} << "toConnection" << QStringList{"/", "/home", "/connection"};
    // No "/home" on the stack: popping stops at the bottom page "/", which stays under
    // "/connection".
    QTest::newRow("back from the login page")
        << QStringList{"/device"} << "toConnection" << QStringList{"/", "/connection"};
    QTest::newRow("already home") << QStringList{"/home"} << "toConnection" << QStringList{"/", "/home", "/connection"};
    // '*' makes "/configuration" the bottom page in place of "/", so the page kept is whichever is
    // lowest, not one with a special name.
    QTest::newRow("no home below keeps the bottom page")
        << QStringList{"*/configuration", "/debug"} << "toConnection" << QStringList{"/configuration", "/connection"};
    QTest::newRow("replace all") << QStringList{"/home", "/device"} << "login" << QStringList{"/login"};
    QTest::newRow("pop") << QStringList{"/home", "/debug"} << "pop" << QStringList{"/", "/home"};
    // With a single page on the stack a pop changes nothing, so the navigator is left with a page
    // to show.
    QTest::newRow("pop keeps the last page") << QStringList{} << "pop" << QStringList{"/"};
  }
  void navigatorStackOperations() {
    QFETCH(QStringList, opened);
    QFETCH(QString, operation);
    QFETCH(QStringList, expected);
    MyApp app(testsupport::servicesWith(&m_root));
    Navigator* nav = app.navigator();
    for (const QString& name : opened) {
      if (name.startsWith('*')) {
        nav->pushNamedAndRemoveAll(name.mid(1));
      } else {
        nav->pushNamed(name);
      }
    }
    // The QPointer turns null when the page is deleted, which lets the last check see the release
    // without touching a dead widget.
    QPointer<QWidget> before = nav->currentPage();
    // Taken before the operation, as the page may be gone afterwards. In the "pop" row "/debug" is
    // missing from the expected stack, so its page must be deleted; "/home" in "already home"
    // stays and is not waited for.
    const QString beforeName = nav->currentRouteName();
    if (operation == "toConnection") nav->popUntilHomeThenPushConnection();
    if (operation == "login") nav->pushNamedAndRemoveAll("/login");
    if (operation == "pop") nav->pop();
    QCOMPARE(nav->routeNames(), expected);
    QCOMPARE(nav->currentPage()->property("routeName").toString(), expected.last());
    // The app is never shown here, so isVisible() would be false; isVisibleTo asks whether the
    // page would show if the navigator did.
    QVERIFY(nav->currentPage()->isVisibleTo(nav));
    // Pages that left the stack are released.
    if (!expected.contains(beforeName)) QTRY_VERIFY(!before);
  }

  void translationsRebuildTheRoot() {
    MyApp app(testsupport::servicesWith(&m_root));
    QSignalSpy rebuilt(&app, &MyApp::rebuilt);
    m_language.setLanguageTable("en", Json{{"gui_ok", "OK"}});
    // Read straight after the call: the rebuild is signalled before setLanguageTable returns, and
    // once only.
    QCOMPARE(rebuilt.count(), 1);
  }

  // Events are built by hand and sent straight to the drop target, so no real drag is needed. The
  // order of the reported lines is the result under test.
  void dropsAreOnlyReported() {
    MyApp app(testsupport::servicesWith(&m_root));
    app.navigator()->pushNamed("/home");
    QWidget* target = dropTarget(app);
    QVERIFY(target);
    QVERIFY(target->acceptDrops());
    testsupport::DiagCapture diag;
    QMimeData files;
    // Two files, of which only the first is reported. The space in its path shows that the report
    // holds a plain local path, not an encoded URL.
    files.setUrls({QUrl::fromLocalFile("/tmp/a b/config.json"), QUrl::fromLocalFile("/tmp/second.json")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(target, &leave);
    QDragEnterEvent again(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &again);
    // Both copy and move are offered, so the check after sending shows that the drop ends as a
    // copy.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent textEnter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &textEnter);
    QDropEvent textDrop(QPointF(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &textDrop);
    // An exact list, so extra lines fail too. The file drop gives its path and then "Drag exited";
    // the text drop gives "Drag exited" alone.
    QCOMPARE(diag.lines(),
             (QStringList{"Drag entered", "Drag exited", "Drag entered", "Dropped file path: /tmp/a b/config.json",
                          "Drag exited", "Drag entered", "Drag exited"}));
    // The stack is as before the drops: a dropped file opens no page.
    QCOMPARE(app.navigator()->routeNames(), (QStringList{"/", "/home"}));
  }

  // The language switch against a real calculator window, whose own "setLanguage" handler passes the code
  // on to the record window's channel, where this window listens too.
  void languageSwitchReachesTheCalculatorWindow() {
    testsupport::WindowHostSession session;
    QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));
    // The calculator window starts in "en" and must be open before the switches, since it is the
    // one that passes each code on.
    const WindowLookup calculator = testsupport::await(
        WindowsControllerGet::openCalculatorWindow(WindowHostClient::instance(), QStringLiteral("en")));
    QVERIFY2(calculator.window, qPrintable(calculator.error));
    const WindowLookup record =
        testsupport::await(WindowsControllerGet::openRecordWindow(WindowHostClient::instance()));
    QVERIFY2(record.window, qPrintable(record.error));

    testsupport::DiagCapture diag;
    MyApp app(testsupport::servicesWith(&m_root));
    // The login page's own start (the language list from the server) settles first.
    QTRY_VERIFY_WITH_TIMEOUT(diag.contains("Login page initializing language configuration: "), 30000);
    diag.clear();
    // The flag provider lives in the shared root, so the flag is reset here; the true value found
    // later then comes from the switch made in the device panel.
    CommonFlagProvider* flags = m_root.get<CommonFlagProvider>();
    flags->setIsSwithcLanguage(false);
    QSignalSpy rebuilt(&app, &MyApp::rebuilt);

    // The code already current: nothing at all.
    app.navigator()->pushNamed("/configuration-apply");
    top(app)->changeLanguage("en");
    // That nothing happens cannot be polled for, so a fixed time is allowed for a wrong rebuild or
    // log line to turn up.
    QTest::qWait(300);
    QCOMPARE(rebuilt.count(), 0);
    QVERIFY(!diag.contains("Application language has been switched to"));

    // Inside the device panel: the flag, and as from any page the rebuild, the log and the calculator.
    app.navigator()->pushNamed("/device");
    panel(app)->changeLanguage("de");
    QCOMPARE(app.languageCode(), QString("de"));
    QVERIFY(flags->isSwithcLanguage());
    // The spy is not cleared between the switches, so the counts add up: 1 after "de", 2 after
    // "zh", 3 after "fr". They are read without waiting, as the rebuild is signalled within
    // changeLanguage.
    QCOMPARE(rebuilt.count(), 1);
    QVERIFY(diag.contains("Application language has been switched to: de"));
    // This one is waited for, because the code goes through the calculator's process before the
    // session records it. The whole list is compared each time, so order and repeats count as
    // well.
    QTRY_COMPARE_WITH_TIMEOUT(session.relayed(), QStringList{"setLanguage=de"}, 10000);

    // From a home-type page: rebuild, log, and the calculator gets the code.
    app.navigator()->pushNamedAndRemoveAll("/configuration-apply");
    // This page was built after the switch to "de", so it starts with that code and not with the
    // "en" of the earlier one.
    QCOMPARE(top(app)->language(), QString("de"));
    top(app)->changeLanguage("zh");
    QCOMPARE(rebuilt.count(), 2);
    QVERIFY(diag.contains("Application language has been switched to: zh"));
    QTRY_COMPARE_WITH_TIMEOUT(session.relayed(), (QStringList{"setLanguage=de", "setLanguage=zh"}), 10000);

    // The configuration-file view of the device panel behaves like the home page.
    app.navigator()->pushNamed("/configuration");
    panel(app)->changeLanguage("fr");
    QCOMPARE(rebuilt.count(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(session.relayed(), (QStringList{"setLanguage=de", "setLanguage=zh", "setLanguage=fr"}),
                              10000);
    // A late duplicate would come after the three expected entries, so the list gets more time
    // before its size is checked again.
    QTest::qWait(300);
    QCOMPARE(session.relayed().size(), 3);  // each switch once
  }

  // The window's screen finds the navigator of the root that is the window's content, a root replaced is no longer
  // the one, and with no root there is none. Last: it makes the process's main window.
  void theScreenFindsTheRootsNavigator() {
    // initialize returns an error text, empty on success, and has to come before instance() is
    // used.
    QVERIFY(MainWindow::initialize(WindowCoreUi::instance()).isEmpty());
    MainWindow* window = MainWindow::instance();
    WindowCoreUi& screen = WindowCoreUi::instance();
    // Attached once, before any content is set; the later setContent calls need no new attach for
    // the screen to follow the current root.
    screen.attachMainRoot();
    auto* app = new MyApp(testsupport::servicesWith(&m_root));
    window->setContent(app);
    QCOMPARE(screen.navigator(), app->navigator());
    auto* next = new MyApp(testsupport::servicesWith(&m_root));
    window->setContent(next);
    QCOMPARE(screen.navigator(), next->navigator());
    // A plain widget holds no navigator, so the screen must answer null and not keep the one of
    // the root before it.
    window->setContent(new QWidget);
    QVERIFY(!screen.navigator());
    screen.detachMainRoot();
  }

 private:
  AppRoot m_root;
  // Shared by every case of this class, so a table set in one case is still there in those that
  // follow.
  LanguageProvider m_language{testsupport::services()};
};

KORVANE_TEST_MAIN(TestMyApp)
#include "test_my_app.moc"
