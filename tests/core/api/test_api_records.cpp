/*
 * Checks, without a server, how the API records are read from JSON and written back. Most cases
 * are rows of a table that name a record, an input text and the expected outcome; the record is
 * read, written as compact JSON and compared as text, with a refused input standing as "FAIL". The
 * remaining tests send fixture data through reading, writing and reading again, and check enum
 * numbers and request bodies. Together they fix which fields are required, which fall back to a
 * default, and which wrong types refuse the whole record.
 */
#include <QFile>

#include "core/api/models/device_model.h"
#include "core/api/models/instruction.h"
#include "core/api/models/instruction_detail_vo.h"
#include "core/api/models/instruction_type_res.h"
#include "core/api/models/language_item.h"
#include "core/api/models/language_support_lists.h"
#include "core/api/models/login_request.h"
#include "core/api/models/login_response.h"
#include "core/api/models/model_status.h"
#include "core/api/models/record_json.h"
#include "core/api/models/upload_file_response.h"
#include "core/api/models/user_config_file.h"
#include "core/api/models/user_file.h"
#include "support/harness.h"

namespace {

// An absent value comes out as JSON null, which keeps it apart from an empty text in the expected
// output.
Json opt(const std::optional<QString>& v) { return record_json::toJson(v); }
Json opt(const std::optional<qint64>& v) { return record_json::toJson(v); }

// What a record read from input holds, as compact JSON: its toJson where it has one.
Json describe(const QString& record, const Json& input) {
  // The record is chosen by its name in the table, so a new record needs a branch here before a
  // row can use it.
  if (record == "DeviceModel") return DeviceModel::fromJson(input).toJson();
  if (record == "ModelResponse") return ModelResponse::fromJson(input).toJson();
  if (record == "ModelListResponse") return ModelListResponse::fromJson(input).toJson();
  if (record == "ModelStatusListResponse") return ModelStatusListResponse::fromJson(input).toJson();
  if (record == "InstructionDetailVO") return InstructionDetailVO::fromJson(input).toJson();
  if (record == "InstructionDetailResponse") return InstructionDetailResponse::fromJson(input).toJson();
  if (record == "InstructionTypeRes") return InstructionTypeRes::fromJson(input).toJson();
  if (record == "Instruction") return Instruction::fromJson(input).toJson();
  if (record == "LanguageItem") return LanguageItem::fromJson(input).toJson();
  if (record == "LanguageSupportLists") return LanguageSupportLists::fromJson(input).toJson();
  if (record == "User") return User::fromJson(input).toJson();
  // This reply and the ones below are put together by hand from their fields. The object keeps
  // insertion order, so the keys must stand in the order the rows expect.
  if (record == "InstructionAddUpdateResponse") {
    const auto r = InstructionAddUpdateResponse::fromJson(input);
    return Json{{"code", r.code}, {"msg", r.msg.toStdString()}};
  }
  if (record == "LoginResponse") {
    const auto r = LoginResponse::fromJson(input);
    return Json{{"token", opt(r.token)},
                {"user", r.data ? r.data->toJson() : Json()},
                {"msg", opt(r.msg)},
                {"code", opt(r.code)}};
  }
  // The payload is kept as raw JSON. An absent one is shown as null.
  if (record == "UploadFileResponse") {
    const auto r = UploadFileResponse::fromJson(input);
    return Json{{"success", r.success}, {"code", opt(r.code)}, {"data", r.data ? *r.data : Json()}};
  }
  if (record == "DeleteFileResponse") {
    const auto r = DeleteFileResponse::fromJson(input);
    return Json{{"data", record_json::toJson(r.data)}};
  }
  // The capacity is a plain text and not an optional, so a reply without it shows as an empty
  // string.
  if (record == "UserCapacityResponse") return Json{{"data", UserCapacityResponse::fromJson(input).data.toStdString()}};
  if (record == "UserConfigFileListResponse") {
    Json list = Json::array();
    for (const auto& f : UserConfigFileListResponse::fromJson(input).data) list.push_back(f.toJson());
    return list;
  }
  // Ends the run instead of throwing, so a misspelt record name cannot pass as an expected "FAIL".
  qFatal("unknown record");
}

Json fixture(const char* name) {
  QFile file(testsupport::sourcePath(QStringLiteral("tests/fixtures/server/")) + QString::fromLatin1(name));
  file.open(QIODevice::ReadOnly);
  return json::parse(file.readAll());
}

}  // namespace

