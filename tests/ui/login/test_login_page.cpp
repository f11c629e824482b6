/*
 * Runs the login page inside the real main window, root and navigator, with a fake server
 * answering its requests. Before each case init() renews the services, the server's rules, the
 * secret store and the preferences; the case then seeds what it needs and calls open(), which
 * builds a new app and returns its login page. From there the cases act through mouse and keys and
 * judge by the page's widgets, the navigator's routes, the requests the server saw and the
 * captured diagnostics. The last case also opens child windows through a window host.
 */
#include <QAbstractButton>
#include <QCheckBox>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include "core/account/login_page_state.h"
#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/api/token_manager.h"
#include "core/api/user_api_service.h"
#include "core/api/view_models/user_view_model.h"
#include "core/app/app_root.h"
#include "core/app/common_config_manager.h"
#include "core/app/common_flag_provider.h"
#include "core/app/memory_secret_store.h"
#include "core/app/preferences.h"
#include "core/app/toast_notification_manager.h"
#include "core/app/toast_service.h"
#include "core/app/window_arguments.h"
#include "core/app/window_host.h"
#include "core/app/window_host_client.h"
#include "core/app/windows_controller_get.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/service_set.h"
#include "support/window_host_session.h"
#include "ui/kit/common_button.h"
#include "ui/kit/loading_spinner.h"
#include "ui/login/login_page.h"
#include "ui/settings/developer_settings_page.h"
#include "ui/shell/main_window.h"
#include "ui/shell/my_app.h"
#include "ui/shell/navigator.h"
#include "ui/shell/window_core_ui.h"
#include "ui/shell/window_utils.h"

namespace {
// The start of a diagnostic line that cases wait for before they use the page. Whatever follows
// the colon is left open, since it is looked up with contains().
const QString kSettled = QStringLiteral("Login page initializing language configuration: ");

// Finds a child by its object name and type. On a miss it returns null after a warning with the
// name, so the log tells which lookup failed.
template <typename T>
T* child(QWidget* parent, const char* name) {
  T* found = parent->findChild<T*>(QString::fromLatin1(name));
  if (!found) qWarning("no child %s", name);
  return found;
}

// Adds up booleans: each hosted window whose argument mentions "calculation" counts 1, any other
// 0. Record windows are thus left out of the number.
int calculatorWindows(const WindowHost& host) {
  int count = 0;
  for (const HostedWindow& window : host.windows()) count += window.windowArgument.contains("calculation");
  return count;
}
}  // namespace

