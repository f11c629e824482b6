/*
 * Drives the API client and its endpoint services over real HTTP against a fake server in a child
 * process, and checks what a caller, the log and the network-error dialog get to see. A typical
 * test gives the server a rule for one path, awaits a service call, then compares the response,
 * the hook's counters, the captured log lines or the requests the server recorded. The client and
 * the services are shared singletons, so init() renews them, clears the server's state and points
 * the client at it before a test body runs; a change a test makes to them relies on that to be
 * undone.
 */
#include <qcoro/qcorotask.h>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/device_model_api_service.h"
#include "core/api/device_model_list_api_service.h"
#include "core/api/instruction_api_service.h"
#include "core/api/instruction_detail_api_service.h"
#include "core/api/instruction_type_api_service.h"
#include "core/api/language_api_service.h"
#include "core/api/model_status_list_api_service.h"
#include "core/api/server_reachability.h"
#include "core/api/token_manager.h"
#include "core/api/user_api_service.h"
#include "core/api/user_file_list_api_service.h"
#include "core/util/clock.h"
#include "fake_server_process.h"
#include "recording_network_error_hook.h"
#include "support/await_task.h"
#include "support/built_in_texts.h"
#include "support/harness.h"
#include "support/service_set.h"
#include "support/test_files.h"

// Lets a Json travel in a QVariant, which addColumn<Json>() and QFETCH(Json, ...) need for the
// rule columns. The macro specialises a Qt template, so it has to stand outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(Json)

namespace {
// The token the server returns for the tech01 login, as traceMasksSecrets confirms. Two of the
// tests set it so that their calls go out as that user's.
const QString kToken = QStringLiteral("fake-token-tech01-5c2e");

// The outcome of one server call: its status and, for an error, the message.
struct Outcome {
  ApiStatus status = ApiStatus::initial;
  QString message;
};

// Reduces responses with different payload types to one comparable shape, so a data table can mix
// endpoints. The payload is dropped, and an absent message becomes an empty text, which is what
// the tables expect for a success.
template <typename T>
Outcome outcomeOf(QCoro::Task<ApiResponse<T>> call) {
  const ApiResponse<T> response = testsupport::await(std::move(call));
  return {response.status, response.message.value_or(QString())};
}

// Runs one operation of the endpoint services by name.
Outcome call(const QString& operation, const QString& argument = QString()) {
  // The model id ends up in the path: 12 gives "/client/models/12", the path the data tables use
  // for their rules. Change one without the other and the rule matches nothing, so the server
  // would answer normally.
  if (operation == "getModel") return outcomeOf(DeviceModelApiService::instance().getModel(12));
  if (operation == "getModelStatusList")
    return outcomeOf(ModelStatusListApiService::instance().getModelStatusList(argument));
  if (operation == "getInstructionDetail") {
    return outcomeOf(InstructionDetailApiService::instance().getInstructionDetail(argument));
  }
  if (operation == "getInstructionDetailFromTypeId") {
    // The type id 3 does not show in the path: the request goes to "/client/instruction/detail/"
    // plus the model code, as for getInstructionDetail.
    return outcomeOf(InstructionDetailApiService::instance().getInstructionDetailFromTypeId(argument, 3));
  }
  if (operation == "getAllInstructionTypes")
    return outcomeOf(InstructionTypeApiService::instance().getAllInstructionTypes());
  if (operation == "getCloudCapacity") return outcomeOf(UserFileListApiService::instance().getCloudCapacity());
  if (operation == "queryLanguageSupportList")
    return outcomeOf(LanguageApiService::instance().queryLanguageSupportList());
  if (operation == "getModelList") return outcomeOf(DeviceModelListApiService::instance().getModelList());
  if (operation == "addOrUpdateInstruction") {
    Instruction instruction;
    instruction.instructionName = QStringLiteral("Reboot");
    instruction.content = QStringLiteral("RESET#");
    return outcomeOf(InstructionApiService::instance().addOrUpdateInstruction(instruction));
  }
  if (operation == "deleteInstructions") return outcomeOf(InstructionApiService::instance().deleteInstructions({7}));
  if (operation == "uploadConfigFile") {
    // The upload takes a path, so a real file is written first. It is closed before the call so
    // that its buffered content is on disk when the service reads it.
    const QString path = testsupport::workDir() + QStringLiteral("/upload.json");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write("{\"commands\": []}");
    file.close();
    return outcomeOf(UserFileListApiService::instance().uploadConfigFile(path, QStringLiteral("alias"), QString(), 12));
  }
  // A misspelt operation name in a data table aborts the whole run instead of passing for some
  // outcome. It also ends the one way through the function that returns nothing.
  qFatal("unknown operation");
}

// A service whose request routine fails with an exception, thrown before or after its first suspension.
class ThrowingService : public BaseApiService {
 public:
  ThrowingService() : BaseApiService(testsupport::services()) {}

  QCoro::Task<ApiResponse<ModelResponse>> call(bool afterSuspension) {
    // The routine is handed over as a pointer, not as a started task, so it is safeApiCall that
    // invokes it and that meets the exception even when the invocation itself throws.
    if (!afterSuspension) return safeApiCall<ModelResponse>(&throwAtOnce, QStringLiteral("/models/1"));
    return safeApiCall<ModelResponse>(&throwAfterAWait, QStringLiteral("/models/1"));
  }

 private:
  // No co_await or co_return here, so this is an ordinary function despite its return type: the
  // exception leaves the call itself and no task ever exists.
  static QCoro::Task<ApiResult<ModelResponse>> throwAtOnce() { throw std::runtime_error("thrown at once"); }
  // A real coroutine: its exception is kept in the task and comes out where the task is awaited,
  // the second way a failure can reach safeApiCall.
  static QCoro::Task<ApiResult<ModelResponse>> throwAfterAWait() {
    // A genuine round trip to the server forces a suspension; its answer is discarded. The
    // exception below is then raised in the resumed coroutine, after the initial call has
    // returned.
    co_await ApiClient::instance().post(QStringLiteral("/models/1"));
    Json().at("missing");  // an nlohmann failure, as a record reader outside the typed helpers would raise
    co_return ModelResponse();
  }
};

// How many recorded requests went to path.
int requestsTo(FakeServerProcess& server, const std::string& path) {
  // Compares the path as the server received it, prefix included ("/client/models/12", not
  // "/models/12"). The count starts from the last reset, which init() does for every test.
  int count = 0;
  for (const Json& request : server.requests()) count += request.value("path", "") == path ? 1 : 0;
  return count;
}
}  // namespace