// QtTest pairs read_data with read by the _data suffix: it fills the table first and then runs
// read once for each row, going on after a row that fails. The other slots run once.
class TestApiRecords : public QObject {
  Q_OBJECT
 private slots:
  void read_data();
  void read();
  void deviceModelRoundTrip();
  void replyRecordsRoundTrip();
  void instructionTypeNumbers();
  void loginRequestBody();
};

void TestApiRecords::read_data() {
  // read() fetches these columns by the same names and types, and the rows stream their values in
  // this order, so a change here must be made in both places.
  QTest::addColumn<QString>("record");
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("expected");  // compact JSON of what was read, or "FAIL"

  // A model is written with its full set of keys, null where the input had none. The two markers
  // stand for deviceTypeId and modelImages, the fields that the first two rows vary.
  const QString dm = QStringLiteral(
      R"({"id":null,"modelCode":null,"modelDescription":null,"baudRate":null,"serialPort":null,"serialPortName":null,"deviceTypeId":%1,"prefixSuffixEnabled":null,"commandPrefix":null,"commandSuffix":null,"tags":null,"modelImages":%2,"serialPortImage":null,"drivers":null,"updateTime":null,"protocol":null,"mcTypeAlias":null,"interval":null,"openLogCmd":null,"defaultConfigFileName":null,"defaultConfigFileUrl":null})");
  // An empty type list is accepted; the required field has to be a list, not a filled one. Null
  // images stay null, while the empty list in the next row stays an empty list.
  QTest::newRow("model: empty type list, null images")
      << "DeviceModel"
      << R"({"deviceTypeId":[],"modelImages":null})" << dm.arg("[]", "null");
  QTest::newRow("model: empty image list") << "DeviceModel"
                                           << R"({"deviceTypeId":[2],"modelImages":[]})" << dm.arg("[2]", "[]");
  // deviceTypeId is required: leaving it out, giving null or putting a text into the list refuses
  // the whole model.
  QTest::newRow("model: no deviceTypeId") << "DeviceModel"
                                          << R"({"id":1})"
                                          << "FAIL";
  QTest::newRow("model: null deviceTypeId") << "DeviceModel"
                                            << R"({"deviceTypeId":null})"
                                            << "FAIL";
  QTest::newRow("model: text in deviceTypeId") << "DeviceModel"
                                               << R"({"deviceTypeId":["1"]})"
                                               << "FAIL";
  // Numbers are not converted: the text "12" is not parsed and 12.5 is not cut to 12.
  QTest::newRow("model: id as text") << "DeviceModel"
                                     << R"({"deviceTypeId":[1],"id":"12"})"
                                     << "FAIL";
  QTest::newRow("model: id as float") << "DeviceModel"
                                      << R"({"deviceTypeId":[1],"id":12.5})"
                                      << "FAIL";
  QTest::newRow("model: number in images") << "DeviceModel"
                                           << R"({"deviceTypeId":[1],"modelImages":[1]})"
                                           << "FAIL";
  // A single model cannot be replaced by an empty one, because that would lack deviceTypeId, so a
  // reply without "data" is refused. The list replies below read a missing or null "data" as an
  // empty list.
  QTest::newRow("model reply without data") << "ModelResponse"
                                            << R"({"code":0,"msg":"ok"})"
                                            << "FAIL";
  QTest::newRow("model reply, data a list") << "ModelResponse"
                                            << R"({"data":[]})"
                                            << "FAIL";
  // One unreadable model empties the list, although the first model is valid; code and msg survive
  // for the caller.
  QTest::newRow("model list: one model lacks deviceTypeId")
      << "ModelListResponse"
      << R"({"code":0,"msg":"ok","data":[{"deviceTypeId":[1]},{"id":2}]})"
      << R"({"data":[],"code":0,"msg":"ok"})";
  // An object where the list belongs also counts as broken. With no msg in the reply, a fixed
  // English text takes its place, and code 3 is kept.
  QTest::newRow("model list: broken without msg") << "ModelListResponse"
                                                  << R"({"code":3,"data":{}})"
                                                  << R"({"data":[],"code":3,"msg":"Failed to parse response"})";
  // The fallback still reads the code strictly: data 7 is broken, and then the text "3" is no
  // number, so nothing usable is left and the reply is refused.
  QTest::newRow("model list: broken with a text code") << "ModelListResponse"
                                                       << R"({"code":"3","data":7})"
                                                       << "FAIL";
  // Null is not broken data: the list is empty and msg stays null, without the fixed text of the
  // broken case.
  QTest::newRow("model list: null data") << "ModelListResponse"
                                         << R"({"data":null})"
                                         << R"({"data":[],"code":null,"msg":null})";
  QTest::newRow("status list without data") << "ModelStatusListResponse"
                                            << R"({"code":0})"
                                            << R"({"data":[],"code":0,"msg":null})";
  // An unreadable element refuses this whole reply, where the model list above falls back to an
  // empty list. The id of a status is a text, so the number 5 does not fit.
  QTest::newRow("status item with numeric id") << "ModelStatusListResponse"
                                               << R"({"data":[{"id":5}]})"
                                               << "FAIL";
  // An absent params list stays null and does not become an empty list, so a caller must check for
  // it before use. The id is a number here but typeId is a text, which is why the next row fails.
  QTest::newRow("instruction detail without params keeps null")
      << "InstructionDetailVO"
      << R"({"id":1,"typeId":"2"})"
      << R"({"content":null,"id":1,"msg":null,"name":null,"params":null,"queryCmd":null,"resultContent":null,"resultParamVOS":null,"resultSplit":null,"sort":null,"typeId":"2","typeName":null,"waitRespond":null,"showQueryCmd":null,"executeFlag":null})";
  QTest::newRow("instruction detail with numeric typeId") << "InstructionDetailVO"
                                                          << R"({"typeId":2})"
                                                          << "FAIL";
  QTest::newRow("instruction detail reply without data") << "InstructionDetailResponse"
                                                         << R"({"code":0,"msg":"ok"})"
                                                         << R"({"data":[],"code":0,"msg":"ok"})";
  QTest::newRow("instruction detail reply, element not an object") << "InstructionDetailResponse"
                                                                   << R"({"data":[1]})"
                                                                   << "FAIL";
  // An absent sort becomes -1 and not null, while the other absent fields stay null.
  QTest::newRow("instruction type without sort")
      << "InstructionTypeRes"
      << R"({"id":3,"name":"Alarms"})"
      << R"({"createTime":null,"desc":null,"id":3,"name":"Alarms","iconUrl":null,"sort":-1})";
  // Reading and writing are not symmetric for this record: "id" is read but written as
  // "instructionId", and userId and createTime are read but not written. The imei is dropped
  // because a missing type makes the row a shortcut.
  QTest::newRow("instruction row without type: shortcut, shortcut writes no imei")
      << "Instruction"
      << R"({"id":5,"instructionName":"a","content":"b","imei":"86","userId":1,"createTime":2})"
      << R"({"instructionName":"a","content":"b","type":1,"instructionId":5})";
  // A missing name or content becomes an empty text and is still written, while the message and
  // the id appear in the output just when they were given.
  QTest::newRow("instruction row type 2: custom with imei")
      << "Instruction"
      << R"({"type":2,"imei":"86","instructionMsg":"m"})"
      << R"({"instructionName":"","content":"","type":2,"instructionMsg":"m","imei":"86"})";
  // An unknown number falls back to shortcut, but the next row shows that a type of the wrong JSON
  // kind is refused.
  QTest::newRow("instruction row type 9: shortcut") << "Instruction"
                                                    << R"({"type":9})"
                                                    << R"({"instructionName":"","content":"","type":1})";
  QTest::newRow("instruction row type as text") << "Instruction"
                                                << R"({"type":"2"})"
                                                << "FAIL";
  // userId does not appear in the written form, so its type is checked on reading or not at all.
  QTest::newRow("instruction row userId as text") << "Instruction"
                                                  << R"({"userId":"1"})"
                                                  << "FAIL";
  QTest::newRow("add/update reply with code 0") << "InstructionAddUpdateResponse"
                                                << R"({"code":0})"
                                                << R"({"code":0,"msg":""})";
  // The code defaults to -1, so an empty reply cannot be taken for the success code 0.
  QTest::newRow("add/update reply empty") << "InstructionAddUpdateResponse"
                                          << "{}"
                                          << R"({"code":-1,"msg":""})";
  // This record insists on a proper type for the success flag; the login reply below accepts the
  // flag in other shapes.
  QTest::newRow("add/update reply, success a text") << "InstructionAddUpdateResponse"
                                                    << R"({"success":"yes"})"
                                                    << "FAIL";
  // The token is taken from inside "data" and ends up in two places, the reply itself and its
  // user.
  QTest::newRow("login: data object with token and username")
      << "LoginResponse"
      << R"({"code":0,"msg":"ok","data":{"id":7,"username":"u","token":"t"}})"
      << R"({"token":"t","user":{"id":7,"username":"u","email":null,"phone":null,"avatar":null,"token":"t"},"msg":"ok","code":0})";
  // "account" fills the username when the reply has no "username".
  QTest::newRow("login: account in place of username")
      << "LoginResponse"
      << R"({"code":0,"data":{"account":"u","token":"t"}})"
      << R"({"token":"t","user":{"id":null,"username":"u","email":null,"phone":null,"avatar":null,"token":"t"},"msg":null,"code":0})";
  // When "data" is present but is not an object, the user and the token are read from the top
  // level instead.
  QTest::newRow("login: data a text, user from the top level")
      << "LoginResponse"
      << R"({"code":200,"data":"x","username":"top","token":"tt"})"
      << R"({"token":"tt","user":{"id":null,"username":"top","email":null,"phone":null,"avatar":null,"token":"tt"},"msg":null,"code":200})";
  // With no "data" at all there is no user to build, so the top-level token is not used, unlike in
  // the row before. "message" stands in for a missing "msg".
  QTest::newRow("login: no data, token at the top is ignored, message kept")
      << "LoginResponse"
      << R"({"code":1001,"message":"bad","token":"tt"})"
      << R"({"token":null,"user":null,"msg":"bad","code":1001})";
  // The flag, in any shape, is the envelope's to judge (with "code"), never a reason the record cannot be read.
  QTest::newRow("login: success a text")
      << "LoginResponse"
      << R"({"success":" TRUE ","data":{}})"
      << R"({"token":null,"user":{"id":null,"username":null,"email":null,"phone":null,"avatar":null,"token":null},"msg":null,"code":null})";
  // The list is ignored and the rest is read as usual. An object in "data", even the empty one of
  // the row above, gives a user with null fields and not a null user.
  QTest::newRow("login: success a list")
      << "LoginResponse"
      << R"({"success":[],"code":0,"data":{"token":"t"}})"
      << R"({"token":"t","user":{"id":null,"username":null,"email":null,"phone":null,"avatar":null,"token":"t"},"msg":null,"code":0})";
  // Success follows from the code and not from the payload: data without a code is no success,
  // while code 0 without data in the next row is one.
  QTest::newRow("upload reply without code") << "UploadFileResponse"
                                             << R"({"data":{"id":3}})"
                                             << R"({"success":false,"code":null,"data":{"id":3}})";
  QTest::newRow("upload reply code 0") << "UploadFileResponse"
                                       << R"({"code":0,"msg":"ok"})"
                                       << R"({"success":true,"code":0,"data":null})";
  // The payload is optional but not of any kind: the number 3 is refused.
  QTest::newRow("upload reply, data a number") << "UploadFileResponse"
                                               << R"({"code":0,"data":3})"
                                               << "FAIL";
  QTest::newRow("delete reply") << "DeleteFileResponse"
                                << R"({"code":0,"data":true})"
                                << R"({"data":true})";
  QTest::newRow("capacity without data") << "UserCapacityResponse"
                                         << R"({"code":0})"
                                         << R"({"data":""})";
  // The number is not turned into a text, although a missing capacity is accepted.
  QTest::newRow("capacity as a number") << "UserCapacityResponse"
                                        << R"({"data":12})"
                                        << "FAIL";
  QTest::newRow("cloud list without data") << "UserConfigFileListResponse"
                                           << R"({"code":0})"
                                           << "[]";
  // createTime is read leniently: a whole number is kept, a text of digits is converted, and 1.5
  // and "soon" become null without losing their rows. arg() replaces each %1, so the ten null
  // fields are written once and used for the four files.
  QTest::newRow("cloud list: createTime as a number, a numeric text, a fraction, a word")
      << "UserConfigFileListResponse"
      << R"({"data":[{"id":1,"createTime":1765100000000},{"id":2,"createTime":"1765100000000"},)"
         R"({"id":3,"createTime":1.5},{"id":4,"createTime":"soon"}]})"
      << QString(R"([{"id":1,"createTime":1765100000000,%1},{"id":2,"createTime":1765100000000,%1},)"
                 R"({"id":3,"createTime":null,%1},{"id":4,"createTime":null,%1}])")
             .arg(R"("fileKey":null,"fileUrl":null,"fileName":null,"userId":null,"imei":null,"businessType":null,)"
                  R"("fileAliasName":null,"fileDescription":null,"businessId":null,"modelId":null)");
  // msg is not part of the described output, but its wrong type still refuses the reply.
  QTest::newRow("cloud list, msg a number") << "UserConfigFileListResponse"
                                            << R"({"msg":1,"data":[]})"
                                            << "FAIL";
  // An element that is not an object is skipped, so the 5 disappears and the language before it
  // stays.
  QTest::newRow("language list: one object, one number")
      << "LanguageSupportLists"
      << R"({"total":1,"list":[{"lang":"en","laneName":"English"},5]})"
      << R"({"total":1,"list":[{"lang":"en","laneName":"English"}]})";
  // A null total reads as 0, and a list of the wrong kind reads as empty.
  QTest::newRow("language list: null total, list not a list") << "LanguageSupportLists"
                                                              << R"({"total":null,"list":"x"})"
                                                              << R"({"total":0,"list":[]})";
  // The leniency ends at the fields: a total given as text, or a numeric lang inside an object as
  // in the next row, refuses the whole reply.
  QTest::newRow("language list: total a text") << "LanguageSupportLists"
                                               << R"({"total":"2"})"
                                               << "FAIL";
  QTest::newRow("language list: lang a number") << "LanguageSupportLists"
                                                << R"({"list":[{"lang":5}]})"
                                                << "FAIL";
  // A missing key or value becomes an empty text, so such a row is read and not dropped.
  QTest::newRow("translation row without key and value") << "LanguageItem"
                                                         << R"({"id":4})"
                                                         << R"({"id":4,"key":"","value":""})";
  QTest::newRow("record that is not an object") << "User"
                                                << "[]"
                                                << "FAIL";
}

