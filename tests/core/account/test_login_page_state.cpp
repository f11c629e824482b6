#include <QFile>

#include "core/account/login_page_state.h"
#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/api_configurator.h"
#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/api/token_manager.h"
#include "core/api/user_api_service.h"
#include "core/api/view_models/user_view_model.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/common_config_manager.h"
#include "core/app/common_flag_provider.h"
#include "core/app/memory_secret_store.h"
#include "core/app/preferences.h"
#include "core/app/toast_notification_manager.h"
#include "core/app/toast_service.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/service_set.h"

namespace {
const QString kPasswordKey = QStringLiteral("common_password");
const QString kLoginPath = QStringLiteral("/client/user/login");

// The built-in English texts plus the translation of the server's login message.
Json englishTexts() {
  QFile file(QStringLiteral(":/assets/lang/en.json"));
  file.open(QIODevice::ReadOnly);
  Json table = json::parse(file.readAll());
  table["账号或密码错误"] = "Wrong account or password";
  return table;
}

Json successWithoutToken() {
  return Json{{"path", "/client/user/login"},
              {"body", {{"code", 0}, {"msg", "success"}, {"data", {{"username", "tech01"}}}}}};
}

QByteArray fileContent(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList names(const QList<api::LanguageMenuEntry>& entries) {
  QStringList out;
  for (const api::LanguageMenuEntry& entry : entries) out << entry.name + (entry.isSelected ? "*" : "");
  return out;
}
}  // namespace

class TestLoginPageState : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QVERIFY(m_server.isRunning());
    testsupport::coreUi().toastStack = &m_toasts;
  }

  void init() {
    m_server.reset();
    Preferences::instance().clear();
    ApiConfig::instance().setOfflineMode(false);
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    m_secrets = std::make_shared<MemorySecretStore>();
    CommonConfigManager::instance().setSecretStore(m_secrets);
    // A root lives as long as its window: the language loads a test started still finish in the old one.
    if (m_root) m_retiredRoots.push_back(std::move(m_root));
    m_root = std::make_unique<AppRoot>();
    m_language = new LanguageProvider(testsupport::services(), m_root.get());
    m_root->registerInstance<LanguageProvider>(m_language);
    m_root->registerLazy<UserViewModel>(
        [] { return new UserViewModel(UserApiService::instance(), ApiClient::instance()); });
    m_root->registerLazy<CommonFlagProvider>([] { return new CommonFlagProvider; });
    m_language->setLanguageTable(QStringLiteral("en"), englishTexts());
    while (!m_toasts.toasts().isEmpty()) m_toasts.removeToast(m_toasts.toasts().first());
  }

  // The server gets the lower-case MD5 of the trimmed password and nothing else of it, the same on every
  // login; neither the log nor the preferences ever hold the password or its digest.
  void passwordLeavesOnlyAsItsDigest_data() {
    QTest::addColumn<bool>("remember");
    QTest::newRow("remember on") << true;
    QTest::newRow("remember off") << false;
  }
  void passwordLeavesOnlyAsItsDigest() {
    QFETCH(bool, remember);
    const QString digest = QStringLiteral("5ebe2294ecd0e0f08eab7690d2a6ee69");
    m_server.rule(Json{{"path", "/client/user/login"},
                       {"times", -1},
                       {"body", {{"code", 0}, {"data", {{"username", "tech09"}, {"token", "tok-9"}}}}}});
    testsupport::DiagCapture diag;
    LoginPageState state(testsupport::servicesWith(m_root.get()), QStringLiteral("en"), {});
    state.setRememberPassword(remember);
    for (int i = 0; i < 2; ++i) {
      state.setAccount(QStringLiteral("tech09"));
      state.setPassword(QStringLiteral(" secret "));
      testsupport::await(state._handleLogin());
    }
    QStringList sent;
    for (const Json& request : m_server.requests()) {
      if (request.value("path", "") != kLoginPath.toStdString()) continue;
      const std::string body = request.value("body", "");
      QVERIFY2(body.find("secret") == std::string::npos, body.c_str());
      sent << QString::fromStdString(json::parse(QByteArray::fromStdString(body)).value("password", ""));
    }
    QCOMPARE(sent, (QStringList{digest, digest}));
    for (const QString& line : diag.lines()) {
      QVERIFY2(!line.contains(QStringLiteral("secret")) && !line.contains(digest), qPrintable(line));
    }
    const QByteArray prefs = fileContent(Preferences::instance().filePath());
    QVERIFY(!prefs.isEmpty());
    QVERIFY(!prefs.contains("secret") && !prefs.contains(digest.toLatin1()));
    QCOMPARE(m_secrets->value(kPasswordKey), remember ? QStringLiteral("secret") : QString());
  }

  void loginOutcomes_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("rule");  // the server's reply replaced, "" for none
    QTest::addColumn<int>("toastType");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QString>("storedUsername");  // "" when none is stored
    QTest::addColumn<QString>("remembered");      // the protected store's password afterwards ("" or none)

    const int error = int(ToastType::error), success = int(ToastType::success);
    const QString noToken = QString::fromStdString(successWithoutToken().dump());
    // The protected store starts with "old-pw" each time.
    QTest::newRow("blank account") << "   "
                                   << "pw" << true << "" << error << "Please enter the account"
                                   << ""
                                   << "old-pw";
    QTest::newRow("empty password") << " tech01 "
                                    << "  " << false << "" << error << "Please enter the password"
                                    << "tech01"
                                    << "";
    QTest::newRow("rejected, remember on") << "tech01"
                                           << "wrong" << true << "" << error << "Wrong account or password"
                                           << "tech01"
                                           << "";
    // A refusal whose message has no text in the tables shows the server's own words, not an empty toast.
    const QString unknownMessage = QStringLiteral(
        R"({"path":"/client/user/login","body":{"code":1002,"msg":"账号已停用","success":false,"data":null}})");
    QTest::newRow("rejected, message without a text")
        << "tech01"
        << "fake-pass-01" << true << unknownMessage << error << "账号已停用"
        << "tech01"
        << "";
    // An answer without a token is no refusal: it logs nobody in and forgets nothing.
    QTest::newRow("success without any token") << "tech01"
                                               << "fake-pass-01" << true << noToken << error << "Login failed"
                                               << "tech01"
                                               << "old-pw";
    QTest::newRow("success, remember on") << "tech01"
                                          << " fake-pass-01 " << true << "" << success << "Logged in"
                                          << "tech01"
                                          << "fake-pass-01";
    QTest::newRow("success, remember off") << "tech01"
                                           << "fake-pass-01" << false << "" << success << "Logged in"
                                           << "tech01"
                                           << "";
  }
  void loginOutcomes() {
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(bool, remember);
    QFETCH(QString, rule);
    QFETCH(int, toastType);
    QFETCH(QString, toast);
    QFETCH(QString, storedUsername);
    QFETCH(QString, remembered);
    if (!rule.isEmpty()) m_server.rule(json::parse(rule.toUtf8()));
    testsupport::await(m_secrets->writeSecret(kPasswordKey, QStringLiteral("old-pw")));
    QCOMPARE(testsupport::await(ApiConfigurator::instance().updateOfflineMode(true)), QString());

    LoginPageState state(testsupport::servicesWith(m_root.get()), QStringLiteral("en"), {});
    QSignalSpy routes(&state, &LoginPageState::routeRequested);
    state.setAccount(account);
    state.setPassword(password);
    state.setRememberPassword(remember);
    testsupport::await(state._handleLogin());

    QCOMPARE(m_toasts.toasts().size(), 1);
    QCOMPARE(int(m_toasts.toasts().first().toastType()), toastType);
    QCOMPARE(m_toasts.toasts().first().message(), toast);
    const bool succeeded = toastType == int(ToastType::success);
    QCOMPARE(routes.count(), succeeded ? 1 : 0);
    if (succeeded) {
      QCOMPARE(routes.first().first().toString(), QStringLiteral("/home"));
      QVERIFY(m_root->get<CommonFlagProvider>()->isNeedCenterWindow());
    }
    QCOMPARE(state.password(), succeeded ? QString() : password);
    QVERIFY(!state.isBusy());
    // Offline mode was switched off and saved before any field check.
    Preferences& prefs = Preferences::instance();
    QVERIFY(!ApiConfig::instance().offlineMode());
    QCOMPARE(prefs.getBool(QStringLiteral("api_offline_mode")), std::optional<bool>(false));
    QCOMPARE(prefs.getBool(QStringLiteral("common_remember_password")), std::optional<bool>(remember));
    QCOMPARE(prefs.getString(QStringLiteral("common_username")).value_or(QString()), storedUsername);
    QCOMPARE(m_secrets->value(kPasswordKey), remembered);
  }

  // The server's answer judged by the envelope's one rule: a "success" present and not true (true, "true" in any
  // letter case with blanks around it, or 1) or a failure "code" refuses the login whatever "data" holds. A
  // refusal sets no token, keeps no password, opens nothing and says the server's words inside the page and in a
  // toast, the typed password kept; an accepted answer logs in.
  void refusedAnswerNeverLogsIn_data() {
    QTest::addColumn<QString>("envelope");  // the answer's "code", "success" and "msg"; its "data" is always a user
    QTest::addColumn<QString>("shown");     // "": logged in
    QTest::newRow("code 401, success false") << R"({"code":401,"success":false,"msg":"Password expired"})"
                                             << "Password expired";
    QTest::newRow("success true, code 401") << R"({"code":401,"success":true,"msg":"Locked"})"
                                            << "Locked";
    QTest::newRow("success true, code 500") << R"({"code":500,"success":true,"msg":"Server busy"})"
                                            << "Server busy";
    QTest::newRow("no flag, code 401") << R"({"code":401,"msg":"Unauthorised"})"
                                       << "Unauthorised";
    QTest::newRow("flag the text false") << R"({"code":0,"success":"false","msg":"Refused"})"
                                         << "Refused";
    QTest::newRow("flag 0") << R"({"code":0,"success":0,"msg":"Refused"})"
                            << "Refused";
    QTest::newRow("flag the text 0") << R"({"code":0,"success":"0","msg":"Refused"})"
                                     << "Refused";
    QTest::newRow("flag a list") << R"({"code":0,"success":[true],"msg":"Refused"})"
                                 << "Refused";
    QTest::newRow("flag an empty text") << R"({"code":0,"success":"","msg":"Refused"})"
                                        << "Refused";
    QTest::newRow("flag false, message under its other key") << R"({"success":false,"message":"Refused"})"
                                                             << "Refused";
    QTest::newRow("flag false, no message") << R"({"code":0,"success":false})"
                                            << "Login failed";
    QTest::newRow("flag false, message blank") << R"({"code":0,"success":false,"msg":" "})"
                                               << "Login failed";
    QTest::newRow("flag the text TRUE with blanks") << R"({"code":0,"success":" TRUE ","msg":"success"})"
                                                    << "";
    QTest::newRow("flag 1, code 200") << R"({"code":200,"success":1})"
                                      << "";
    QTest::newRow("flag null, code 0") << R"({"code":0,"success":null})"
                                       << "";
    QTest::newRow("flag true, no code") << R"({"success":true})"
                                        << "";
  }
  void refusedAnswerNeverLogsIn() {
    QFETCH(QString, envelope);
    QFETCH(QString, shown);
    const QString token = QStringLiteral("T-") + QString::fromLatin1(QTest::currentDataTag());
    Json body = json::parse(envelope.toUtf8());
    body["data"] = Json{{"username", "tech01"}, {"token", token.toStdString()}};
    m_server.rule(Json{{"path", "/client/user/login"}, {"body", body}});
    TokenManager::instance().setToken(QString());
    testsupport::await(m_secrets->writeSecret(kPasswordKey, QStringLiteral("old-pw")));

    LoginPageState state(testsupport::servicesWith(m_root.get()), QStringLiteral("en"), {});
    QSignalSpy routes(&state, &LoginPageState::routeRequested);
    state.setAccount(QStringLiteral("tech01"));
    state.setPassword(QStringLiteral("typed-pw"));
    state.setRememberPassword(true);
    testsupport::await(state._handleLogin());

    const bool loggedIn = shown.isEmpty();
    const QString tokenAfter = TokenManager::instance().token().value_or(QString());
    QVERIFY2(tokenAfter == (loggedIn ? token : QString()), qPrintable("token after: " + tokenAfter));
    QCOMPARE(m_secrets->value(kPasswordKey), loggedIn ? QStringLiteral("typed-pw") : QString());
    QCOMPARE(routes.count(), loggedIn ? 1 : 0);
    QCOMPARE(m_toasts.toasts().size(), 1);
    QCOMPARE(m_toasts.toasts().first().message(), loggedIn ? QStringLiteral("Logged in") : shown);
    QCOMPARE(state.failureText(), shown);
    QCOMPARE(state.account(), QStringLiteral("tech01"));
    QCOMPARE(state.password(), loggedIn ? QString() : QStringLiteral("typed-pw"));
  }

  // With remember on, only the server's refusal (its answer reporting a failure) forgets the remembered password.
  // A login that does not reach the server or gets an answer it cannot read (an HTTP error or redirect, a closed
  // or cut connection, a body that is no JSON) keeps it; so does an answer of success whose token is missing or
  // blank, which logs nobody in, sets no token and remembers nothing typed.
  void onlyARefusalForgetsThePassword_data() {
    QTest::addColumn<QString>("rule");        // the fake server's rule for "/client/user/login"
    QTest::addColumn<QString>("remembered");  // the protected store afterwards; "typed-pw": logged in
    QTest::addColumn<QString>("token");       // the client's token afterwards
    const QString kept = QStringLiteral("old-pw");
    QTest::newRow("HTTP 500") << R"({"status":500,"body":{"code":500,"msg":"Internal error"}})" << kept << "";
    QTest::newRow("HTTP 502 without a body") << R"({"status":502,"rawBody":""})" << kept << "";
    QTest::newRow("HTTP 302") << R"({"status":302,"rawBody":"Moved"})" << kept << "";
    QTest::newRow("connection closed") << R"({"close":true})" << kept << "";
    QTest::newRow("answer cut short") << R"({"cut":true,"body":{"code":0,"data":{"username":"tech01","token":"T"}}})"
                                      << kept << "";
    QTest::newRow("answer not JSON") << R"({"rawBody":"<html>gateway</html>","contentType":"text/html"})" << kept << "";
    QTest::newRow("answer a JSON list") << R"({"body":[1,2]})" << kept << "";
    QTest::newRow("empty token") << R"({"body":{"code":0,"success":true,"data":{"username":"tech01","token":""}}})"
                                 << kept << "";
    QTest::newRow("blank token") << R"({"body":{"code":0,"success":true,"data":{"username":"tech01","token":" \t "}}})"
                                 << kept << "";
    QTest::newRow("token null") << R"({"body":{"code":0,"success":true,"data":{"username":"tech01","token":null}}})"
                                << kept << "";
    QTest::newRow("blank token at top, none in the user")
        << R"({"body":{"code":0,"token":"  ","data":{"username":"tech01"}}})" << kept << "";
    QTest::newRow("blank token at top, the user's usable")
        << R"({"body":{"code":0,"token":" ","data":{"username":"tech01","token":"T-user"}}})"
        << "typed-pw"
        << "T-user";
    QTest::newRow("refused") << R"({"body":{"code":401,"success":false,"msg":"Wrong"}})"
                             << ""
                             << "";
    QTest::newRow("refused with a blank token")
        << R"({"body":{"code":0,"success":false,"data":{"username":"tech01","token":" "}}})"
        << ""
        << "";
  }
  void onlyARefusalForgetsThePassword() {
    QFETCH(QString, rule);
    QFETCH(QString, remembered);
    QFETCH(QString, token);
    Json ruleJson = json::parse(rule.toUtf8());
    ruleJson["path"] = kLoginPath.toStdString();
    m_server.rule(ruleJson);
    TokenManager::instance().setToken(QString());
    testsupport::await(m_secrets->writeSecret(kPasswordKey, QStringLiteral("old-pw")));

    LoginPageState state(testsupport::servicesWith(m_root.get()), QStringLiteral("en"), {});
    QSignalSpy routes(&state, &LoginPageState::routeRequested);
    state.setAccount(QStringLiteral("tech01"));
    state.setPassword(QStringLiteral("typed-pw"));
    state.setRememberPassword(true);
    testsupport::await(state._handleLogin());

    const bool loggedIn = remembered == QLatin1String("typed-pw");
    const QString tokenAfter = TokenManager::instance().token().value_or(QString());
    const QString rememberedAfter = m_secrets->value(kPasswordKey);
    QVERIFY2(rememberedAfter == remembered && tokenAfter == token && routes.count() == (loggedIn ? 1 : 0),
             qPrintable(QStringLiteral("remembered \"%1\", token \"%2\", %3 route(s); failure \"%4\"")
                            .arg(rememberedAfter, tokenAfter)
                            .arg(routes.count())
                            .arg(state.failureText())));
    QVERIFY(!TokenManager::instance().hasToken() || loggedIn);
    QCOMPARE(Preferences::instance().getBool(QStringLiteral("common_remember_password")), std::optional<bool>(true));
    QCOMPARE(state.password(), loggedIn ? QString() : QStringLiteral("typed-pw"));
  }

  void closedPageShowsNothingWhileStoreWritesComplete() {
    m_server.rule(Json{{"path", "/client/user/login"}, {"delayMs", 800}});
    auto* state = new LoginPageState(testsupport::servicesWith(m_root.get()), QStringLiteral("en"), {});
    QSignalSpy routes(state, &LoginPageState::routeRequested);
    state->setAccount(QStringLiteral("tech01"));
    state->setPassword(QStringLiteral("fake-pass-01"));
    state->setRememberPassword(true);
    QCoro::Task<void> login = state->_handleLogin();
    QVERIFY(state->isBusy());
    delete state;
    testsupport::await(std::move(login));
    int logins = 0;
    for (const Json& request : m_server.requests()) logins += request.value("path", "") == kLoginPath.toStdString();
    QCOMPARE(logins, 1);
    QCOMPARE(routes.count(), 0);
    QVERIFY(m_toasts.toasts().isEmpty());
    Preferences& prefs = Preferences::instance();
    QCOMPARE(prefs.getString(QStringLiteral("common_username")), std::optional<QString>("tech01"));
    QCOMPARE(prefs.getBool(QStringLiteral("common_remember_password")), std::optional<bool>(true));
    QCOMPARE(m_secrets->value(kPasswordKey), QStringLiteral("fake-pass-01"));
  }

  void guestEntryWhileALoginIsBusy() {
    m_server.rule(Json{{"path", "/client/user/login"}, {"delayMs", 800}});
    LoginPageState state(testsupport::servicesWith(m_root.get()), QStringLiteral("en"), {});
    QSignalSpy routes(&state, &LoginPageState::routeRequested);
    state.setAccount(QStringLiteral("tech01"));
    state.setPassword(QStringLiteral("fake-pass-01"));
    QCoro::Task<void> login = state._handleLogin();
    QVERIFY(state.isBusy());
    testsupport::await(state._enterGuestMode());
    QVERIFY(state.isBusy());
    QCOMPARE(routes.count(), 1);
    QCOMPARE(routes.first().first().toString(), QStringLiteral("/home"));
    QVERIFY(ApiConfig::instance().offlineMode());
    QCOMPARE(Preferences::instance().getBool(QStringLiteral("api_offline_mode")), std::optional<bool>(true));
    QVERIFY(m_root->get<CommonFlagProvider>()->isNeedCenterWindow());
    testsupport::await(std::move(login));
  }

  void startFillsTheFieldsFromTheStores_data() {
    QTest::addColumn<bool>("remember");
    QTest::newRow("remember on") << true;
    QTest::newRow("remember off") << false;
  }
  void startFillsTheFieldsFromTheStores() {
    QFETCH(bool, remember);
    Preferences& prefs = Preferences::instance();
    prefs.setBool(QStringLiteral("common_remember_password"), remember);
    prefs.setString(QStringLiteral("common_username"), QStringLiteral("tech07"));
    testsupport::await(m_secrets->writeSecret(kPasswordKey, QStringLiteral("pw-7")));
    m_secrets->setDelayMs(20);
    testsupport::DiagCapture diag;
    LoginPageState state(testsupport::servicesWith(m_root.get()), QStringLiteral("en"), {});
    QSignalSpy changed(&state, &LoginPageState::changed);
    state.initState();
    QTRY_VERIFY(diag.contains(QStringLiteral("Successfully loaded user settings from persistent storage")));
    QCOMPARE(state.rememberPassword(), remember);
    QCOMPARE(state.account(), QStringLiteral("tech07"));
    QCOMPARE(state.password(), remember ? QStringLiteral("pw-7") : QString());
    QVERIFY(changed.count() > 0);
  }

  // The menu is ready before any server answer; the provider's list (the server's, or its built-in one when the
  // server is down) replaces it once the stored language is known, the first entry selected when none is.
  void startLanguageMenu_data() {
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<QStringList>("menu");  // "*" marks the selected entry
    QTest::newRow("server list without the stored language") << true << QStringList{"English*", "简体中文"};
    QTest::newRow("server down") << false << QStringList{"中文",    "English",   "العربية", "Русский",
                                                         "ภาษาไทย", "Français*", "日本語",  "한국어"};
  }
  void startLanguageMenu() {
    QFETCH(bool, serverUp);
    QFETCH(QStringList, menu);
    if (!serverUp) ApiClient::instance().updateBaseUrl(testsupport::refusedUrl());
    Preferences::instance().setString(QStringLiteral("common_language"), QStringLiteral("fr"));
    // A slow protected store keeps the settings load running after the server has answered.
    Preferences::instance().setBool(QStringLiteral("common_remember_password"), true);
    m_secrets->setDelayMs(300);
    testsupport::DiagCapture diag;
    LoginPageState state(testsupport::servicesWith(m_root.get()), QStringLiteral("en"), {});
    state.initState();
    QCOMPARE(names(state.languages()), (QStringList{"中文", "English*"}));
    QCOMPARE(state._currentLanguage().code, QStringLiteral("en"));
    QTRY_VERIFY_WITH_TIMEOUT(diag.contains(QStringLiteral("Login page initializing language configuration: fr")),
                             10000);
    // The stored code was read only after the settings load.
    const int loaded = diag.indexOf(QStringLiteral("Configuration loaded from preferences"));
    QVERIFY(loaded >= 0 && loaded < diag.indexOf(QStringLiteral("Login page initializing language configuration: fr")));
    QCOMPARE(names(state.languages()), menu);
    QCOMPARE(state._currentLanguage().name + "*", menu.filter("*").value(0));
  }

  // The page holds the server's language list until its first frame is on screen; the menu is ready meanwhile.
  void languageListWaitsForTheFirstFrame() {
    testsupport::DiagCapture diag;
    LoginPageState state(testsupport::servicesWith(m_root.get()), QStringLiteral("en"), {});
    state.holdNetworkUntilShown();
    state.initState();
    QCOMPARE(names(state.languages()), (QStringList{"中文", "English*"}));
    QTRY_VERIFY_WITH_TIMEOUT(diag.contains(QStringLiteral("Successfully loaded user settings from persistent storage")),
                             10000);
    QTest::qWait(100);
    QVERIFY(!diag.contains(QStringLiteral("Starting language configuration initialization...")));
    state.pageShown();
    QTRY_VERIFY_WITH_TIMEOUT(diag.contains(QStringLiteral("Login page initializing language configuration: ")), 10000);
    QVERIFY(diag.contains(QStringLiteral("Starting language configuration initialization...")));
  }

  void languageChoice() {
    QStringList handled;
    testsupport::DiagCapture diag;
    LoginPageState state(testsupport::servicesWith(m_root.get()), QStringLiteral("en"),
                         [&handled](const QString& code) { handled << code; });
    state.initState();
    QTRY_VERIFY_WITH_TIMEOUT(diag.contains(QStringLiteral("Login page initializing language configuration: ")), 10000);
    testsupport::await(state._selectLanguage(QStringLiteral("zh")));
    QCOMPARE(handled, QStringList{"zh"});
    QCOMPARE(Preferences::instance().getString(QStringLiteral("common_language")), std::optional<QString>("zh"));
    QCOMPARE(names(state.languages()), (QStringList{"English", "简体中文*"}));
    QCOMPARE(m_language->currentLanguageCode(), QStringLiteral("zh"));
    // In the chosen language, from the server's texts.
    QCOMPARE(m_toasts.toasts().size(), 1);
    QCOMPARE(m_toasts.toasts().first().message(), QStringLiteral("语言已切换：简体中文"));
  }

  // A refusal whose message is as large as an answer may be (a megabyte of "//x ", of addresses, of plain text) is
  // said in the page whole, and the log's line that quotes it is its start and its whole length.
  void hugeRefusalMessageIsLoggedCut_data() {
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("count");
    QTest::newRow("//x repeated") << QStringLiteral("//x ") << 262144;
    QTest::newRow("ordinary addresses") << QStringLiteral("see http://127.0.0.1:8090/help/a.png, ") << 26000;
    QTest::newRow("plain text") << QStringLiteral("Quota exceeded. ") << 65536;
  }
  void hugeRefusalMessageIsLoggedCut() {
    QFETCH(QString, unit);
    QFETCH(int, count);
    const Json parts = Json::array({Json::array({R"({"code":401,"success":false,"msg":")", 1}),
                                    Json::array({unit.toStdString(), count}), Json::array({R"(."})", 1})});
    m_server.rule(Json{{"path", "/client/user/login"}, {"bodyParts", parts}});
    LoginPageState state(testsupport::servicesWith(m_root.get()), QStringLiteral("en"), {});
    state.setAccount(QStringLiteral("tech01"));
    state.setPassword(QStringLiteral("typed-pw"));
    testsupport::DiagCapture diag;
    testsupport::await(state._handleLogin());
    const QString message = unit.repeated(count) + QLatin1Char('.');
    QVERIFY2(
        state.failureText() == message,
        qPrintable(
            QStringLiteral("%1 characters: %2").arg(state.failureText().size()).arg(state.failureText().left(60))));
    const int at = diag.indexOf(QStringLiteral("Login failed: "));
    QVERIFY(at >= 0);
    const QString line = diag.lines().at(at);
    const QString end = QStringLiteral(" ... (%1 bytes in all)").arg(14 + message.size());
    QVERIFY2(
        line.startsWith(QStringLiteral("Login failed: ") + message.left(100)) && line.endsWith(end) &&
            line.size() == 16384 + end.size(),
        qPrintable(QStringLiteral("%1 characters: %2 ... %3").arg(line.size()).arg(line.left(60), line.right(60))));
  }

 private:
  FakeServerProcess m_server;
  ToastNotificationManager m_toasts;
  std::shared_ptr<MemorySecretStore> m_secrets;
  std::unique_ptr<AppRoot> m_root;
  std::vector<std::unique_ptr<AppRoot>> m_retiredRoots;
  LanguageProvider* m_language = nullptr;
};

KORVANE_TEST_MAIN(TestLoginPageState)
#include "test_login_page_state.moc"