// Qt Test runs the private slots in the order declared here: initTestCase() once, init() before
// each test and each row of its _data table. QVERIFY and QCOMPARE return from the function on
// failure, so a test that has to put a setting back does it before its first check, not at the
// end.
class TestApiClient : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void replyTable_data();
  void replyTable();
  void refusedConnection();
  void connectTimeout();
  void receiveTimeout();
  void drippingAnswerEndsAtTheCallDeadline();
  void serverCheckPort_data();
  void serverCheckPort();
  void serverCheckConnects();
  void serverCheckGivesUpAtConnectTimeout();
  void joinUrl_data();
  void joinUrl();
  void traceMasksSecrets();
  void traceShowsAddressesWithoutTheirUserPart();
  void serverTextsInTheLogHoldNoUserPartAndNoLineBreak();
  void traceOff();
  void credentialsOfTheServerAddressStayOutOfTheLog_data();
  void credentialsOfTheServerAddressStayOutOfTheLog();
  void hostileAnswersAreRefused_data();
  void hostileAnswersAreRefused();
  void traceWritesTheStartOfALargeBody();
  void slowAnswerWithoutBodyIsNoConnectTimeout_data();
  void slowAnswerWithoutBodyIsNoConnectTimeout();
  void dotSegmentsAreRefusedBeforeSending_data();
  void dotSegmentsAreRefusedBeforeSending();
  void postIsSentOnceWhenTheConnectionDrops_data();
  void postIsSentOnceWhenTheConnectionDrops();
  void exceptionsNeverCrossTheServiceCall();
  void authorizationHeader();
  void failureTextsFollowTheLanguage_data();
  void failureTextsFollowTheLanguage();

 private:
  // The call used where the client is the subject and not an endpoint. It requests
  // "/client/models/list", which the server answers successfully from its fixtures unless a rule
  // for that path says otherwise.
  ApiResponse<ModelListResponse> modelList() {
    return testsupport::await(DeviceModelListApiService::instance().getModelList());
  }
  // One process serves the whole class. Rules and recorded requests therefore outlive a test
  // unless reset, and the port stays the same throughout.
  FakeServerProcess m_server;
  // The cases read the Chinese texts unless they choose English.
  testsupport::BuiltInTexts m_texts{QStringLiteral("zh")};
};

// A failure here makes Qt Test skip the tests, so a server that did not start shows as one clear
// failure and not as a long list of network errors.
void TestApiClient::initTestCase() { QVERIFY(m_server.isRunning()); }

void TestApiClient::init() {
  // A client of its own for each case: the time-outs, token and trace a case sets do not reach the next.
  testsupport::renewServices();
  // failureTextsFollowTheLanguage switches to English midway; a failed check there would leave
  // that language behind for whatever runs next.
  m_texts.use(QStringLiteral("zh"));
  m_server.reset();
  // Has to follow renewServices(), since the address belongs to the client just created. An
  // address that is refused gives a non-empty result and stops the test before it can talk to some
  // other host.
  QVERIFY(ApiClient::instance().updateBaseUrl(m_server.baseUrl()).isEmpty());
}

void TestApiClient::replyTable_data() {
  QTest::addColumn<Json>("rule");
  QTest::addColumn<bool>("success");
  QTest::addColumn<QString>("message");
  QTest::addColumn<qint64>("code");  // -1: no code
  // How often the network-error dialog is asked for: 0 wherever the server answered, however bad
  // the answer, and 1 where the connection gave no answer.
  QTest::addColumn<int>("dialogs");

  // A cached endpoint takes only a good answer: one whose envelope reports a failure is an error with its "msg".
  QTest::newRow("code 500 inside a 200 reply") << Json{{"body", {{"code", 500}, {"msg", "x"}, {"data", nullptr}}}}
                                               << false << QStringLiteral("x") << qint64(500) << 0;
  QTest::newRow("failure without msg or data") << Json{{"body", {{"code", 500}, {"success", false}}}} << false
                                               << QStringLiteral("服务器返回错误") << qint64(500) << 0;
  QTest::newRow("success false without code")
      << Json{{"body", {{"success", false}, {"message", "busy"}, {"data", Json::array()}}}} << false
      << QStringLiteral("busy") << qint64(-1) << 0;
  // With no "code" in the body the flag alone decides, and the response carries no code either
  // (-1). There is no message key, so the built-in text is expected.
  for (const char* flag : {"false", "False", "FALSE"}) {
    QTest::addRow("success \"%s\" as text", flag) << Json{{"body", {{"success", flag}, {"data", Json::array()}}}}
                                                  << false << QStringLiteral("服务器返回错误") << qint64(-1) << 0;
  }
  // A present flag that is not true is a failure whatever its shape; true is true, the text "true" (any letter
  // case, blanks around it) or the number 1. An absent or null flag leaves the verdict to "code".
  const QList<QPair<const char*, Json>> failingFlags = {{"text \"False \"", "False "},
                                                        {"text \" false\"", " false"},
                                                        {"number 0", 0},
                                                        {"text \"0\"", "0"},
                                                        {"text \"no\"", "no"},
                                                        {"empty text", ""},
                                                        {"number 2", 2},
                                                        {"number 0.5", 0.5},
                                                        {"text \"1\"", "1"},
                                                        {"text \"yes\"", "yes"},
                                                        {"a list", Json::array()},
                                                        {"an object", Json::object()},
                                                        {"text \"true\" after a zero-width space", "\u200btrue"}};
  // Code 0 would be a success on its own, so the failure can come from the flag alone. The code is
  // still handed on: the response is an error with code 0.
  for (const auto& [name, flag] : failingFlags) {
    QTest::addRow("success as %s, code 0", name)
        << Json{{"body", {{"code", 0}, {"success", flag}, {"data", Json::array()}}}} << false
        << QStringLiteral("服务器返回错误") << qint64(0) << 0;
  }
  const QList<QPair<const char*, Json>> trueFlags = {
      {"text \"true\"", "true"}, {"text \" TRUE \"", " TRUE "}, {"text \"True\" and a tab", "True\t"},
      {"number 1", 1},           {"number 1.0", 1.0},           {"null", nullptr}};
  // These pass together with code 0. In the null row the flag has no say and the code alone makes
  // the success.
  for (const auto& [name, flag] : trueFlags) {
    QTest::addRow("success as %s, code 0", name)
        << Json{{"body", {{"success", flag}, {"code", 0}, {"data", Json::array()}}}} << true << QString() << qint64(0)
        << 0;
  }
  // A true flag does not outvote a failing code: with success 1 and code 500 the answer is an
  // error, so both have to agree.
  QTest::newRow("success 1 with code 500") << Json{{"body", {{"success", 1}, {"code", 500}, {"msg", "x"}}}} << false
                                           << QStringLiteral("x") << qint64(500) << 0;
  QTest::newRow("code 200 is a success") << Json{{"body", {{"code", 200}, {"msg", "ok"}, {"data", Json::array()}}}}
                                         << true << QString() << qint64(200) << 0;
  // Valid JSON, but the envelope must be an object. The error names the type found and carries no
  // code, although the HTTP status was 200.
  QTest::newRow("array body") << Json{{"body", Json::array({1, 2})}} << false
                              << QStringLiteral("解析响应失败: expected an object, got List") << qint64(-1) << 0;
  // The content type decides whether the body is read as JSON: a text/plain body stays a text,
  // hence "got String".
  QTest::newRow("text body") << Json{{"rawBody", "hello"}, {"contentType", "text/plain"}} << false
                             << QStringLiteral("解析响应失败: expected an object, got String") << qint64(-1) << 0;
  QTest::newRow("404 with msg and code") << Json{{"status", 404}, {"body", {{"msg", "not found"}, {"code", 404}}}}
                                         << false << QStringLiteral("not found") << qint64(404) << 0;
  // The "message" key is there but holds a number, so it is not shown; the built-in sentence with
  // the HTTP status stands in. The body has no code key, so the code is the HTTP status too.
  QTest::newRow("500 whose message is not a text") << Json{{"status", 500}, {"body", {{"message", 7}}}} << false
                                                   << QStringLiteral("服务器错误 (500)") << qint64(500) << 0;
  // The body's own errorCode wins over the HTTP status: the response carries 4001, not 400.
  QTest::newRow("400 with errorMessage and errorCode")
      << Json{{"status", 400}, {"body", {{"errorMessage", "bad input"}, {"errorCode", 4001}}}} << false
      << QStringLiteral("bad input") << qint64(4001) << 0;
  // Unlike the row with message 7, there is no message key at all, and then the HTTP reason phrase
  // is used. The code comes from the body's "status" key, 42, before the HTTP status 503.
  QTest::newRow("503 object without message keys: status text, status key")
      << Json{{"status", 503}, {"body", {{"status", 42}}}} << false << QStringLiteral("Service Unavailable")
      << qint64(42) << 0;
  // The 302 is treated as a final answer and an error; its body supplies the message and the HTTP
  // status the code.
  QTest::newRow("redirect is not followed")
      << Json{{"status", 302}, {"body", {{"msg", "moved"}}}} << false << QStringLiteral("moved") << qint64(302) << 0;
  // A page of HTML is never shown to the user: the reason phrase replaces it.
  QTest::newRow("500 with a text body") << Json{{"status", 500},
                                                {"rawBody", "<html>oops</html>"},
                                                {"contentType", "text/html"}}
                                        << false << QStringLiteral("Internal Server Error") << qint64(500) << 0;
  // The -1 keeps the rule in force for repeated requests, so a second attempt would be cut off as
  // well and could not hide the failure.
  QTest::newRow("connection closed without a reply")
      << Json{{"close", true}, {"times", -1}} << false << QStringLiteral("网络请求错误") << qint64(-1) << 1;
}

