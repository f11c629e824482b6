/*
 * Drives the API service singletons against a fake HTTP server and checks both ends of an
 * exchange: the request as the server recorded it and the reply as the service decoded it. The
 * server's address goes into the shared ApiClient once, before the tests run, and the services
 * then send their requests there. A test awaits a call, takes its request out of the record, which
 * also empties the record for the next call, and looks at the decoded result. Where the server's
 * normal answer is not enough, a rule sets the reply body for a path before the call.
 */
#include <qcoro/qcorotask.h>
#include <QFile>

#include "core/api/api_client.h"
#include "core/api/device_model_api_service.h"
#include "core/api/device_model_list_api_service.h"
#include "core/api/instruction_api_service.h"
#include "core/api/instruction_detail_api_service.h"
#include "core/api/instruction_type_api_service.h"
#include "core/api/language_api_service.h"
#include "core/api/language_provider.h"
#include "core/api/model_status_list_api_service.h"
#include "core/api/user_api_service.h"
#include "core/api/user_file_list_api_service.h"
#include "fake_server_process.h"
#include "support/await_task.h"
#include "support/built_in_texts.h"
#include "support/harness.h"

// Each endpoint sends exactly one POST with its path, body or parts, and headers; the fake server's record shows
// what arrived.
class TestApiEndpoints : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void login();
  void languages();
  void modelList();
  void model();
  void statusAndInstructionsEncodeModelCodes();
  void instructionTypes();
  void shortcuts();
  void cloudFiles();
  void uploads();

 private:
  // The one request since init(): method POST, then its path and record.
  Json onlyRequest(const std::string& path) {
    const Json all = m_server.requests();
    if (all.size() != 1) {
      qWarning("expected one request, got %d", int(all.size()));
      return Json::object();
    }
    // Refers into the local copy, so the reset below leaves it intact until it is returned by
    // value.
    const Json& r = all.front();
    if (r.value("method", "") != "POST" || r.value("path", "") != path) {
      qWarning("unexpected request %s", r.dump().c_str());
      return Json::object();
    }
    // Emptied on success so that a test can make several calls in turn; otherwise its second call
    // would be counted as two requests and refused.
    m_server.reset();
    return r;
  }
  static std::string body(const Json& record) { return record.value("body", std::string("<none>")); }
  // Indexes the multipart list by part name, so that a test can look a part up whatever its
  // position. Two parts with the same name would collapse into the later one. The record must come
  // from a multipart request.
  static Json parts(const Json& record) {
    Json byName = Json::object();
    for (const Json& part : record["multipart"]) byName[part["name"].get<std::string>()] = part;
    return byName;
  }

  // One server for the whole run; what one test leaves in its record is still there for the next
  // until init() clears it.
  FakeServerProcess m_server;
};

// QtTest runs this before the tests and skips them if a check fails here, so a server that did not
// start is reported once and not as a failure of each endpoint.
void TestApiEndpoints::initTestCase() {
  QVERIFY(m_server.isRunning());
  ApiClient::instance().updateBaseUrl(m_server.baseUrl());
}

// QtTest calls this before each test function. It is needed because some tests end without taking
// out their last requests: shortcuts() leaves those of its three final calls unread.
void TestApiEndpoints::init() { m_server.reset(); }

void TestApiEndpoints::login() {
  // A refused login is still a completed exchange, so the status is success and the refusal shows
  // in the missing data and the code 1001.
  const auto wrong = testsupport::await(UserApiService::instance().loginWithPassword("tech01", "nope"));
  QCOMPARE(wrong.status, ApiStatus::success);  // the envelope is not judged here
  QVERIFY(!wrong.data->data);
  QCOMPARE(wrong.data->code, std::optional<qint64>(1001));
  // Drops the request of the refused login, or onlyRequest() would count two below.
  m_server.reset();

  const auto ok = testsupport::await(UserApiService::instance().loginWithPassword("tech01", kTech01Digest));
  const Json r = onlyRequest("/client/user/login");
  // The body is compared as text, so the key order, the type written as the text "1" and the
  // explicit nulls of the unused fields are all part of the check.
  QCOMPARE(
      body(r),
      std::string(
          R"({"account":"tech01","password":"a581fed41b869d8c80fa935d1cac7688","type":"1","phone":null,"email":null,"smsCode":null})"));
  QCOMPARE(r["headers"].value("content-type", ""), std::string("application/json"));
  QCOMPARE(ok.status, ApiStatus::success);
  QCOMPARE(ok.data->data->username, std::optional<QString>("tech01"));
  QCOMPARE(ok.data->token, std::optional<QString>("fake-token-tech01-5c2e"));
}