void TestApiRecords::read() {
  QFETCH(QString, record);
  QFETCH(QString, input);
  QFETCH(QString, expected);
  QString actual;
  try {
    // Nothing but a RecordReadError is turned into "FAIL"; an exception of another type is not
    // caught here and so cannot satisfy a row that expects a refusal.
    actual = json::dump(describe(record, json::parse(input)));
  } catch (const record_json::RecordReadError& e) {
    actual = QStringLiteral("FAIL");
    // A refusal must also say something, since the text is what explains it to the caller.
    QVERIFY(!e.text().isEmpty());
  }
  // The comparison is of text, so key order and written nulls count as well as the values.
  QCOMPARE(actual, expected);
}

void TestApiRecords::deviceModelRoundTrip() {
  const Json models = fixture("models.json");
  // Makes sure that the loop has models to work on, since it would pass without a check on an
  // empty fixture.
  QVERIFY(models.size() >= 3);
  for (const Json& source : models) {
    const DeviceModel model = DeviceModel::fromJson(source);
    const Json written = model.toJson();
    // The number of keys is fixed at 21, whatever the source leaves out. For that reason the model
    // read back is compared, and not the JSON with its source.
    QCOMPARE(written.size(), size_t(21));
    QCOMPARE(DeviceModel::fromJson(written), model);
  }
  const DeviceModel first = DeviceModel::fromJson(models[0]);
  QCOMPARE(first.protocol, std::optional<qint64>(2));
  QCOMPARE(first.mcTypeAlias, std::optional<QStringList>({"QS600A", "QS600-L"}));
  const Json written = first.toJson();
  // Collects the keys in written order to pin their positions: id first, deviceTypeId at index 6,
  // defaultConfigFileUrl last. A missing key would give the index -1.
  QStringList keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys << QString::fromStdString(it.key());
  QCOMPARE(keys.first(), QStringLiteral("id"));
  QCOMPARE(keys.indexOf("deviceTypeId"), 6);
  QCOMPARE(keys.last(), QStringLiteral("defaultConfigFileUrl"));
}