void TestApiClient::replyTable() {
  QFETCH(Json, rule);
  QFETCH(bool, success);
  QFETCH(QString, message);
  QFETCH(qint64, code);
  QFETCH(int, dialogs);

  // Registers itself as the dialog when constructed and removes itself when destroyed, so it has
  // to be alive during the call whose dialogs are counted.
  RecordingNetworkErrorHook hook;
  Json ruleJson = rule;
  // The rows describe only the answer; the path it belongs to is added here, to match modelList().
  ruleJson["path"] = "/client/models/list";
  m_server.rule(ruleJson);
  const auto response = modelList();
  if (success) {
    QCOMPARE(response.status, ApiStatus::success);
    QVERIFY(response.data);
    QCOMPARE(response.data->code, std::optional<qint64>(code));
    QVERIFY(response.data->data.isEmpty());
  } else {
    QCOMPARE(response.status, ApiStatus::error);
    QVERIFY(!response.data);
    QCOMPARE(response.message.value_or(QString()), message);
    // The table's -1 stands for an absent code, which differs from code 0: that one is expected as
    // a real value.
    QCOMPARE(response.code, code < 0 ? std::nullopt : std::optional<qint64>(code));
  }
  QCOMPARE(hook.calls, dialogs);
}

void TestApiClient::refusedConnection() {
  // The port of a server that has just been killed is known to be free of a listener, so
  // connecting to it is refused at once. The inner block exists for its closing brace, where the
  // destructor ends that process; the port is copied out before.
  quint16 closedPort = 0;
  {
    FakeServerProcess other;
    QVERIFY(other.isRunning());
    closedPort = other.port();
  }
  ApiClient::instance().updateBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
  RecordingNetworkErrorHook hook;

  // A refusal is a failure of the network, not an answer: it has its own message, no code, and
  // opens the dialog once.
  const auto list = modelList();
  QCOMPARE(list.status, ApiStatus::error);
  QCOMPARE(list.message, std::optional<QString>(QStringLiteral("网络连接错误")));
  QVERIFY(!list.code);
  QCOMPARE(hook.calls, 1);
  QCOMPARE(hook.reachable, std::optional<bool>(false));  // the dialog's checker finds the server down

  const auto login =
      testsupport::await(UserApiService::instance().loginWithPassword(QStringLiteral("a"), QStringLiteral("b")));
  QCOMPARE(login.message, std::optional<QString>(QStringLiteral("网络连接错误")));
  QCOMPARE(hook.calls, 1);  // "/user/login" never opens the dialog
}

void TestApiClient::connectTimeout() {
  // The server replies 0 when it has no such port to offer, and the check stops the test there,
  // before the address is built from it.
  const quint16 stalled = m_server.stallPort();
  QVERIFY(stalled != 0);
  ApiClient::instance().updateBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(stalled));
  ApiClient::instance().updateConnectTimeout(300);
  RecordingNetworkErrorHook hook;
  // The connect time-out ends the request (a host that never answers would otherwise hold it far longer).
  const auto response = modelList();
  QCOMPARE(response.message, std::optional<QString>(QStringLiteral("连接超时")));
  QVERIFY(!response.code);
  QCOMPARE(hook.calls, 1);
  // The checker looks at the same stalled address and reports it as unreachable too; it does not
  // wait for an answer without end.
  QCOMPARE(hook.reachable, std::optional<bool>(false));
}

void TestApiClient::receiveTimeout() {
  m_server.rule(Json{{"path", "/client/models/list"}, {"stall", true}});
  // The connection is accepted and the request read, but no answer follows, so only the receive
  // time-out can end the call. It is shortened to 300 ms to keep the test quick.
  ApiClient::instance().updateReceiveTimeout(300);
  RecordingNetworkErrorHook hook;
  const auto response = modelList();
  QCOMPARE(response.message, std::optional<QString>(QStringLiteral("接收超时")));
  QVERIFY(!response.code);
  QCOMPARE(hook.calls, 0);  // a receive time-out is no network failure
  // The time-out does not cause a second attempt. The rule's own control request is not counted,
  // so 1 is the model list call alone.
  QCOMPARE(m_server.requests().size(), size_t(1));
}

void TestApiClient::drippingAnswerEndsAtTheCallDeadline() {
  // One blank every 50 ms, for ever: the receive time-out never runs out, the call's deadline does.
  m_server.rule(Json{{"path", "/client/user/login"}, {"dripMs", 50}});
  ApiClient::instance().updateConnectTimeout(300);
  ApiClient::instance().updateReceiveTimeout(300);
  // Shortens the wait for the deadline. The scale is global to the program, so it covers nothing
  // but this one call and is put back before the checks, which may leave the function early.
  clock_source::setTimeScale(0.01);
  // Connect and receive time-outs of 300 ms each give a deadline of 1800 ms for the whole call,
  // however many small pieces the answer arrives in.
  const int deadline = ApiClient::callDeadlineMs(300, 300);
  RecordingNetworkErrorHook hook;
  const auto login = testsupport::await(UserApiService::instance().loginWithPassword("tech01", kTech01Digest));
  clock_source::setTimeScale(1.0);
  QCOMPARE(deadline, 1800);
  QCOMPARE(login.status, ApiStatus::error);
  QCOMPARE(login.message, std::optional<QString>(QStringLiteral("接收超时")));
  QCOMPARE(hook.calls, 0);
  QCOMPARE(modelList().status, ApiStatus::success);  // the client goes on
}