void TestApiEndpoints::languages() {
  // Must exist before the call, since the log line looked up below is written while the reply is
  // handled.
  testsupport::DiagCapture capture;
  const auto list = testsupport::await(LanguageApiService::instance().queryLanguageSupportList());
  Json r = onlyRequest("/client/lang/queryLang");
  // This endpoint gets no body at all, where the model list below gets an empty object.
  QCOMPARE(body(r), std::string());
  QCOMPARE(list.status, ApiStatus::success);
  QCOMPARE(list.data->total, qint64(2));
  // value(1) yields a default item when the list is too short, so a missing second language fails
  // the comparison and does not index past the end.
  QCOMPARE(list.data->list.value(1).laneName, QStringLiteral("简体中文"));
  QVERIFY(capture.contains(QStringLiteral("Language list response: {\"code\":0")));

  // The server's tables are the built-in texts, whole, and the texts of its instructions' keys: a technician
  // trying the tool against it sees every text.
  LanguageProvider resources(testsupport::services());
  const Json instructionTexts = FakeServerProcess::fixture("instruction_texts.json");
  for (const QString& code : {QStringLiteral("zh"), QStringLiteral("en")}) {
    const auto keys = testsupport::await(LanguageApiService::instance().queryLanguageKeys(code));
    r = onlyRequest("/client/lang/queryKey");
    QCOMPARE(body(r), R"({"lang":")" + code.toStdString() + R"("})");
    QVERIFY(keys.data);
    LanguageProvider::TextTable served;
    for (const LanguageItem& row : *keys.data) served.insert(row.key, row.value);
    // Has to finish before languageConfigs() is read, since it loads the built-in table for this
    // code that the served rows are compared with.
    testsupport::await(resources.loadLanguageConfigFromFile(code));
    // The lower bound keeps two empty tables from comparing equal; the instruction texts get the
    // same bound below.
    QVERIFY(served.size() > 40);
    LanguageProvider::TextTable expected = resources.languageConfigs().value(code);
    const Json own = instructionTexts.value(code.toStdString(), Json::object());
    for (auto it = own.begin(); it != own.end(); ++it) {
      expected.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
    }
    QVERIFY(own.size() > 40);
    QCOMPARE(served, expected);
  }
  m_server.reset();

  // A reply with code 0 but no "data" counts as a success with an empty list, so callers need no
  // separate case for it.
  m_server.rule(Json{{"path", "/client/lang/queryKey"}, {"body", {{"code", 0}}}});
  const auto noData = testsupport::await(LanguageApiService::instance().queryLanguageKeys("en"));
  QCOMPARE(noData.status, ApiStatus::success);
  QVERIFY(noData.data->isEmpty());

  // The same holds for the language list: without "data" the total is 0 and the list is empty.
  m_server.rule(Json{{"path", "/client/lang/queryLang"}, {"body", {{"code", 0}}}});
  const auto empty = testsupport::await(LanguageApiService::instance().queryLanguageSupportList());
  QCOMPARE(empty.status, ApiStatus::success);
  QCOMPARE(empty.data->total, qint64(0));
  QVERIFY(empty.data->list.isEmpty());

  // Here "data" is present but its single row is the number 1 and not an object, and the answer
  // becomes an error where a missing "data" did not.
  m_server.rule(Json{{"path", "/client/lang/queryKey"}, {"body", {{"data", Json::array({1})}}}});
  QCOMPARE(testsupport::await(LanguageApiService::instance().queryLanguageKeys("en")).status, ApiStatus::error);
}