// Compares two decoded records, one read from the fixture and one read from what the first wrote.
// It shows that toJson writes what fromJson can read back without loss; the exact text is left to
// the rows of read().
void TestApiRecords::replyRecordsRoundTrip() {
  // The fixture is an object whose values are lists of instructions, so each value is wrapped as
  // the "data" of a reply.
  const Json instructions = fixture("instructions.json");
  for (auto it = instructions.begin(); it != instructions.end(); ++it) {
    const auto reply = InstructionDetailResponse::fromJson(Json{{"code", 0}, {"msg", "ok"}, {"data", it.value()}});
    QCOMPARE(InstructionDetailResponse::fromJson(reply.toJson()), reply);
  }
  const Json status = fixture("status.json");
  // Code and msg are left out on purpose of the wrapped reply, so their nulls have to survive the
  // round trip too.
  const auto statusReply = ModelStatusListResponse::fromJson(Json{{"data", status["QS600"]}});
  QCOMPARE(ModelStatusListResponse::fromJson(statusReply.toJson()), statusReply);
  const auto types =
      InstructionTypeListResponse::fromJson(Json{{"code", 0}, {"data", fixture("instruction_types.json")}});
  QCOMPARE(InstructionTypeListResponse::fromJson(types.toJson()), types);
  const auto languages = LanguageSupportLists::fromJson(fixture("languages.json"));
  QCOMPARE(LanguageSupportLists::fromJson(languages.toJson()), languages);
  const auto model = ModelResponse::fromJson(Json{{"code", 0}, {"msg", "ok"}, {"data", fixture("models.json")[1]}});
  QCOMPARE(ModelResponse::fromJson(model.toJson()), model);
  const auto list = ModelListResponse::fromJson(Json{{"data", fixture("models.json")}});
  QCOMPARE(ModelListResponse::fromJson(list.toJson()), list);
}