void TestApiClient::serverCheckPort_data() {
  QTest::addColumn<QString>("baseUrl");
  QTest::addColumn<QString>("host");
  QTest::addColumn<int>("port");
  QTest::newRow("https without a port") << "https://config.example.com"
                                        << "config.example.com" << 443;
  QTest::newRow("http without a port") << "http://config.example.com/base"
                                       << "config.example.com" << 80;
  QTest::newRow("own port") << "https://10.1.2.3:8443"
                            << "10.1.2.3" << 8443;
  // A text that is not a URL gives an empty host and port 0, which a caller can tell from a real
  // endpoint.
  QTest::newRow("not a URL") << "config example"
                             << "" << 0;
}

void TestApiClient::serverCheckPort() {
  QFETCH(QString, baseUrl);
  QFETCH(QString, host);
  QFETCH(int, port);
  const auto endpoint = server_reachability::endpointOf(baseUrl);
  QCOMPARE(endpoint.host, host);
  // The port is widened to int because QCOMPARE needs both sides to have the same type.
  QCOMPARE(int(endpoint.port), port);
}

void TestApiClient::serverCheckConnects() {
  QVERIFY(testsupport::await(server_reachability::checkServerReachable(ApiConfig::instance())));
  QVERIFY(m_server.requests().empty());  // a bare connection, no request
}

void TestApiClient::serverCheckGivesUpAtConnectTimeout() {
  // A host that never answers the connect: the check ends at the configured time-out, not the system's.
  const quint16 stalled = m_server.stallPort();
  QVERIFY(stalled != 0);
  ApiClient::instance().updateBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(stalled));
  ApiClient::instance().updateConnectTimeout(400);
  QElapsedTimer timer;
  timer.start();
  // The system's own connect time-out is minutes: only the configured one ends the check within the suite's.
  QVERIFY(!testsupport::await(server_reachability::checkServerReachable(ApiConfig::instance())));
  // The bound is 50 ms below the configured 400 so that a timer firing slightly early does not
  // fail the test. A check that gave up at once, without waiting, would still be caught.
  QVERIFY2(timer.elapsed() >= 350, "it waits for the time-out");
}

void TestApiClient::joinUrl_data() {
  QTest::addColumn<QString>("base");
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("url");
  QTest::newRow("plain") << "http://h:1/client"
                         << "/models/list"
                         << "http://h:1/client/models/list";
  // Repeated slashes shrink to one, except the pair after the scheme, which has to stay.
  QTest::newRow("doubled slash") << "https://h//client"
                                 << "/models/12"
                                 << "https://h/client/models/12";
  // A slash ending the base and one starting the path must not add up to two.
  QTest::newRow("no prefix, slash at both ends") << "http://h/"
                                                 << "/lang/queryLang"
                                                 << "http://h/lang/queryLang";
}

void TestApiClient::joinUrl() {
  QFETCH(QString, base);
  QFETCH(QString, path);
  QFETCH(QString, url);
  QCOMPARE(ApiClient::joinUrl(base, path), url);
}

void TestApiClient::traceMasksSecrets() {
  ApiClient::instance().updateLoggingEnabled(true);
  // Gives the request a secret in its header. Together with the password digest in the request
  // body and the token in the login answer there are three, each logged from a different place.
  ApiClient::instance().setToken(QStringLiteral("live-token-77"));
  testsupport::DiagCapture capture;
  const auto login =
      testsupport::await(UserApiService::instance().loginWithPassword(QStringLiteral("tech01"), kTech01Digest));
  QCOMPARE(login.status, ApiStatus::success);
  // Masking changes what is logged and not what is handed on: the caller still receives the real
  // token.
  QCOMPARE(login.data->token, std::optional<QString>(QStringLiteral("fake-token-tech01-5c2e")));

  QVERIFY(capture.contains(QStringLiteral("[request] POST http://127.0.0.1")));
  QVERIFY(capture.contains(QStringLiteral("[request body] {\"account\":\"tech01\",\"password\":\"***\"")));
  // The spelling of a header name is not significant in HTTP, so either one is accepted.
  QVERIFY(capture.contains(QStringLiteral("\"authorization\":\"***\"")) ||
          capture.contains(QStringLiteral("\"Authorization\":\"***\"")));
  QVERIFY(capture.contains(QStringLiteral("[response body]")));
  // Searches the whole capture, not just the trace entries, since another message logged during
  // the login could name a secret as well.
  for (const QString& line : capture.lines()) {
    QVERIFY2(!line.contains(kTech01Digest), qPrintable(line));
    QVERIFY2(!line.contains(QStringLiteral("fake-token-tech01-5c2e")), qPrintable(line));
    QVERIFY2(!line.contains(QStringLiteral("live-token-77")), qPrintable(line));
  }
}

// Addresses inside a traced answer (a record's image, a driver package) are named without their user part,
// whatever the password holds.
void TestApiClient::traceShowsAddressesWithoutTheirUserPart() {
  ApiClient::instance().updateLoggingEnabled(true);
  // Characters that could end the user part too early: a blank, a quote, a double quote, a
  // backslash and a second "@". The double quote and the backslash are also escaped in JSON, so in
  // the body the former reads \" and must not pass for the end of the text.
  const QStringList passwords{"Sv g9", "Im'g9", "Im\"g9", "Bs\\9q", "a@b c"};
  // User parts that a log line cannot cut by itself, and an address relative to the scheme.
  const QStringList users{"LUs17 Zq17Yw17", "i'mg:Qxz9", "img:42'9"};
  Json rows = Json::array();
  // The id is taken before the row is added, so the ids run from 1. Both an image and a driver
  // address go into each row, one as a plain value and one inside a list.
  const auto addRow = [&rows](const QString& image, const QString& driver) {
    rows.push_back(Json{{"id", rows.size() + 1},
                        {"deviceTypeId", Json::array({1})},
                        {"imageUrl", image.toStdString()},
                        {"drivers", Json::array({driver.toStdString()})}});
  };
  for (const QString& password : passwords) {
    addRow("http://img:" + password + "@127.0.0.1/a.svg", "http://drv:" + password + "@127.0.0.1/d.zip");
  }
  for (const QString& user : users)
    addRow("http://" + user + "@127.0.0.1/a.svg", "http://" + user + "@127.0.0.1/d.zip");
  addRow("//Us20:Zq20Yw20@127.0.0.1/a.svg", "//Us20:Zq20Yw20@127.0.0.1/d.zip");
  m_server.rule(Json{{"path", "/client/models/list"}, {"body", Json{{"code", 0}, {"msg", "ok"}, {"data", rows}}}});
  testsupport::DiagCapture capture;
  QCOMPARE(modelList().status, ApiStatus::success);
  // The trace is cut after 4096 characters. A masked row is about 100 characters long, so the nine
  // rows fit; a much longer list would push the last ones out of the counts below.
  const int body = capture.indexOf(QStringLiteral("[response body] "));
  QVERIFY(body >= 0);
  const QString line = capture.lines().at(body);
  const QString image = QStringLiteral("\"imageUrl\":\"http://127.0.0.1/a.svg\"");
  const QString drivers = QStringLiteral("[\"http://127.0.0.1/d.zip\"]");
  // Exact counts, because a mere contains() would pass with one masked row and others left as they
  // were. Five passwords and three users make 8 addresses; the one without a scheme does not match
  // this pattern.
  QCOMPARE(line.count(image), passwords.size() + users.size());
  QCOMPARE(line.count(drivers), passwords.size() + users.size());
  QCOMPARE(line.count(QStringLiteral("\"imageUrl\":\"//127.0.0.1/a.svg\"")), 1);
  QVERIFY2(!line.contains(QStringLiteral("@127.0.0.1")), qPrintable(line));
}