// The page in the real root and navigator, in the login-sized main window, against the fake server.
class TestLoginPage : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QVERIFY(m_server.isRunning());
    m_root.registerLazy<CommonFlagProvider>([] { return new CommonFlagProvider; });
    testsupport::setRoot(&m_root);
    // The main window has to be initialized before instance() is used, here and in every case. It
    // is shared by the cases; only its content is replaced.
    MainWindow::initialize(WindowCoreUi::instance());
    WindowUtils::initLoginWindow(MainWindow::instance(), true);
  }

  void init() {
    // Services of their own for each case: the store keeps its values in memory for the process, and the last
    // test's login must not reach this one.
    testsupport::renewServices();
    // The language provider too (the root finds the last registered).
    m_language = new LanguageProvider(testsupport::services(), &m_root);
    m_root.registerInstance<LanguageProvider>(m_language);
    // The view model keeps the services it was made with: one made with this case's (the root finds the last).
    m_root.registerLazy<UserViewModel>(
        [] { return new UserViewModel(UserApiService::instance(), ApiClient::instance()); });
    // Drops the delays and answers that an earlier case gave the server, and the requests it
    // recorded, so that counts of requests start anew.
    m_server.reset();
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    // The case keeps a share of the store, so it can write a password straight into it before the
    // page opens and reads it.
    m_secrets = std::make_shared<MemorySecretStore>();
    CommonConfigManager::instance().setSecretStore(m_secrets);
    Preferences::instance().clear();
  }

  void startsFilledThenIdleAndBusy() {
    Preferences& prefs = Preferences::instance();
    // What the page is to be filled with has to be stored before open(), since the page reads it
    // as it starts. The name lies in the preferences and the password in the secret store.
    prefs.setBool(QStringLiteral("common_remember_password"), true);
    prefs.setString(QStringLiteral("common_username"), QStringLiteral("tech01"));
    // An empty answer means that the secret was written.
    QVERIFY(
        testsupport::await(m_secrets->writeSecret(QStringLiteral("common_password"), QStringLiteral("fake-pass-01")))
            .isEmpty());
    LoginPage* page = open();
    // Fixed: neither resizable nor maximisable.
    QVERIFY(!MainWindow::instance()->isResizable());
    MainWindow::instance()->showMaximized();
    QTRY_VERIFY(!MainWindow::instance()->isMaximized());
    auto* account = child<QLineEdit>(page, "accountFieldEdit");
    auto* password = child<QLineEdit>(page, "passwordFieldEdit");
    // Filling in happens after the page is built, so the name is waited for. Once it is there the
    // password and the tick must be too, which is why they are checked without a wait.
    QTRY_COMPARE(account->text(), QStringLiteral("tech01"));
    QCOMPARE(password->text(), QStringLiteral("fake-pass-01"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QVERIFY(child<QCheckBox>(page, "rememberPasswordBox")->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(m_diag.contains(kSettled), 10000);
    QCOMPARE(child<QAbstractButton>(page, "languageButton")->text(), QStringLiteral("English"));

    // The eye button switches between hidden and plain text, so a second click must bring back the
    // hidden form.
    QTest::mouseClick(child<QAbstractButton>(page, "passwordVisibilityButton"), Qt::LeftButton);
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(child<QAbstractButton>(page, "passwordVisibilityButton"), Qt::LeftButton);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QTest::qWait(200);
    testsupport::saveScreenshot(MainWindow::instance(), "login_page_idle");

    // The delayed answer keeps the login under way for 1.5 s, long enough to check the busy look,
    // take the picture and press the guest button.
    m_server.rule(Json{{"path", "/client/user/login"}, {"delayMs", 1500}});
    auto* login = child<CommonButton>(page, "loginButton");
    auto* guest = child<CommonButton>(page, "guestButton");
    QTest::mouseClick(login, Qt::LeftButton);
    QVERIFY(page->state()->isBusy());
    // Both buttons swap their text for a spinner, yet only the login button is disabled; the guest
    // button must still take a press.
    QVERIFY(!login->isEnabled());
    QVERIFY(guest->isEnabled());
    QVERIFY(login->options().text.isEmpty() && guest->options().text.isEmpty());
    QCOMPARE(login->findChild<LoadingSpinner*>()->isVisible(), true);
    QCOMPARE(guest->findChild<LoadingSpinner*>()->isVisible(), true);
    QTest::qWait(200);
    testsupport::saveScreenshot(MainWindow::instance(), "login_page_busy");

    // The guest entry does not wait for the login.
    QTest::mouseClick(guest, Qt::LeftButton);
    QTRY_COMPARE(m_app->navigator()->routeNames(), (QStringList{"/", "/home"}));
    QVERIFY(ApiConfig::instance().offlineMode());
    // Lets the delayed login come to its end before the case does, so it cannot finish in the
    // middle of the next case, which has other services.
    QTRY_VERIFY_WITH_TIMEOUT(!page->state()->isBusy(), 10000);
  }

  void enterInThePasswordFieldLogsIn() {
    LoginPage* page = open();
    QTRY_VERIFY_WITH_TIMEOUT(m_diag.contains(kSettled), 10000);
    auto* account = child<QLineEdit>(page, "accountFieldEdit");
    auto* password = child<QLineEdit>(page, "passwordFieldEdit");
    QTest::keyClicks(account, QStringLiteral("tech01"));
    QTest::keyClicks(password, QStringLiteral("fake-pass-01"));
    // Enter in the account field does nothing.
    QTest::keyClick(account, Qt::Key_Return);
    // Time for a login wrongly started by the first Enter to show up as busy.
    QTest::qWait(100);
    QVERIFY(!page->state()->isBusy());
    QTest::keyClick(password, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(m_app->navigator()->routeNames(), (QStringList{"/", "/home"}), 10000);
    // After a successful login the password no longer stands in the field; after a refused one, in
    // the next case, it does.
    QCOMPARE(password->text(), QString());
    QCOMPARE(ToastService::manager(testsupport::services().ui)->toasts().last().message(), QStringLiteral("Logged in"));
    // Exactly one login request since init(): Enter in the account field sent none, and Enter in
    // the password field sent no second one.
    int logins = 0;
    for (const Json& request : m_server.requests()) logins += request.value("path", "") == "/client/user/login";
    QCOMPARE(logins, 1);
  }

  // A login the server refuses, though its answer carries a user and a token: the server's words inside the
  // panel, between the box and the buttons, with what was typed kept; the next attempt takes the text away.
  void refusedLoginSaysWhyInsideThePage() {
    LoginPage* page = open();
    QTRY_VERIFY_WITH_TIMEOUT(m_diag.contains(kSettled), 10000);
    // The refusal comes with a user name and a token on purpose: the page must go by the refusal,
    // stay on its route and not store "T-401". The two raw strings are joined into one JSON text.
    m_server.rule(json::parse(QByteArray(
        R"({"path":"/client/user/login","body":{"code":401,"success":false,"msg":"账号或密码错误，请重新输入",)"
        R"("data":{"username":"tech01","token":"T-401"}}})")));
    auto* account = child<QLineEdit>(page, "accountFieldEdit");
    auto* password = child<QLineEdit>(page, "passwordFieldEdit");
    QTest::keyClicks(account, QStringLiteral("tech01"));
    QTest::keyClicks(password, QStringLiteral("fake-pass-01"));
    auto* login = child<CommonButton>(page, "loginButton");
    QTest::mouseClick(login, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!page->state()->isBusy(), 10000);
    auto* failure = child<QLabel>(page, "loginFailureText");
    QVERIFY(failure->isVisible());
    QCOMPARE(failure->text(), QStringLiteral("账号或密码错误，请重新输入"));
    // The three rectangles are brought into the page's coordinates, as the widgets may have
    // different parents. QRect::bottom() is top + height - 1: a box at 300 with height 20 ends at
    // 319, so the text may start at 319; if it is 18 high it then ends at 336, and the button must
    // start at 337 or lower.
    const QRect text(failure->mapTo(page, QPoint()), failure->size());
    const QRect button(login->mapTo(page, QPoint()), login->size());
    const QRect box(child<QWidget>(page, "rememberPasswordBox")->mapTo(page, QPoint()),
                    child<QWidget>(page, "rememberPasswordBox")->size());
    QVERIFY2(text.top() >= box.bottom() && text.bottom() < button.top(),
             qPrintable(QStringLiteral("text %1..%2, box ends %3, button starts %4")
                            .arg(text.top())
                            .arg(text.bottom())
                            .arg(box.bottom())
                            .arg(button.top())));
    QCOMPARE(m_app->navigator()->routeNames(), QStringList{"/"});
    QCOMPARE(account->text(), QStringLiteral("tech01"));
    QCOMPARE(password->text(), QStringLiteral("fake-pass-01"));
    // With no token stored, the empty string stands in and the comparison still holds.
    QVERIFY(TokenManager::instance().token().value_or(QString()) != QStringLiteral("T-401"));
    QTest::qWait(200);
    testsupport::saveScreenshot(MainWindow::instance(), "login_page_refused");

    // This rule takes the place of the refusal for the same path. It gives only a delay, so the
    // login now succeeds, 800 ms late.
    m_server.rule(Json{{"path", "/client/user/login"}, {"delayMs", 800}});
    QTest::mouseClick(login, Qt::LeftButton);
    QVERIFY(page->state()->isBusy());
    // Checked while the answer is still outstanding: the old text goes when the new attempt
    // starts, not when it succeeds.
    QVERIFY(!failure->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(m_app->navigator()->routeNames(), (QStringList{"/", "/home"}), 10000);
  }

  void logoDoubleTapOpensTheDeveloperSettings() {
    LoginPage* page = open();
    // The double click takes effect at once, so the message and the new page are checked without
    // waiting. The second route is the settings page on top of the login page.
    QTest::mouseDClick(child<QWidget>(page, "loginLogo"), Qt::LeftButton);
    QVERIFY(m_diag.contains(QStringLiteral("Logo double tapped!")));
    QCOMPARE(m_app->navigator()->routeNames().size(), 2);
    QVERIFY(qobject_cast<DeveloperSettingsPage*>(m_app->navigator()->currentPage()));
  }

  // Real child windows: two presses give one calculator, started with the page's language and texts; a language
  // chosen on the page reaches it through the root, and it passes it on to the record window's channel.
  void calculatorOnceAndTheLanguageReachesIt() {
    testsupport::WindowHostSession session;
    QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));
    WindowHost& host = session.host();

    LoginPage* page = open();
    QTRY_VERIFY_WITH_TIMEOUT(m_diag.contains(kSettled), 10000);
    auto* calculator = child<QAbstractButton>(page, "calculatorButton");
    // Two presses in a row, with no wait between them, so the second arrives while the first
    // window may still be opening.
    QTest::mouseClick(calculator, Qt::LeftButton);
    QTest::mouseClick(calculator, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(calculatorWindows(host), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_diag.contains(QStringLiteral("Calculator window language set to: en")), 10000);
    // Counted again after the calculator has received its language: a second window that opened
    // more slowly than the first would show up here.
    QCOMPARE(calculatorWindows(host), 1);
    const auto arguments = WindowArguments::fromArguments(host.windows().last().windowArgument);
    QVERIFY(arguments);
    // The cast is not checked at run time. It holds because the last window the host opened is the
    // calculator counted above.
    const auto& calc = static_cast<const CalculationWindowArguments&>(*arguments);
    QCOMPARE(calc.language(), std::optional<QString>("en"));
    QCOMPARE(calc.title(), std::optional<QString>("Power Calculation"));
    QCOMPARE(calc.recordText(), std::optional<QString>("Records"));
    // The record window has to be open before the language changes, since it is the one the
    // calculator passes the language on to.
    QVERIFY(testsupport::await(WindowsControllerGet::openRecordWindow(WindowHostClient::instance())).window);

    QTest::mouseClick(child<QAbstractButton>(page, "languageButton"), Qt::LeftButton);
    QMenu* menu = page->languageMenu();
    QVERIFY(menu);
    QStringList entries;
    for (QAction* action : menu->actions()) entries << action->text();
    QCOMPARE(entries, (QStringList{"English", "简体中文"}));
    // Each toast as it is created: a busy machine may take longer than a toast stays to relay the language.
    ToastNotificationManager* toasts = ToastService::manager(testsupport::services().ui);
    QStringList toastTexts;
    // The signal carries only the identity, so the text is looked up among the toasts shown at
    // that moment and kept, even if the toast has gone by the time the test looks.
    connect(toasts, &ToastNotificationManager::toastCreated, this, [toasts, &toastTexts](const QString& identity) {
      for (const ToastNotificationManager::Shown& shown : toasts->shown()) {
        if (shown.identity == identity) toastTexts << shown.data.message();
      }
    });
    // The last entry is 简体中文. The app's language and the stored preference change at once, while
    // the child windows hear of it through the host and are waited for.
    menu->actions().last()->trigger();
    QCOMPARE(m_app->languageCode(), QStringLiteral("zh"));
    QCOMPARE(Preferences::instance().getString(QStringLiteral("common_language")), std::optional<QString>("zh"));
    QTRY_COMPARE_WITH_TIMEOUT(session.relayed(), QStringList{"setLanguage=zh"}, 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(toastTexts.contains(QStringLiteral("语言已切换：简体中文")),
                              qPrintable(toastTexts.join(QLatin1String(" | "))), 10000);
    // The handler writes to a local list by reference, but its receiver is the test object, which
    // lives on. The connection must end before the list does.
    disconnect(toasts, nullptr, this, nullptr);
  }

 private:
  LoginPage* open() {
    // Cleared before the new app is made, so that a message from an earlier page cannot pass for
    // this page's own.
    m_diag.clear();
    m_app = new MyApp(testsupport::servicesWith(&m_root));
    MainWindow::instance()->setContent(m_app);
    // The login page must be current as soon as the app is the window's content; any other page
    // would give null here.
    return qobject_cast<LoginPage*>(m_app->navigator()->currentPage());
  }

  // Started along with the test object and shared by the cases; initTestCase() checks that it
  // runs, and init() resets it.
  FakeServerProcess m_server;
  std::shared_ptr<MemorySecretStore> m_secrets = std::make_shared<MemorySecretStore>();
  AppRoot m_root;
  LanguageProvider* m_language = nullptr;
  // The app of the latest open(); a case reads the routes and the language from it.
  MyApp* m_app = nullptr;
  testsupport::DiagCapture m_diag;
};

KORVANE_TEST_MAIN(TestLoginPage)
#include "test_login_page.moc"