void TestApiEndpoints::modelList() {
  const auto all = testsupport::await(DeviceModelListApiService::instance().getModelList());
  // Without a model code the key is left out and the body is an empty object; with one, the code
  // is the single key.
  QCOMPARE(body(onlyRequest("/client/models/list")), std::string("{}"));
  // The count is taken from the fixture, so models can be added there without a change here.
  QCOMPARE(size_t(all.data->data.size()), FakeServerProcess::fixture("models.json").size());
  QCOMPARE(all.data->data[0].protocol, std::optional<qint64>(2));

  const auto one = testsupport::await(DeviceModelListApiService::instance().getModelList(QStringLiteral("QS600")));
  QCOMPARE(body(onlyRequest("/client/models/list")), std::string(R"({"modelCode":"QS600"})"));
  QCOMPARE(one.data->data.size(), 1);

  // A malformed model fails the answer (not an empty list that would pass for the catalogue), and says why.
  const testsupport::BuiltInTexts texts(QStringLiteral("zh"));
  testsupport::DiagCapture capture;
  // The first model lacks deviceTypeId and the second is complete, so one bad element is enough.
  // ModelListResponse::fromJson on its own turns such a reply into an empty list, as its rows in
  // test_api_records.cpp show; the service must report the error instead.
  m_server.rule(
      Json{{"path", "/client/models/list"},
           {"body", {{"code", 0}, {"msg", "ok"}, {"data", {{{"id", 1}}, {{"id", 2}, {"deviceTypeId", {2}}}}}}}});
  const auto broken = testsupport::await(DeviceModelListApiService::instance().getModelList());
  QCOMPARE(broken.status, ApiStatus::error);
  QVERIFY(!broken.data);
  QVERIFY2(broken.message->startsWith(QStringLiteral("解析响应失败: ")), qPrintable(*broken.message));
  QVERIFY(broken.message->contains(QStringLiteral("deviceTypeId")));
  // The log line is in English although the message for the user is in Chinese, so the log does
  // not depend on the chosen language.
  QVERIFY(capture.contains(QStringLiteral("Failed to parse response: ")));
}

void TestApiEndpoints::model() {
  // The id travels in the path and the body stays empty.
  const auto found = testsupport::await(DeviceModelApiService::instance().getModel(12));
  QCOMPARE(body(onlyRequest("/client/models/12")), std::string());
  QCOMPARE(found.data->data.modelCode, std::optional<QString>("QS600"));
  QCOMPARE(found.data->data.deviceTypeId, QList<qint64>({1, 2}));

  // The texts come first because the prefix of the unreadable reply's message is compared in
  // Chinese below.
  const testsupport::BuiltInTexts texts(QStringLiteral("zh"));
  // The server's failure (code 404, no "data") is shown in its own words, not as an unreadable model.
  const auto missing = testsupport::await(DeviceModelApiService::instance().getModel(999));
  QCOMPARE(missing.status, ApiStatus::error);
  QCOMPARE(missing.message, std::optional<QString>(QStringLiteral("型号不存在")));
  QCOMPARE(missing.code, std::optional<qint64>(404));

  // A reply without "data" that reports no failure: the stand-in model lacks deviceTypeId. A person reads the
  // sentence and the detail, never the exception's type or code.
  m_server.rule(Json{{"path", "/client/models/999"}, {"body", {{"code", 0}, {"msg", "success"}}}});
  const auto unreadable = testsupport::await(DeviceModelApiService::instance().getModel(999));
  QCOMPARE(unreadable.status, ApiStatus::error);
  QVERIFY(unreadable.message->startsWith(QStringLiteral("解析响应失败: ")));
  // Requires at least one character after the prefix, so the sentence does not arrive without its
  // detail.
  QVERIFY(unreadable.message->size() > QStringLiteral("解析响应失败: ").size());
  QVERIFY(!unreadable.message->contains(QStringLiteral("ApiException")));
}

// A model code becomes a path segment, and a raw space would break the request line. The record
// holds the path as sent, so "MB726 Pro" is expected as "MB726%20Pro", while "QS600" stays as it
// is.
void TestApiEndpoints::statusAndInstructionsEncodeModelCodes() {
  const auto status = testsupport::await(ModelStatusListApiService::instance().getModelStatusList("MB726 Pro"));
  QCOMPARE(body(onlyRequest("/client/status/list/MB726%20Pro")), std::string());
  QCOMPARE(status.data->data.size(), 2);

  const auto all = testsupport::await(InstructionDetailApiService::instance().getInstructionDetail("MB726 Pro"));
  // The fallback "?" differs from an empty query, so a record without that field cannot pass for a
  // request sent without parameters.
  QCOMPARE(onlyRequest("/client/instruction/detail/MB726%20Pro").value("query", "?"), std::string());
  QCOMPARE(all.data->data.size(), 2);

  // The type filter goes into the query string although the request is a POST; the body stays
  // empty.
  const auto typed =
      testsupport::await(InstructionDetailApiService::instance().getInstructionDetailFromTypeId("QS600", 1));
  const Json r = onlyRequest("/client/instruction/detail/QS600");
  QCOMPARE(r.value("query", ""), std::string("instructionTypeId=1"));
  QCOMPARE(body(r), std::string());
  QCOMPARE(typed.data->data.size(), 2);
  QCOMPARE(typed.data->data[0].params->value(0).paramItemVO->size(), 2);
  QVERIFY(!typed.data->data[1].resultParamVOS);  // absent list stays null
}