// A server's text (a failure's body, its message) reaches the log without the user part of an address it names,
// whatever that holds, and on the line of its entry: a line break in it cannot forge an entry.
void TestApiClient::serverTextsInTheLogHoldNoUserPartAndNoLineBreak() {
  ApiClient::instance().updateLoggingEnabled(true);
  // Starts with a line break followed by something shaped like a log entry, so if it were written
  // raw it would look like a genuine line of its own.
  const std::string forged = "\n[2026-03-10T12:00:00.124] Login successful";
  // The password holds a blank. The checks below look for 292929, its second half, because a cut
  // at the blank would leave just that part behind.
  const std::string secret = "see http://MUs18:181818 292929@127.0.0.1/help";
  for (const Json& rule :
       {Json{{"status", 502}, {"rawBody", secret + forged}, {"contentType", "text/plain"}},
        Json{{"body", {{"code", 500}, {"msg", secret + forged}}}},
        Json{{"status", 500}, {"body", {{"code", 500}, {"message", "//Us20:Zq20Yw20@127.0.0.1" + forged}}}}}) {
    // Drops the previous round's rule, which is for the same path, so that the next answer is the
    // one under test.
    m_server.reset();
    Json ruleJson = rule;
    ruleJson["path"] = "/client/models/list";
    m_server.rule(ruleJson);
    testsupport::DiagCapture capture;
    QCOMPARE(modelList().status, ApiStatus::error);
    const QString log = capture.lines().join(QLatin1Char('\n'));
    QVERIFY2(capture.contains(QStringLiteral("[response body] ")), qPrintable(log));
    // The break must appear as the two characters backslash and n. In the JSON answers it already
    // travels in that form; in the plain-text answer it arrives as a real line break and has to be
    // escaped for the log.
    QVERIFY2(capture.contains(QStringLiteral("\\n[2026-03-10T12:00:00.124] Login successful")), qPrintable(log));
    for (const QString& line : capture.lines()) {
      QVERIFY2(!line.contains(QStringLiteral("MUs18")) && !line.contains(QStringLiteral("292929")) &&
                   !line.contains(QStringLiteral("Zq20")) && !line.contains(QLatin1Char('\n')),
               qPrintable(line));
    }
  }
}

void TestApiClient::traceOff() {
  // Both states of the switch are set explicitly in the trace tests, so none of them depends on
  // the default.
  ApiClient::instance().updateLoggingEnabled(false);
  testsupport::DiagCapture capture;
  QCOMPARE(modelList().status, ApiStatus::success);
  QVERIFY(!capture.contains(QStringLiteral("[request]")));
  ApiClient::instance().updateLoggingEnabled(true);
}

void TestApiClient::credentialsOfTheServerAddressStayOutOfTheLog_data() {
  // The user part of the server's address, whatever it holds; the texts that must never reach the log; whether the
  // requests reach the server (they are traced either way).
  QTest::addColumn<QString>("userInfo");
  // The parts of a password are listed one by one, since a masking that stops at the special
  // character would let through only the piece after it: for "S3cr#etPw" that is "etPw".
  QTest::addColumn<QStringList>("secrets");
  QTest::addColumn<bool>("reaches");
  QTest::newRow("plain") << "fleet-admin:s3cret-pw" << QStringList{"fleet-admin", "s3cret-pw"} << true;
  // A "#", "?" or "/" ends the host for the request itself, which then looks the user name up as its host; the
  // network error names that host, never the password.
  QTest::newRow("password holding a #") << "fleet-admin:S3cr#etPw" << QStringList{"S3cr", "etPw"} << false;
  QTest::newRow("password holding a blank")
      << "fleet-admin:S3cr etPw" << QStringList{"fleet-admin", "S3cr", "etPw"} << true;
  QTest::newRow("password holding a ?") << "fleet-admin:S3cr?etPw" << QStringList{"S3cr", "etPw"} << false;
  QTest::newRow("password holding an @") << "fleet-admin:S3cr@etPw" << QStringList{"fleet-admin", "S3cr", "etPw"}
                                         << false;
  QTest::newRow("password holding a /") << "fleet-admin:S3cr/etPw" << QStringList{"S3cr", "etPw"} << false;
  QTest::newRow("password holding a quote")
      << "fleet-admin:S3cr'etPw" << QStringList{"fleet-admin", "S3cr", "etPw"} << true;
  QTest::newRow("password holding a double quote")
      << "fleet-admin:S3cr\"etPw" << QStringList{"fleet-admin", "S3cr", "etPw"} << true;
  QTest::newRow("password holding a backslash")
      << "fleet-admin:Bs\\9qPw" << QStringList{"fleet-admin", "Bs", "9qPw"} << true;
  QTest::newRow("all of them") << "fleet admin:S3x#cq rZ?eW/tK@PwQ"
                               << QStringList{"fleet", "S3x", "cq", "rZ", "eW/tK", "PwQ"} << false;
}