void TestApiRecords::instructionTypeNumbers() {
  QCOMPARE(instruction_type::fromValue(1), InstructionType::shortcut);
  QCOMPARE(instruction_type::fromValue(2), InstructionType::custom);
  // 0 is not a known number and falls back to shortcut, as 9 does in the table.
  QCOMPARE(instruction_type::fromValue(0), InstructionType::shortcut);
  QCOMPARE(instruction_type::name(InstructionType::custom), QStringLiteral("InstructionType.custom"));
  QCOMPARE(login_type::name(LoginType::password), QStringLiteral("LoginType.password"));
}

// The type is not set here, yet "1" is written, so password login is the default. The fields left
// unset are written as null and not dropped.
void TestApiRecords::loginRequestBody() {
  LoginRequest request;
  request.account = QStringLiteral("a");
  request.password = QStringLiteral("p");
  request.email = QStringLiteral("e@x");
  QCOMPARE(json::dump(request.toJson()),
           QStringLiteral(R"({"account":"a","password":"p","type":"1","phone":null,"email":"e@x","smsCode":null})"));
  // This request does the opposite of the login body: an unset model code is left out, which gives
  // the empty object that asks for the full list.
  QCOMPARE(json::dump(ModelListRequest{}.toJson()), QStringLiteral("{}"));
}

KORVANE_TEST_MAIN(TestApiRecords)
#include "test_api_records.moc"