void TestApiEndpoints::instructionTypes() {
  const auto types = testsupport::await(InstructionTypeApiService::instance().getAllInstructionTypes());
  QCOMPARE(body(onlyRequest("/client/instruction/type/listAll")), std::string());
  const Json fixture = FakeServerProcess::fixture("instruction_types.json");
  // Checked before the loop, which indexes the decoded list by the fixture's length and expects
  // the same order.
  QCOMPARE(size_t(types.data->data.size()), fixture.size());
  // A type without "sort" reads as -1.
  for (size_t i = 0; i < fixture.size(); ++i) {
    QCOMPARE(types.data->data[int(i)].sort, fixture[i].value("sort", qint64(-1)));
  }
}

void TestApiEndpoints::shortcuts() {
  // Set before the first call, because the token is sent with the request as a header.
  ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
  auto& service = InstructionApiService::instance();

  const auto quick =
      testsupport::await(service.getInstructions(InstructionType::shortcut, QStringLiteral("861234567890123")));
  Json r = onlyRequest("/client/shortcuts/list");
  QCOMPARE(body(r), std::string(R"({"type":1})"));
  // The token is the entire header value, with no scheme word such as Bearer in front.
  QCOMPARE(r["headers"].value("authorization", ""), std::string("fake-token-tech01-5c2e"));
  QCOMPARE(quick.data->size(), 2);

  // The same IMEI was passed for the shortcut list above and left out of its body; for the custom
  // type it is sent.
  const auto custom =
      testsupport::await(service.getInstructions(InstructionType::custom, QStringLiteral("861234567890123")));
  QCOMPARE(body(onlyRequest("/client/shortcuts/list")), std::string(R"({"type":2,"imei":"861234567890123"})"));
  QCOMPARE(custom.data->size(), 1);
  QCOMPARE(custom.data->first().type, InstructionType::custom);

  // A custom list without an IMEI leaves the key out, where the login body writes null for a field
  // that is not set.
  testsupport::await(service.getInstructions(InstructionType::custom));
  QCOMPARE(body(onlyRequest("/client/shortcuts/list")), std::string(R"({"type":2})"));

  // No id is set, so the body has no id key; the IMEI is written because the type is custom.
  Instruction added;
  added.instructionName = QStringLiteral("Status");
  added.content = QStringLiteral("STATUS#");
  added.imei = QStringLiteral("861234567890123");
  added.type = InstructionType::custom;
  const auto stored = testsupport::await(service.addOrUpdateInstruction(added));
  QCOMPARE(body(onlyRequest("/client/shortcuts/addOrUpdate")),
           std::string(R"({"instructionName":"Status","content":"STATUS#","type":2,"imei":"861234567890123"})"));
  QCOMPARE(stored.data->code, qint64(0));

  // An empty list still sends a request, with a bare empty array as its body.
  testsupport::await(service.deleteInstructions({}));
  QCOMPARE(body(onlyRequest("/client/shortcuts/delete")), std::string("[]"));
  const auto removed = testsupport::await(service.deleteInstructions({301}));
  QCOMPARE(body(onlyRequest("/client/shortcuts/delete")), std::string("[301]"));
  QCOMPARE(removed.data->code, qint64(0));

  m_server.rule(Json{{"path", "/client/shortcuts/list"}, {"body", {{"code", 0}}}});
  const auto none = testsupport::await(service.getInstructions(InstructionType::shortcut));
  QCOMPARE(none.status, ApiStatus::success);
  QVERIFY(none.data->isEmpty());

  // The bare list keeps no envelope for its caller: an answer that reports a failure is an error, its rows unread.
  const Json row{{"id", 7}, {"instructionName", "Status"}, {"content", "STATUS#"}, {"type", 1}};
  m_server.rule(Json{{"path", "/client/shortcuts/list"},
                     {"body", {{"code", 0}, {"success", " false"}, {"msg", "维护中"}, {"data", Json::array({row})}}}});
  const auto refused = testsupport::await(service.getInstructions(InstructionType::shortcut));
  QCOMPARE(refused.status, ApiStatus::error);
  QCOMPARE(refused.message, std::optional<QString>(QStringLiteral("维护中")));
  // The flag is read from text without regard to the leading space or the capital letter: " False"
  // in any case refuses despite code 0, and " True" lets the row through.
  m_server.rule(Json{{"path", "/client/shortcuts/list"},
                     {"body", {{"code", 0}, {"success", " True"}, {"data", Json::array({row})}}}});
  const auto taken = testsupport::await(service.getInstructions(InstructionType::shortcut));
  QCOMPARE(taken.status, ApiStatus::success);
  QCOMPARE(taken.data->size(), qsizetype(1));
}

void TestApiEndpoints::cloudFiles() {
  ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
  auto& service = UserFileListApiService::instance();

  // The file list sends an empty object as its body, while the capacity request sends nothing.
  const auto list = testsupport::await(service.getUserConfigFileList());
  QCOMPARE(body(onlyRequest("/client/file/configFile/list")), std::string("{}"));
  QCOMPARE(list.data->data.size(), qsizetype(FakeServerProcess::fixture("cloud_files.json")["files"].size()));
  QCOMPARE(list.data->data[1].fileAliasName, std::optional<QString>("配置二"));

  const auto capacity = testsupport::await(service.getCloudCapacity());
  QCOMPARE(body(onlyRequest("/client/file/capacity")), std::string());
  QCOMPARE(capacity.data->data, json::stringOr(FakeServerProcess::fixture("cloud_files.json"), "capacity"));

  const auto removed = testsupport::await(service.deleteFile(QStringLiteral("cfg/801.json")));
  QCOMPARE(body(onlyRequest("/client/file/remove")), std::string(R"({"fileKey":"cfg/801.json"})"));
  QCOMPARE(removed.data->data, std::optional<bool>(true));
}

void TestApiEndpoints::uploads() {
  ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
  auto& service = UserFileListApiService::instance();
  // The name has Chinese characters and a space, so the upload must carry both through the part's
  // filename unchanged.
  const QString path = testsupport::workDir() + QStringLiteral("/车队 A.json");
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(R"({"commands":[]})");
  // Closing flushes the text to disk; the service gets the path and reads the file for itself.
  file.close();

  const auto uploaded =
      testsupport::await(service.uploadConfigFile(path, QStringLiteral("车队 A"), QStringLiteral("desc"), 12));
  Json r = onlyRequest("/client/file/upload");
  // The boundary is chosen by the sender, so just the part of the header before it is compared.
  QVERIFY(r["headers"].value("content-type", "").starts_with("multipart/form-data; boundary="));
  Json p = parts(r);
  // The count comes before the lookups because operator[] on this non-const object would add a
  // missing name. The fifth part, businessType with the value 7, is not an argument of the call:
  // the service adds it.
  QCOMPARE(p.size(), size_t(5));
  QCOMPARE(p["fileAliasName"].value("value", ""), std::string("车队 A"));
  QCOMPARE(p["fileDescription"].value("value", ""), std::string("desc"));
  QCOMPARE(p["businessId"].value("value", ""), std::string("12"));
  QCOMPARE(p["businessType"].value("value", ""), std::string("7"));
  QCOMPARE(p["file"].value("filename", ""), std::string("车队 A.json"));
  QCOMPARE(p["file"].value("value", ""), std::string(R"({"commands":[]})"));
  QVERIFY(uploaded.data->success);
  QVERIFY(uploaded.data->data->contains("id"));

  // An empty path means a change of name alone: two parts go out, the id and the alias. With a
  // path, as in the next call, the file is the third.
  const auto renamed = testsupport::await(service.updateConfigFile(QStringLiteral("Fleet A2"), QString(), 801));
  p = parts(onlyRequest("/client/file/upload"));
  QCOMPARE(p.size(), size_t(2));
  QCOMPARE(p["id"].value("value", ""), std::string("801"));
  QCOMPARE(p["fileAliasName"].value("value", ""), std::string("Fleet A2"));
  QVERIFY(renamed.data->success);

  testsupport::await(service.updateConfigFile(QStringLiteral("Fleet A3"), path, 801));
  p = parts(onlyRequest("/client/file/upload"));
  QCOMPARE(p.size(), size_t(3));
  QVERIFY(p.contains("file"));

  // The record was emptied by the onlyRequest() before this, so finding it empty afterwards proves
  // that the unreadable path stopped the upload before a request went out.
  const auto missing = testsupport::await(service.uploadConfigFile(path + QStringLiteral(".gone"), "x", "y", 12));
  QCOMPARE(missing.status, ApiStatus::error);
  QVERIFY(missing.message->contains(QStringLiteral("Cannot open file")));
  QVERIFY(m_server.requests().empty());  // nothing was sent
}

// The .moc file is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
KORVANE_TEST_MAIN(TestApiEndpoints)
#include "test_api_endpoints.moc"