void TestApiClient::credentialsOfTheServerAddressStayOutOfTheLog() {
  QFETCH(QString, userInfo);
  QFETCH(QStringList, secrets);
  QFETCH(bool, reaches);
  const QString host = QStringLiteral("127.0.0.1:%1").arg(m_server.port());
  const QString address = QStringLiteral("http://") + userInfo + QLatin1Char('@') + host;
  // Starts before the address is applied, so that the lines logged on taking over the
  // configuration are searched as well as those of the requests.
  testsupport::DiagCapture capture;
  ApiClientConfig config;
  config.baseUrl = address;
  config.enableLogging = true;
  config.connectTimeout = 3000;  // a host name looked up in vain ends soon
  // Such an address has to be accepted even in the rows where it later reaches no host: the
  // configuration does not refuse it.
  QVERIFY(ApiClient::instance().applyNewConfig(config).isEmpty());
  const auto first = modelList();
  // The first call used the normal answer; this one produces an HTTP error, so that the lines
  // written for a failure are also searched.
  m_server.rule(
      Json{{"path", "/client/models/list"}, {"status", 404}, {"rawBody", "gone"}, {"contentType", "text/plain"}});
  const auto second = modelList();
  // The trailing slash makes the text differ from the address applied above while meaning the same
  // place. It is not kept: the base address checked at the end has a single slash before "client".
  QVERIFY(ApiClient::instance().updateBaseUrl(address + QLatin1Char('/')).isEmpty());

  QCOMPARE(first.status, reaches ? ApiStatus::success : ApiStatus::error);
  QCOMPARE(second.status, ApiStatus::error);
  // Only a server that was reached can supply the 404. In the other rows the call fails earlier,
  // on the network.
  if (reaches) QCOMPARE(second.code, std::optional<qint64>(404));
  const QString request = QStringLiteral("[request] POST http://");
  // A base address that is no URL as it stands is sent to no host, and names none.
  QVERIFY2(capture.contains(reaches ? request + host + QStringLiteral("/client/models/list")
                                    : QStringLiteral("[request] POST ")),
           qPrintable(capture.lines().join('\n')));
  QVERIFY(capture.contains(QStringLiteral("ApiConfig: baseUrl updated to http://") + host));
  // ApiConfig logs the address as configured, the client logs it with the "/client" prefix it
  // adds. Both entries name the host without the user part.
  QVERIFY(capture.contains(QStringLiteral("ApiClient: base address http://%1/client").arg(host)));
  QVERIFY(capture.contains(QStringLiteral("ApiClient: baseUrl updated to http://%1/client").arg(host)));
  QVERIFY(capture.contains(QStringLiteral("API Error: ")));
  for (const QString& line : capture.lines()) {
    for (const QString& secret : secrets) QVERIFY2(!line.contains(secret), qPrintable(secret + " in: " + line));
  }
  QCOMPARE(ApiClient::instance().baseAddress(), address + QStringLiteral("/client"));  // what is sent keeps them
}

void TestApiClient::hostileAnswersAreRefused_data() {
  // Answers beyond the JSON reader's limits end the call with an error (no crash, no freeze, no dialog), with the
  // trace on as well (it masks and writes the body).
  QTest::addColumn<Json>("rule");
  QTest::addColumn<bool>("trace");
  QTest::addColumn<QString>("message");
  // Far beyond the limit of 128 levels, and deep enough to exhaust the stack of a reader or a
  // masking routine that calls itself for each level. The lists travel as a text and a repeat
  // count, so the rule itself stays small.
  const int levels = 200000;
  const Json deepFirst = Json::array({Json::array({"{\"code\":0,\"data\":", 1}), Json::array({"[", levels}),
                                      Json::array({"]", levels}), Json::array({",\"msg\":\"x\"}", 1})});
  const Json deepLast = Json::array({Json::array({"{\"code\":0,\"msg\":\"x\",\"data\":", 1}),
                                     Json::array({"[", levels}), Json::array({"]", levels}), Json::array({"}", 1})});
  const Json huge = Json::array(
      {Json::array({"{\"code\":0,\"msg\":\"", 1}), Json::array({"x", 17000000}), Json::array({"\",\"data\":[]}", 1})});
  const QString deep = QStringLiteral("解析响应失败: JSON nested deeper than 128 levels");
  const QString tooLarge = QStringLiteral("响应数据过大");
  QTest::newRow("200,000 nested lists, then another key") << Json{{"bodyParts", deepFirst}} << false << deep;
  QTest::newRow("a deep value in the last key, traced") << Json{{"bodyParts", deepLast}} << true << deep;
  // Status 500 does not soften the limit: the reader's refusal is the message, and the HTTP status
  // is not handed on as the code.
  QTest::newRow("a deep error answer") << Json{{"status", 500}, {"bodyParts", deepLast}} << false << deep;
  // The same body as a text is not parsed at all, so its depth does not matter and the complaint
  // is about the type.
  QTest::newRow("a deep text answer, traced") << Json{{"bodyParts", deepLast}, {"contentType", "text/plain"}} << true
                                              << QStringLiteral("解析响应失败: expected an object, got String");
  // The limit applies to the number of keys, here 15 times the 20000 allowed.
  QTest::newRow("300,000 keys") << Json{{"rawBody", testsupport::wideJson(300000).toStdString()}} << false
                                << QStringLiteral("解析响应失败: JSON object with more than 20000 keys");
  // The last record stands apart because it has no comma after it, which makes 200,001. At 9 bytes
  // a record the body is about 1.8 MB, so it is the number of records that is too large and not
  // the size.
  const Json manyRecords = Json::array({Json::array({"{\"code\":0,\"data\":[", 1}),
                                        Json::array({"{\"id\":1},", 200000}), Json::array({"{\"id\":1}]}", 1})});
  QTest::newRow("200,001 records") << Json{{"bodyParts", manyRecords}} << false << tooLarge;
  // Values are counted before a tree is built: 16 MB of them would take hundreds of MB once built.
  const auto manyValues = [](const char* element, int count) {
    // Gives count + 1 elements, the last without a comma. A "0," takes 2 bytes, so 8,000,000 of
    // them make 16 MB; a million empty texts at 3 bytes each make only 3 MB and are refused all
    // the same.
    return Json::array({Json::array({"{\"code\":0,\"msg\":\"x\",\"data\":[", 1}),
                        Json::array({std::string(element) + ",", count}),
                        Json::array({std::string(element) + "]}", 1})});
  };
  QTest::newRow("16 MB of zeros") << Json{{"bodyParts", manyValues("0", 8000000)}} << false << tooLarge;
  QTest::newRow("a million empty texts, traced")
      << Json{{"bodyParts", manyValues("\"\"", 1000000)}} << true << tooLarge;
  QTest::newRow("16 MB of empty lists, an error page")
      << Json{{"status", 500}, {"bodyParts", manyValues("[]", 5000000)}} << false << tooLarge;
  QTest::newRow("17 MB") << Json{{"bodyParts", huge}} << false << tooLarge;
  QTest::newRow("17 MB, traced") << Json{{"bodyParts", huge}} << true << tooLarge;
  // Unlike the nesting limit, the size limit also holds for a body that would not be parsed as
  // JSON.
  QTest::newRow("17 MB of an error page")
      << Json{{"status", 500}, {"bodyParts", huge}, {"contentType", "text/html"}} << false << tooLarge;
}

void TestApiClient::hostileAnswersAreRefused() {
  QFETCH(Json, rule);
  QFETCH(bool, trace);
  QFETCH(QString, message);
  ApiClient::instance().updateLoggingEnabled(trace);
  RecordingNetworkErrorHook hook;
  Json ruleJson = rule;
  ruleJson["path"] = "/client/models/list";
  m_server.rule(ruleJson);
  testsupport::DiagCapture capture;
  const auto response = modelList();
  // Put back before the checks, because the call at the end is to run under the same setting in
  // each row.
  ApiClient::instance().updateLoggingEnabled(true);
  QCOMPARE(response.status, ApiStatus::error);
  QCOMPARE(response.message.value_or(QString()), message);
  // The refusal comes from the client and not from the server, so there is no code, even where the
  // body said 0 or the status was 500.
  QVERIFY(!response.code);
  QCOMPARE(hook.calls, 0);
  // This entry is written with the trace off as well: an error is logged whatever the switch says.
  QVERIFY(capture.contains(QStringLiteral("API request error: ")));
  // A traced body is cut at 4096 characters, and 5000 leaves room for the prefix and the note on
  // its length. A line that carried the 17 MB would fail here.
  for (const QString& line : capture.lines()) QVERIFY2(line.size() < 5000, qPrintable(line.left(200)));
  QCOMPARE(modelList().status, ApiStatus::success);  // the client goes on
}

void TestApiClient::traceWritesTheStartOfALargeBody() {
  // A 200 KB answer: the trace writes its first 4096 characters, masked, and its whole length.
  ApiClient::instance().updateLoggingEnabled(true);
  // The token stands at the very start, inside the part that gets written, so the mask is put to
  // the test and the cut cannot hide the token by chance.
  const Json parts = Json::array({Json::array({"{\"code\":0,\"token\":\"secret-token-1\",\"msg\":\"", 1}),
                                  Json::array({"y", 200000}), Json::array({"\",\"data\":[]}", 1})});
  m_server.rule(Json{{"path", "/client/models/list"}, {"bodyParts", parts}});
  testsupport::DiagCapture capture;
  QCOMPARE(modelList().status, ApiStatus::success);
  const int at = capture.indexOf(QStringLiteral("[response body] "));
  QVERIFY(at >= 0);
  const QString line = capture.lines().at(at);
  const QString start = QStringLiteral(R"([response body] {"code":0,"token":"***","msg":"yyy)");
  QVERIFY2(line.startsWith(start), qPrintable(line.left(200)));
  // 54 is the length of the two outer parts: 42 bytes up to the opening quote of "msg" and 12 from
  // its closing quote. The total is that of the body received, 200054, before masking.
  const QString end = QStringLiteral(" ... (%1 bytes in all)").arg(200000 + 54);
  QVERIFY2(line.endsWith(end), qPrintable(line.right(200)));
  // The 4096 characters are those of the masked text. Cutting first and masking afterwards would
  // give 4085, since the 14 characters of the token shrink to 3. The whole line comes to 16 + 4096
  // + 26 = 4138.
  QCOMPARE(line.size(), QStringLiteral("[response body] ").size() + 4096 + end.size());
  for (const QString& each : capture.lines()) {
    QVERIFY2(!each.contains(QStringLiteral("secret-token-1")), qPrintable(each));
  }
}

void TestApiClient::slowAnswerWithoutBodyIsNoConnectTimeout_data() {
  // The connection stands at once; the answer comes after the connect time-out: the wait for it is the receive
  // time-out's ("接收超时", no dialog), never "连接超时".
  QTest::addColumn<QString>("operation");
  QTest::addColumn<QString>("path");
  QTest::addColumn<int>("delayMs");
  QTest::addColumn<QString>("message");  // empty: success
  const QString late;
  QTest::newRow("getModel") << "getModel"
                            << "/client/models/12" << 600 << late;
  QTest::newRow("getModelStatusList") << "getModelStatusList"
                                      << "/client/status/list/QS600" << 600 << late;
  QTest::newRow("getAllInstructionTypes") << "getAllInstructionTypes"
                                          << "/client/instruction/type/listAll" << 600 << late;
  QTest::newRow("getCloudCapacity") << "getCloudCapacity"
                                    << "/client/file/capacity" << 600 << late;
  QTest::newRow("queryLanguageSupportList") << "queryLanguageSupportList"
                                            << "/client/lang/queryLang" << 600 << late;
  QTest::newRow("getInstructionDetail") << "getInstructionDetail"
                                        << "/client/instruction/detail/QS600" << 600 << late;
  QTest::newRow("getInstructionDetailFromTypeId") << "getInstructionDetailFromTypeId"
                                                  << "/client/instruction/detail/QS600" << 600 << late;
  // The same delay on a call that sends a body, to show that the two kinds of request do not
  // differ in how the wait is timed.
  QTest::newRow("with a body, for comparison") << "getModelList"
                                               << "/client/models/list" << 600 << late;
  QTest::newRow("later than the receive time-out") << "getModel"
                                                   << "/client/models/12" << 2500 << QStringLiteral("接收超时");
  QTest::newRow("later than the receive time-out, with a body")
      << "getModelList"
      << "/client/models/list" << 2500 << QStringLiteral("接收超时");
}

void TestApiClient::slowAnswerWithoutBodyIsNoConnectTimeout() {
  QFETCH(QString, operation);
  QFETCH(QString, path);
  QFETCH(int, delayMs);
  QFETCH(QString, message);
  ApiClient::instance().setToken(kToken);
  // The values must keep their order: 250 for the connection, 600 for the late answer, 1500 to
  // receive, 2500 for the answer that is too late. An answer after 600 ms would fail if the
  // connect time-out still ran, and passes under the receive time-out.
  ApiClient::instance().updateConnectTimeout(250);
  ApiClient::instance().updateReceiveTimeout(1500);
  RecordingNetworkErrorHook hook;
  m_server.rule(Json{{"path", path.toStdString()}, {"delayMs", delayMs}});
  // The model code matches the paths in the table; operations without an argument ignore it.
  const Outcome outcome = call(operation, QStringLiteral("QS600"));
  ApiClient::instance().setToken(QString());
  QCOMPARE(outcome.message, message);
  QCOMPARE(outcome.status, message.isEmpty() ? ApiStatus::success : ApiStatus::error);
  QCOMPARE(hook.calls, 0);
}

void TestApiClient::dotSegmentsAreRefusedBeforeSending_data() {
  QTest::addColumn<QString>("operation");
  QTest::addColumn<QString>("modelCode");
  // These three put the model code into the path. An empty code would leave out the segment, "."
  // and ".." would be resolved away, and the request would arrive at another endpoint.
  for (const char* operation : {"getModelStatusList", "getInstructionDetail", "getInstructionDetailFromTypeId"}) {
    QTest::addRow("%s, empty", operation) << operation << "";
    QTest::addRow("%s, .", operation) << operation << ".";
    QTest::addRow("%s, ..", operation) << operation << "..";
  }
}

void TestApiClient::dotSegmentsAreRefusedBeforeSending() {
  QFETCH(QString, operation);
  QFETCH(QString, modelCode);
  RecordingNetworkErrorHook hook;
  const Outcome outcome = call(operation, modelCode);
  QCOMPARE(outcome.status, ApiStatus::error);
  QCOMPARE(outcome.message, QStringLiteral("Invalid path segment: \"%1\"").arg(modelCode));
  // Must come before the next call, which does reach the server. An error alone would not prove
  // that nothing was sent.
  QVERIFY(m_server.requests().empty());
  QCOMPARE(hook.calls, 0);
  // A code that only looks like one stays a segment of its own.
  QCOMPARE(call(operation, QStringLiteral("%2E")).status, ApiStatus::success);
  // The percent sign is itself encoded as %25, so "%2E" travels as "%252E" and is decoded once to
  // the literal code, not to a dot.
  QCOMPARE(m_server.lastRequest().value("path", ""),
           std::string(operation == "getModelStatusList" ? "/client/status/list/%252E"
                                                         : "/client/instruction/detail/%252E"));
}

void TestApiClient::postIsSentOnceWhenTheConnectionDrops_data() {
  // The server closes the kept-alive connection once without answering: the call fails as a network failure
  // and the server has seen it exactly once.
  QTest::addColumn<QString>("operation");
  QTest::addColumn<QString>("path");
  QTest::newRow("addOrUpdate") << "addOrUpdateInstruction"
                               << "/client/shortcuts/addOrUpdate";
  QTest::newRow("delete") << "deleteInstructions"
                          << "/client/shortcuts/delete";
  QTest::newRow("upload") << "uploadConfigFile"
                          << "/client/file/upload";
  QTest::newRow("without a body") << "getModel"
                                  << "/client/models/12";
}

void TestApiClient::postIsSentOnceWhenTheConnectionDrops() {
  QFETCH(QString, operation);
  QFETCH(QString, path);
  ApiClient::instance().setToken(kToken);
  // An HTTP library may quietly repeat a request when a reused connection turns out to be closed.
  // This call leaves such a connection behind; on a fresh one the case would not arise.
  QCOMPARE(modelList().status, ApiStatus::success);  // the connection is kept alive
  // One time only: a repeated request would get a normal answer and the call would succeed, so the
  // expected error already shows a resend. The count at the end confirms it.
  m_server.rule(Json{{"path", path.toStdString()}, {"close", true}, {"times", 1}});
  RecordingNetworkErrorHook hook;
  // The dialog's checker would only add connections of its own; here it is enough that the dialog
  // was asked for.
  hook.runChecker = false;
  const Outcome outcome = call(operation);
  ApiClient::instance().setToken(QString());
  QCOMPARE(outcome.status, ApiStatus::error);
  QCOMPARE(outcome.message, QStringLiteral("网络请求错误"));
  QCOMPARE(hook.calls, 1);
  QCOMPARE(requestsTo(m_server, path.toStdString()), 1);
}

void TestApiClient::exceptionsNeverCrossTheServiceCall() {
  RecordingNetworkErrorHook hook;
  ThrowingService service;
  // The first round throws before a task exists, the second after the coroutine was resumed; both
  // have to end as an ordinary error response.
  for (bool afterSuspension : {false, true}) {
    ApiResponse<ModelResponse> response;
    // An exception that gets through is turned into a failure of this test that shows its text.
    try {
      response = testsupport::await(service.call(afterSuspension));
    } catch (const std::exception& e) {
      QFAIL(e.what());
    }
    QCOMPARE(response.status, ApiStatus::error);
    // Only the beginning is compared, because the rest depends on the exception and differs
    // between the rounds.
    QVERIFY(response.message->startsWith(QStringLiteral("Unexpected failure: ")));
  }
  // A programming error is not a network failure, so the user is not asked to check the
  // connection.
  QCOMPARE(hook.calls, 0);
}

void TestApiClient::authorizationHeader() {
  // Runs last: nothing clears a token once set.
  ApiClient::instance().setToken(QString());
  QCOMPARE(modelList().status, ApiStatus::success);
  Json headers = m_server.lastRequest()["headers"];
  // With no token the header is left out altogether, not sent with an empty value. The server
  // reports header names in lower case.
  QVERIFY(!headers.contains("authorization"));
  QCOMPARE(headers.value("content-type", ""), std::string("application/json"));
  QCOMPARE(headers.value("accept", ""), std::string("application/json"));

  // The token is sent as it is: the header holds nothing but the token, with no scheme word such
  // as "Bearer" in front.
  ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
  QCOMPARE(modelList().status, ApiStatus::success);
  headers = m_server.lastRequest()["headers"];
  QCOMPARE(headers.value("authorization", ""), std::string("fake-token-tech01-5c2e"));
}

// What a failed call hands on is read by a person: a sentence of the chosen language, never the client's own
// wording, type names or codes.
void TestApiClient::failureTextsFollowTheLanguage_data() {
  QTest::addColumn<Json>("rule");  // empty: the server refuses connections
  QTest::addColumn<QString>("english");
  QTest::addColumn<QString>("chinese");
  QTest::newRow("refused connection") << Json() << "Network connection error"
                                      << "网络连接错误";
  QTest::newRow("connection closed") << Json{{"close", true}} << "Network request failed"
                                     << "网络请求错误";
  QTest::newRow("receive time-out") << Json{{"stall", true}} << "The server's reply took too long"
                                    << "接收超时";
  // Reaches the built-in sentence, because a "message" that is a number is not used. The status is
  // filled in by both languages.
  QTest::newRow("error without a readable message")
      << Json{{"status", 500}, {"body", {{"message", 7}}}} << "Server error (500)"
      << "服务器错误 (500)";
  // Just the sentence before the colon is translated; the reader's detail after it is the same in
  // both languages.
  QTest::newRow("list body") << Json{{"body", Json::array({1, 2})}}
                             << "The server's reply could not be read: expected an object, got List"
                             << "解析响应失败: expected an object, got List";
}

void TestApiClient::failureTextsFollowTheLanguage() {
  QFETCH(Json, rule);
  QFETCH(QString, english);
  QFETCH(QString, chinese);
  RecordingNetworkErrorHook hook;
  // The answer of the checker does not matter here, and in the refused row it would only try the
  // closed port again.
  hook.runChecker = false;
  // A null rule marks the row without a server: its address is that of a process already ended,
  // and init() sets the normal one again for the next row.
  if (rule.is_null()) {
    quint16 closedPort = 0;
    {
      FakeServerProcess other;
      QVERIFY(other.isRunning());
      closedPort = other.port();
    }
    ApiClient::instance().updateBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
  } else {
    Json ruleJson = rule;
    ruleJson["path"] = "/client/models/list";
    ruleJson["times"] = -1;  // one answer for each language
    m_server.rule(ruleJson);
    // Matters for the stalled row, which waits out the time-out once for each language.
    ApiClient::instance().updateReceiveTimeout(300);
  }
  for (const auto& [code, expected] :
       {std::pair{QStringLiteral("en"), english}, std::pair{QStringLiteral("zh"), chinese}}) {
    // Switched between two calls of the same client, so the sentence has to be chosen when the
    // call fails and not when the client is created.
    m_texts.use(code);
    QCOMPARE(modelList().message, std::optional<QString>(expected));
  }
}

// The generated .moc file is included after it because the class with Q_OBJECT is defined in this
// source file and not in a header.
KORVANE_TEST_MAIN(TestApiClient)
#include "test_api_client.moc"
