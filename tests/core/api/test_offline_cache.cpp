/*
 * Checks that answers fetched online are kept on disk and served again in offline mode, and that
 * unusable or unsuitable data never takes their place. A typical case calls an endpoint through
 * its service singleton against a local fake server, which leaves a tagged file in the dataCache
 * folder, then switches ApiConfig to offline mode and repeats the call. Some cases edit the file
 * or script another server answer between the two steps. The singletons, the server process and
 * the cache folder are shared by all cases, so each case makes the files it relies on itself.
 * Request counts and a recording error hook show that offline calls stay away from the network.
 */
#include <qcoro/qcorotask.h>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/cache_offline/offline_cache_service.h"
#include "core/api/device_model_api_service.h"
#include "core/api/device_model_list_api_service.h"
#include "core/api/instruction_api_service.h"
#include "core/api/instruction_detail_api_service.h"
#include "core/api/instruction_type_api_service.h"
#include "core/api/language_api_service.h"
#include "core/api/model_status_list_api_service.h"
#include "core/api/user_api_service.h"
#include "core/api/user_file_list_api_service.h"
#include "core/app/preferences.h"
#include "fake_server_process.h"
#include "recording_network_error_hook.h"
#include "support/await_task.h"
#include "support/built_in_texts.h"
#include "support/harness.h"
#include "support/test_files.h"

namespace {
// The message expected from an offline call that finds no usable copy: nothing was stored, the
// file is rejected, or the endpoint is one that is never cached.
const QString kOfflineError = QStringLiteral("离线模式下无可用缓存数据");

// Waits for the task to finish and hands back its result, so the cases can be written as plain
// sequential steps instead of coroutines.
template <typename T>
T run(QCoro::Task<T>&& task) {
  return testsupport::await(std::move(task));
}

// A file that cannot be opened reads as empty bytes. Splitting those at '.' gives one part, so a
// check for two parts fails in that case too.
QByteArray readFile(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// Makes the folder when no online answer has made it yet.
void writeFile(const QString& path, const QByteArray& bytes) {
  // path() of a QFileInfo is the parent folder, and mkpath also succeeds when that folder already
  // exists.
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  // Truncate matters because the files are often overwritten with shorter content, and a leftover
  // tail would spoil the tag. The bytes are flushed when f goes out of scope, before the caller's
  // next request reads the file.
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(bytes);
}
// One call of a cached endpoint by name: its status, message, code and record as JSON (null without one).
struct CachedCall {
  // The endpoints return different record types. Turning the record into JSON gives them one
  // common form, so a single table-driven case can compare them all.
  ApiStatus status = ApiStatus::initial;
  QString message;
  std::optional<qint64> code;
  Json data;
};

// Runs the task and flattens its typed response. A missing message becomes an empty text and a
// missing record a null JSON value, while a missing code stays nullopt so that it can be told from
// code 0.
template <typename T>
CachedCall cachedCall(QCoro::Task<ApiResponse<T>>&& task) {
  const ApiResponse<T> response = run(std::move(task));
  return {response.status, response.message.value_or(QString()), response.code,
          response.data ? response.data->toJson() : Json()};
}

// Maps a name from the table in serverErrorKeepsTheCopy_data to a real call. The arguments are
// fixed here and must fit the paths in that table: getModel(12) belongs to "/models/12", for
// example. If one side changes alone, the server rule no longer applies to the call.
CachedCall callCached(const QString& operation) {
  auto& detail = InstructionDetailApiService::instance();
  if (operation == "getModelList") return cachedCall(DeviceModelListApiService::instance().getModelList());
  if (operation == "getModel") return cachedCall(DeviceModelApiService::instance().getModel(12));
  if (operation == "getModelStatusList") {
    return cachedCall(ModelStatusListApiService::instance().getModelStatusList(QStringLiteral("QS600")));
  }
  if (operation == "getInstructionDetail") return cachedCall(detail.getInstructionDetail(QStringLiteral("QS600")));
  // Asks for the same path as getInstructionDetail. Only the type id sent as a parameter differs,
  // and that gives it a cache file of its own.
  if (operation == "getInstructionDetailFromTypeId") {
    return cachedCall(detail.getInstructionDetailFromTypeId(QStringLiteral("QS600"), 1));
  }
  if (operation == "getAllInstructionTypes") {
    return cachedCall(InstructionTypeApiService::instance().getAllInstructionTypes());
  }
  if (operation == "queryLanguageSupportList") {
    return cachedCall(LanguageApiService::instance().queryLanguageSupportList());
  }
  // qFatal ends the whole run, so a misspelt name in the table cannot pass as an empty result.
  qFatal("unknown operation");
}
}  // namespace

// Qt Test runs the private slots in the order of their declaration and calls init() and cleanup()
// around each case, and around each row of a case with a _data slot. A failed check returns from
// the slot at once, so whatever must be undone in any event belongs in cleanup().
class TestOfflineCache : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void cacheKeys_data();
  void cacheKeys();
  void textsOneRuleWouldMergeKeepTheirOwnFiles();
  void fileNameAndContent();
  void offlineAnswersFromAnOnlineRun();
  void neverCachedEndpointsFailOffline();
  void badFilesReadAsAbsent_data();
  void badFilesReadAsAbsent();
  void anotherTagKeyIgnoresEveryFile();
  void secondOnlineCallReplacesTheCopy();
  void unreadableCopies();
  void failedCacheWriteStillSucceeds();
  void malformedAnswerKeepsTheCopy_data();
  void malformedAnswerKeepsTheCopy();
  void serverErrorKeepsTheCopy_data();
  void serverErrorKeepsTheCopy();
  void manySmallRecordsKeepAReadableCopy();
  void copiesWrittenAsRecordsStillLoad();

 private:
  // Path of the copy that getModel(12) leaves. It is worked out on each call, so it follows the
  // current service and tag key rather than a value remembered from an earlier case.
  QString modelFile() { return OfflineCacheService::instance().cacheFile(QStringLiteral("/models/12")); }
  // One process serves all cases. init() resets it, which also clears the recorded requests, so a
  // count covers the current case alone.
  FakeServerProcess m_server;
  const testsupport::BuiltInTexts m_texts{QStringLiteral("zh")};  // the failures read in Chinese
};

// When this check fails, Qt Test runs none of the cases, which avoids a long list of failures that
// all have the same cause.
void TestOfflineCache::initTestCase() { QVERIFY(m_server.isRunning()); }

void TestOfflineCache::init() {
  // Services of their own for each case (online, the cache's read values forgotten); the files stay.
  testsupport::renewServices();
  // The address and token are set after renewServices(), because they have to go into the
  // ApiClient that this case will use.
  m_server.reset();
  ApiClient::instance().updateBaseUrl(m_server.baseUrl());
  ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
}

// Runs after a failed case as well. Without it, a case that stopped while another tag key was set
// would make the following cases work under that key.
void TestOfflineCache::cleanup() {
  Preferences::instance().remove(QString::fromLatin1(OfflineCacheService::kTagKeyPreference));
}

// The expected keys are the endpoint, one joining "_" and the compact JSON of the parameters, with
// each character that is not a letter or digit turned into "_". For {"modelCode":"QS600"} the
// joining "_" and the two characters {" give three underscores before modelCode, ":" gives three
// in the middle, and "} gives two at the end.
void TestOfflineCache::cacheKeys_data() {
  QTest::addColumn<QString>("endpoint");
  QTest::addColumn<Json>("parameters");
  QTest::addColumn<QString>("key");
  QTest::newRow("model list with a code")
      << "/models/list" << Json{{"modelCode", "QS600"}} << "_models_list___modelCode___QS600__";
  // Null parameters and an empty map both leave the endpoint alone, so a caller may pass either
  // and reach the same file.
  QTest::newRow("model list without parameters") << "/models/list" << Json() << "_models_list";
  QTest::newRow("model list with an empty map") << "/models/list" << Json::object() << "_models_list";
  // A number has no quotes, so fewer underscores surround it than a text: two before 12 for the
  // closing quote and the colon, and one after it for the brace.
  QTest::newRow("detail of one type") << "/instruction/detail/QS600" << Json{{"instructionTypeId", 12}}
                                      << "_instruction_detail_QS600___instructionTypeId__12_";
  // The map is written with b first, yet a comes first in the key. The order in which a caller
  // adds parameters therefore does not lead to a second file.
  QTest::newRow("keys sorted") << "/x" << Json{{"b", 1}, {"a", 2}} << "_x___a__2__b__1_";
  QTest::newRow("slash in a model code") << "/status/list/Kqs600/Lite" << Json() << "_status_list_Kqs600_Lite";
}

void TestOfflineCache::cacheKeys() {
  QFETCH(QString, endpoint);
  QFETCH(Json, parameters);
  QFETCH(QString, key);
  QCOMPARE(OfflineCacheService::cacheKey(endpoint, parameters), key);
}

// All records are saved before any is read back. If two cases shared a file, the later save would
// overwrite the earlier one, and the second loop would find the wrong endpoint or parameters in
// it.
void TestOfflineCache::textsOneRuleWouldMergeKeepTheirOwnFiles() {
  // Every character but letters and digits becomes "_": texts where that could merge two answers (a "-", "_" or
  // blank of a model code, a number that is not a whole one) get a key of their own.
  struct Case {
    QString endpoint;
    Json parameters;
    QString key;  // empty: the replaced text followed by "_" and 8 hex digits
  };
  // The texts come in groups that are easily confused. The model codes "Kqs600-Lite",
  // "Kqs600_Lite" and "Kqs600 Lite" would all become "_status_list_Kqs600_Lite", which is the key
  // that "Kqs600/Lite" keeps without a suffix.
  const QList<Case> cases = {
      {QStringLiteral("/status/list/Kqs600-Lite"), Json(), QString()},
      {QStringLiteral("/status/list/Kqs600_Lite"), Json(), QString()},
      {QStringLiteral("/status/list/Kqs600 Lite"), Json(), QString()},
      {QStringLiteral("/status/list/MB726 Pro"), Json(), QString()},
      {QStringLiteral("/status/list/Kqs600/Lite"), Json(), QStringLiteral("_status_list_Kqs600_Lite")},
      {QStringLiteral("/models/list"), Json{{"modelCode", "a-b"}}, QString()},
      {QStringLiteral("/models/list"), Json{{"modelCode", "a_b"}}, QString()},
      {QStringLiteral("/models/list"), Json{{"modelCode", "ab"}}, QStringLiteral("_models_list___modelCode___ab__")},
      {QStringLiteral("/x"), Json{{"a", -1}}, QString()},
      {QStringLiteral("/x"), Json{{"a", 1}}, QStringLiteral("_x___a__1_")},
      {QStringLiteral("/x"), Json{{"a", 1.5}}, QString()},
      {QStringLiteral("/x"), Json{{"a", 15}}, QStringLiteral("_x___a__15_")},
  };
  // Tests the form of the suffix only, not its digits. That the suffixes differ from each other is
  // shown by reading the records back.
  static const QRegularExpression suffixed(QStringLiteral("_[0-9a-f]{8}$"));
  OfflineCacheService& cache = OfflineCacheService::instance();
  for (const Case& c : cases) {
    const QString key = OfflineCacheService::cacheKey(c.endpoint, c.parameters);
    if (c.key.isEmpty()) {
      QVERIFY2(suffixed.match(key).hasMatch(), qPrintable(key));
    } else {
      QCOMPARE(key, c.key);
    }
    // Each record carries its own endpoint and parameters, so what is read back shows which case
    // wrote it.
    const Json record = {{"endpoint", c.endpoint.toStdString()}, {"parameters", c.parameters}};
    QCOMPARE(cache.saveResponse(c.endpoint, json::dump(record).toUtf8(), c.parameters), QString());
  }
  for (const Case& c : cases) {
    const auto value = cache.getCachedResponse(c.endpoint, c.parameters);
    QVERIFY2(value && (*value)["endpoint"] == c.endpoint.toStdString() && (*value)["parameters"] == c.parameters,
             qPrintable(c.endpoint + QLatin1Char(' ') + json::dump(c.parameters)));
  }
}

// Rebuilds the file format by hand instead of asking the service, so a change to the name or
// layout that would orphan existing copies is noticed here. The name is the base64 of the key, a
// dot, the hex HMAC-SHA256 of the key, and ".json".
void TestOfflineCache::fileNameAndContent() {
  const auto online = run(DeviceModelApiService::instance().getModel(12));
  QCOMPARE(online.status, ApiStatus::success);
  const QString key = QStringLiteral("_models_12");
  const QString name =
      QString::fromLatin1(key.toUtf8().toBase64()) + QLatin1Char('.') +
      QString::fromLatin1(
          QMessageAuthenticationCode::hash(key.toUtf8(), "korvane-offline-426", QCryptographicHash::Sha256).toHex()) +
      QStringLiteral(".json");
  const QString path = testsupport::workDir() + QStringLiteral("/dataCache/") + name;
  QVERIFY2(QFile::exists(path), qPrintable(path));
  const QByteArray content = readFile(path);
  // The content is the base64 of the answer, a dot and a hex tag. Neither base64 nor hex uses a
  // dot, so a valid file splits into exactly two parts.
  const QList<QByteArray> parts = content.split('.');
  QCOMPARE(parts.size(), 2);
  // The answer as the server sent it, which reads as the same record.
  const QByteArray answer = QByteArray::fromBase64(parts[0]);
  // Asks the server again without going through the service, to get the raw bytes that the stored
  // copy has to equal.
  const auto sent = run(ApiClient::instance().post(QStringLiteral("/models/12")));
  QCOMPARE(answer, sent.value().bytes);
  QCOMPARE(ModelResponse::fromJson(json::parse(answer)), *online.data);
  // The tag covers the decoded answer, not its base64 text.
  QCOMPARE(parts[1], QMessageAuthenticationCode::hash(QByteArray::fromBase64(parts[0]), "korvane-offline-426",
                                                      QCryptographicHash::Sha256)
                         .toHex());
  // The two counts agree only if every file in the folder, hidden ones included, has ".json" in
  // its name, so a temporary file left behind by a write would be noticed.
  QCOMPARE(QDir(testsupport::workDir() + QStringLiteral("/dataCache"))
               .entryList(QDir::Files | QDir::Hidden)
               .filter(".json")
               .size(),
           QDir(testsupport::workDir() + QStringLiteral("/dataCache")).entryList(QDir::Files | QDir::Hidden).size());

  // Non-ASCII text is stored as itself, not escaped.
  const auto languages = run(LanguageApiService::instance().queryLanguageSupportList());
  const QByteArray stored = QByteArray::fromBase64(
      readFile(OfflineCacheService::instance().cacheFile(QStringLiteral("/lang/queryLang"))).split('.').value(0));
  QVERIFY(stored.contains("简体中文"));
  QCOMPARE(languages.status, ApiStatus::success);
}

// Makes nine different calls online, repeats them offline and compares the records. The calls
// include pairs that share a path and differ only in parameters, which would answer for each other
// if the parameters were left out of the key.
void TestOfflineCache::offlineAnswersFromAnOnlineRun() {
  auto& list = DeviceModelListApiService::instance();
  auto& detail = InstructionDetailApiService::instance();
  const auto languages = run(LanguageApiService::instance().queryLanguageSupportList());
  const auto allModels = run(list.getModelList());
  const auto oneModel = run(list.getModelList(QStringLiteral("QS600")));
  const auto model = run(DeviceModelApiService::instance().getModel(27));
  const auto status = run(ModelStatusListApiService::instance().getModelStatusList(QStringLiteral("MB726 Pro")));
  const auto details = run(detail.getInstructionDetail(QStringLiteral("QS600")));
  const auto network = run(detail.getInstructionDetailFromTypeId(QStringLiteral("QS600"), 1));
  const auto alarms = run(detail.getInstructionDetailFromTypeId(QStringLiteral("QS600"), 3));
  const auto types = run(InstructionTypeApiService::instance().getAllInstructionTypes());
  // One request for each call above: none of them was answered from a copy while online. The reset
  // that follows starts the count at zero for the offline part.
  QCOMPARE(m_server.requests().size(), size_t(9));
  m_server.reset();

  ApiConfig::instance().setOfflineMode(true);
  // Counts reports of network failures. Being offline on purpose is not such a failure, so the
  // count must still be 0 at the end, even after the call that finds no copy.
  RecordingNetworkErrorHook hook;
  QCOMPARE(run(LanguageApiService::instance().queryLanguageSupportList()).data, languages.data);
  QCOMPARE(run(list.getModelList()).data, allModels.data);
  QCOMPARE(run(list.getModelList(QStringLiteral("QS600"))).data, oneModel.data);
  QCOMPARE(run(DeviceModelApiService::instance().getModel(27)).data, model.data);
  QCOMPARE(run(ModelStatusListApiService::instance().getModelStatusList(QStringLiteral("MB726 Pro"))).data,
           status.data);
  QCOMPARE(run(detail.getInstructionDetail(QStringLiteral("QS600"))).data, details.data);
  QCOMPARE(run(detail.getInstructionDetailFromTypeId(QStringLiteral("QS600"), 1)).data, network.data);
  QCOMPARE(run(detail.getInstructionDetailFromTypeId(QStringLiteral("QS600"), 3)).data, alarms.data);
  QCOMPARE(run(InstructionTypeApiService::instance().getAllInstructionTypes()).data, types.data);
  QVERIFY(network.data->data.size() != details.data->data.size());  // separate entries per type id
  QVERIFY(allModels.data->data.size() != oneModel.data->data.size());

  // Model 31 is not fetched online by any case here, so no copy of it exists although files
  // outlive the cases.
  const auto never = run(DeviceModelApiService::instance().getModel(31));
  QCOMPARE(never.status, ApiStatus::error);
  QCOMPARE(never.message, std::optional<QString>(kOfflineError));
  QVERIFY(m_server.requests().empty());
  QCOMPARE(hook.calls, 0);
}

void TestOfflineCache::neverCachedEndpointsFailOffline() {
  // An online run of each first: nothing of theirs is stored.
  const QDir cache(testsupport::workDir() + QStringLiteral("/dataCache"));
  // Compared as a difference, not with zero, because earlier cases leave their files in the
  // folder.
  const int before = cache.entryList(QDir::Files).size();
  run(UserFileListApiService::instance().getUserConfigFileList());
  run(UserFileListApiService::instance().getCloudCapacity());
  run(InstructionApiService::instance().getInstructions(InstructionType::shortcut));
  run(LanguageApiService::instance().queryLanguageKeys(QStringLiteral("en")));
  QCOMPARE(cache.entryList(QDir::Files).size(), before);

  // Even a valid tagged file under the never-cached key is not read.
  writeFile(OfflineCacheService::instance().cacheFile(QStringLiteral("/file/configFile/list")),
            OfflineCacheService::instance().encrypt(QStringLiteral(R"({"data":[]})")).toUtf8());
  // Drops the requests of the online run above, so that the empty list checked at the end speaks
  // for the offline calls alone.
  m_server.reset();
  ApiConfig::instance().setOfflineMode(true);
  RecordingNetworkErrorHook hook;
  QCOMPARE(run(UserApiService::instance().loginWithPassword("tech01", kTech01Digest)).message, kOfflineError);
  QCOMPARE(run(UserFileListApiService::instance().getUserConfigFileList()).message, kOfflineError);
  QCOMPARE(run(UserFileListApiService::instance().getCloudCapacity()).message, kOfflineError);
  // Calls that change data on the server fail like the reads do, with the same message and without
  // a request being sent.
  QCOMPARE(run(UserFileListApiService::instance().deleteFile("cfg/801.json")).message, kOfflineError);
  QCOMPARE(run(UserFileListApiService::instance().updateConfigFile("a", QString(), 801)).message, kOfflineError);
  QCOMPARE(run(InstructionApiService::instance().getInstructions(InstructionType::shortcut)).message, kOfflineError);
  QCOMPARE(run(InstructionApiService::instance().deleteInstructions({1})).message, kOfflineError);
  QCOMPARE(run(LanguageApiService::instance().queryLanguageKeys(QStringLiteral("en"))).message, kOfflineError);
  QVERIFY(m_server.requests().empty());
  QCOMPARE(hook.calls, 0);
}

// Each value selects a branch in badFilesReadAsAbsent. "garbage" has no branch of its own and
// takes the final else.
void TestOfflineCache::badFilesReadAsAbsent_data() {
  QTest::addColumn<QString>("change");
  QTest::newRow("one character changed") << "tamper";
  QTest::newRow("tagged with another key") << "foreign";
  QTest::newRow("three parts") << "three";
  QTest::newRow("upper-case tag") << "upper";
  QTest::newRow("not base64") << "garbage";
  QTest::newRow("a tagged answer nested 100,000 deep") << "deep";
  QTest::newRow("a FIFO") << "fifo";
}

// Goes online, offline, online and offline again on the same services. Renewing them in between
// would drop the value already read and hide a service that answers from memory after the file
// changed.
void TestOfflineCache::badFilesReadAsAbsent() {
  QFETCH(QString, change);
  QCOMPARE(run(DeviceModelApiService::instance().getModel(12)).status, ApiStatus::success);
  // Read once as it is: a value read before is never handed out for a file that changed since.
  ApiConfig::instance().setOfflineMode(true);
  QCOMPARE(run(DeviceModelApiService::instance().getModel(12)).status, ApiStatus::success);
  ApiConfig::instance().setOfflineMode(false);
  const QString path = modelFile();
  QByteArray content = readFile(path);
  const QList<QByteArray> parts = content.split('.');
  const QByteArray text = QByteArray::fromBase64(parts[0]);
  if (change == "tamper") {
    // Position 10 lies in the base64 part. Choosing 'B' when an 'A' is already there makes sure
    // the character really changes, so the decoded answer no longer fits its tag.
    content[10] = content[10] == 'A' ? 'B' : 'A';
  } else if (change == "foreign") {
    // Well formed in every respect, with a tag that is right for the text but made with another
    // key.
    content = parts[0] + '.' +
              QMessageAuthenticationCode::hash(text, "other-offline-key-9", QCryptographicHash::Sha256).toHex();
  } else if (change == "three") {
    // The first two parts stay valid, so a reader that ignored the surplus part would accept the
    // file.
    content = parts[0] + '.' + parts[1] + ".extra";
  } else if (change == "upper") {
    // The same hex value in capitals: the tag is compared as text and must be in lower case.
    content = parts[0] + '.' + parts[1].toUpper();
  } else if (change == "deep") {
    // The tag is valid here, so the file gets past the tag check, and it is the nesting that must
    // be turned down without exhausting the stack.
    content = OfflineCacheService::instance().encrypt(QString::fromLatin1(testsupport::deepJson(100000))).toUtf8();
  } else {
    content = "%%%." + parts[1];
  }
  if (change == "fifo") {
    // The regular file has to go first, since a FIFO cannot be created under a name that is
    // already taken.
    QVERIFY(QFile::remove(path));
    testsupport::makeFifo(path);
  } else {
    writeFile(path, content);
  }
  ApiConfig::instance().setOfflineMode(true);
  // Opening a FIFO for reading normally waits until something opens it for writing, which nothing
  // here does. The guard covers a call that would wait forever.
  testsupport::HangGuard guard;
  const auto offline = run(DeviceModelApiService::instance().getModel(12));
  QCOMPARE(offline.status, ApiStatus::error);
  QCOMPARE(offline.message, std::optional<QString>(kOfflineError));
}

// Changes the key while a good copy is on disk and its value has already been read once. Neither
// may be used under the new key.
void TestOfflineCache::anotherTagKeyIgnoresEveryFile() {
  QCOMPARE(run(DeviceModelApiService::instance().getModel(12)).status, ApiStatus::success);
  ApiConfig::instance().setOfflineMode(true);
  QCOMPARE(run(DeviceModelApiService::instance().getModel(12)).status, ApiStatus::success);  // read once
  Preferences::instance().setString(QString::fromLatin1(OfflineCacheService::kTagKeyPreference),
                                    QStringLiteral("fleet-service-key-7"));
  ApiConfig::instance().setOfflineMode(true);
  QCOMPARE(run(DeviceModelApiService::instance().getModel(12)).message, std::optional<QString>(kOfflineError));
  Preferences::instance().remove(QString::fromLatin1(OfflineCacheService::kTagKeyPreference));
  // The file was never deleted, only not accepted, so it works again once the key is back, without
  // new services or another online call.
  QCOMPARE(run(DeviceModelApiService::instance().getModel(12)).status, ApiStatus::success);
}

void TestOfflineCache::secondOnlineCallReplacesTheCopy() {
  QCOMPARE(run(DeviceModelApiService::instance().getModel(12)).status, ApiStatus::success);
  // The server sees paths with "/client" in front of the endpoint, so rules are written with it
  // while cache keys are not.
  m_server.rule(Json{{"path", "/client/models/12"},
                     {"body", {{"code", 0}, {"msg", "changed"}, {"data", {{"id", 12}, {"deviceTypeId", {3}}}}}}});
  QCOMPARE(run(DeviceModelApiService::instance().getModel(12)).data->msg, std::optional<QString>("changed"));
  ApiConfig::instance().setOfflineMode(true);
  const auto offline = run(DeviceModelApiService::instance().getModel(12));
  QCOMPARE(offline.data->msg, std::optional<QString>("changed"));
  QCOMPARE(offline.data->data.deviceTypeId, QList<qint64>({3}));
}

// Here the tags are valid and the content is what does not fit, so the caller hears of a failed
// deserialization instead of a missing copy.
void TestOfflineCache::unreadableCopies() {
  auto& cache = OfflineCacheService::instance();
  ApiConfig::instance().setOfflineMode(true);
  testsupport::DiagCapture capture;

  // Valid JSON, but an array where the record needs an object.
  writeFile(modelFile(), cache.encrypt(QStringLiteral("[1,2]")).toUtf8());
  auto response = run(DeviceModelApiService::instance().getModel(12));
  QCOMPARE(response.status, ApiStatus::error);
  QVERIFY(response.message->startsWith(QStringLiteral("缓存数据反序列化失败: ")));
  QVERIFY(capture.contains(QStringLiteral("Cache data deserialization failed: ")));

  // An object this time, but its model has no deviceTypeId. It fails one step later, while the
  // record is built, and so the message carries a second prefix.
  writeFile(modelFile(), cache.encrypt(QStringLiteral(R"({"data":{"id":12}})")).toUtf8());
  response = run(DeviceModelApiService::instance().getModel(12));
  QVERIFY(response.message->startsWith(QStringLiteral("缓存数据反序列化失败: deserialization failed: ")));
  QVERIFY(capture.contains(QStringLiteral("Deserialization failed: ")));
}

void TestOfflineCache::failedCacheWriteStillSucceeds() {
  const QString folder = testsupport::workDir() + QStringLiteral("/dataCache");
  // This also removes the copies of all earlier cases. Later cases are not affected, since they
  // fetch or write what they need.
  QVERIFY(QDir(folder).removeRecursively());
  // A plain file under the folder's name stops every write below it, whatever rights the user
  // running the tests has.
  writeFile(folder, "not a folder");  // the cache cannot be written
  testsupport::DiagCapture capture;
  const auto online = run(DeviceModelApiService::instance().getModel(12));
  QCOMPARE(online.status, ApiStatus::success);
  QCOMPARE(online.data->data.modelCode, std::optional<QString>("QS600"));
  QVERIFY(capture.contains(QStringLiteral("Failed to write offline cache for /models/12: ")));
  // While this file exists no folder can be made in its place, and the later cases could not store
  // anything.
  QFile::remove(folder);
}

// Each row is a "data" value that is no list of valid models, from the wrong outer type down to a
// single field: an id sent as the text "1" is refused, not converted.
void TestOfflineCache::malformedAnswerKeepsTheCopy_data() {
  QTest::addColumn<Json>("data");
  QTest::newRow("data is an object") << Json{{"id", 1}, {"deviceTypeId", {1}}};
  QTest::newRow("data is a text") << Json("models");
  QTest::newRow("an element is a number") << Json::array({1});
  QTest::newRow("a model without deviceTypeId") << Json::array({{{"id", 1}}});
  QTest::newRow("a field of the wrong type") << Json::array({{{"id", "1"}, {"deviceTypeId", {1}}}});
}

void TestOfflineCache::malformedAnswerKeepsTheCopy() {
  QFETCH(Json, data);
  auto& list = DeviceModelListApiService::instance();
  const auto good = run(list.getModelList());
  QCOMPARE(good.status, ApiStatus::success);
  QVERIFY(!good.data->data.isEmpty());

  // Code 0 and "success" make the answer look good from outside, so only reading the records can
  // reject it. The copy may therefore be replaced only after that has worked.
  m_server.rule(Json{{"path", "/client/models/list"}, {"body", {{"code", 0}, {"msg", "success"}, {"data", data}}}});
  const auto bad = run(list.getModelList());
  QCOMPARE(bad.status, ApiStatus::error);
  QVERIFY2(bad.message->startsWith(QStringLiteral("解析响应失败: ")), qPrintable(*bad.message));

  ApiConfig::instance().setOfflineMode(true);
  const auto offline = run(list.getModelList());
  QCOMPARE(offline.status, ApiStatus::success);
  QCOMPARE(offline.data, good.data);
}

// Each of the seven endpoints gets three failure rows, 21 in all. The remaining rows try further
// spellings of the flag and missing fields, mostly on the model list.
void TestOfflineCache::serverErrorKeepsTheCopy_data() {
  QTest::addColumn<QString>("operation");
  QTest::addColumn<QString>("path");
  QTest::addColumn<Json>("body");        // the answer, with status 200
  QTest::addColumn<QString>("message");  // "": a success online (an answer without data)
  QTest::addColumn<qint64>("code");      // -1: none
  // Has its own msg, which is what the caller must see. The bodies without a msg further down
  // expect the general server error text instead.
  const Json busy{{"code", 500}, {"success", false}, {"msg", "服务繁忙"}, {"data", nullptr}};
  const QList<QPair<const char*, const char*>> endpoints = {
      {"getModelList", "/models/list"},
      {"getModel", "/models/12"},
      {"getModelStatusList", "/status/list/QS600"},
      {"getInstructionDetail", "/instruction/detail/QS600"},
      {"getInstructionDetailFromTypeId", "/instruction/detail/QS600"},
      {"getAllInstructionTypes", "/instruction/type/listAll"},
      {"queryLanguageSupportList", "/lang/queryLang"},
  };
  // The failure flag given as text, with an empty list: no copy is replaced by it.
  const Json textFlag{{"success", "false"}, {"data", Json::array()}};
  // Code 0 beside a failure flag with blanks around it: the flag decides.
  const Json paddedFlag{{"code", 0}, {"success", "False "}, {"data", Json::array()}};
  for (const auto& [operation, path] : endpoints) {
    QTest::addRow("%s: code 500", operation) << operation << path << busy << "服务繁忙" << qint64(500);
    QTest::addRow("%s: success \"false\" as text", operation)
        << operation << path << textFlag << "服务器返回错误" << qint64(-1);
    QTest::addRow("%s: success \"False \" with code 0", operation)
        << operation << path << paddedFlag << "服务器返回错误" << qint64(0);
  }
  const QList<QPair<const char*, Json>> failingFlags = {
      {"text \" false\"", " false"}, {"number 0", 0}, {"text \"0\"", "0"}, {"text \"no\"", "no"}, {"empty text", ""}};
  // With code 0 in each of these bodies, the flag alone makes them failures. It is judged by its
  // meaning, so numbers and words count as well as booleans.
  for (const auto& [name, flag] : failingFlags) {
    QTest::addRow("model list: success as %s", name)
        << "getModelList"
        << "/models/list" << Json{{"code", 0}, {"success", flag}, {"msg", "维护中"}, {"data", Json::array()}}
        << "维护中" << qint64(0);
  }
  // A flag that says true, or none, is a success; without data nothing replaces the copy.
  for (const auto& [name, flag] :
       QList<QPair<const char*, Json>>{{"text \" TRUE \"", " TRUE "}, {"number 1", 1}, {"null", nullptr}}) {
    QTest::addRow("model list: success as %s, without data", name)
        << "getModelList"
        << "/models/list" << Json{{"success", flag}, {"code", 0}} << "" << qint64(-1);
  }
  // There is no code in these bodies, so the error must come without one, which the table writes
  // as -1.
  for (const char* flag : {"False", "FALSE"}) {
    QTest::addRow("model list: success \"%s\"", flag)
        << "getModelList"
        << "/models/list" << Json{{"success", flag}, {"msg", "维护中"}, {"data", Json::array()}} << "维护中"
        << qint64(-1);
  }
  QTest::newRow("model list: success \"true\" as text, without data")
      << "getModelList"
      << "/models/list" << Json{{"success", "true"}, {"code", 0}} << "" << qint64(-1);
  QTest::newRow("model list: failure without msg or data")
      << "getModelList"
      << "/models/list" << Json{{"code", 500}, {"success", false}} << "服务器返回错误" << qint64(500);
  QTest::newRow("model list: success false with a list")
      << "getModelList"
      << "/models/list" << Json{{"success", false}, {"msg", "维护中"}, {"data", Json::array()}} << "维护中"
      << qint64(-1);
  QTest::newRow("model list: success without data")
      << "getModelList"
      << "/models/list" << Json{{"code", 0}, {"msg", "success"}} << "" << qint64(-1);
  QTest::newRow("status list: data null")
      << "getModelStatusList"
      << "/status/list/QS600" << Json{{"code", 0}, {"data", nullptr}} << "" << qint64(-1);
  QTest::newRow("language list: success without data") << "queryLanguageSupportList"
                                                       << "/lang/queryLang" << Json{{"code", 0}} << "" << qint64(-1);
}

// Stores a good copy, lets the server give the row's answer to the same call, then goes offline
// and expects the first record. Getting the good copy within the case keeps a row from depending
// on files of earlier rows.
void TestOfflineCache::serverErrorKeepsTheCopy() {
  QFETCH(QString, operation);
  QFETCH(QString, path);
  QFETCH(Json, body);
  QFETCH(QString, message);
  QFETCH(qint64, code);
  const CachedCall good = callCached(operation);
  QCOMPARE(good.status, ApiStatus::success);

  m_server.rule(Json{{"path", "/client" + path.toStdString()}, {"body", body}});
  RecordingNetworkErrorHook hook;
  const CachedCall answered = callCached(operation);
  // The code is compared for failures only. The success rows therefore hold -1 even where their
  // body has code 0.
  if (message.isEmpty()) {
    QCOMPARE(answered.status, ApiStatus::success);
  } else {
    QCOMPARE(answered.status, ApiStatus::error);
    QCOMPARE(answered.message, message);
    QCOMPARE(answered.code, code < 0 ? std::nullopt : std::optional<qint64>(code));
  }
  QCOMPARE(hook.calls, 0);  // the server answered: no network failure

  ApiConfig::instance().setOfflineMode(true);
  const CachedCall offline = callCached(operation);
  QCOMPARE(offline.status, ApiStatus::success);
  // Compared as text so that a mismatch prints both records.
  QCOMPARE(QString::fromStdString(offline.data.dump()), QString::fromStdString(good.data.dump()));
}

void TestOfflineCache::manySmallRecordsKeepAReadableCopy() {
  // 150,000 instructions of one field (1.35 MB): the copy is the answer itself, not every record written out with
  // all its fields, and offline mode reads it back.
  const int count = 150000;
  // Each part is a text with its repeat count, which keeps the rule itself small. The 149,999
  // records with a comma and the last one without give 150,000.
  const Json parts = Json::array({Json::array({"{\"code\":0,\"msg\":\"success\",\"data\":[", 1}),
                                  Json::array({"{\"id\":1},", count - 1}), Json::array({"{\"id\":1}]}", 1})});
  m_server.rule(Json{{"path", "/client/instruction/detail/QS600"}, {"bodyParts", parts}});
  auto& detail = InstructionDetailApiService::instance();
  const auto online = run(detail.getInstructionDetail(QStringLiteral("QS600")));
  QCOMPARE(online.status, ApiStatus::success);
  QCOMPARE(online.data->data.size(), count);
  const QFileInfo file(OfflineCacheService::instance().cacheFile(QStringLiteral("/instruction/detail/QS600")));
  // The answer is about 1,350,000 bytes, 9 for each record. Base64 makes that about 1.8 million,
  // and the dot and tag add 65, which stays under the limit of 2,097,152.
  QVERIFY2(file.size() < 2 * 1024 * 1024, qPrintable(QString::number(file.size())));

  ApiConfig::instance().setOfflineMode(true);
  const auto offline = run(detail.getInstructionDetail(QStringLiteral("QS600")));
  QCOMPARE(offline.status, ApiStatus::success);
  QCOMPARE(offline.data->data.size(), count);
  // The last record shows that the copy was read through to its end.
  QCOMPARE(offline.data->data.last().id, std::optional<qint64>(1));
}

void TestOfflineCache::copiesWrittenAsRecordsStillLoad() {
  // Earlier copies hold each record written out with all its fields (nulls included) rather than the answer.
  auto& detail = InstructionDetailApiService::instance();
  auto& list = DeviceModelListApiService::instance();
  const auto details = run(detail.getInstructionDetail(QStringLiteral("QS600")));
  const auto models = run(list.getModelList());
  auto& cache = OfflineCacheService::instance();
  // Replaces the copy just stored with the fuller form. encrypt() adds a valid tag, so only the
  // form of the content differs from what the service wrote.
  writeFile(cache.cacheFile(QStringLiteral("/instruction/detail/QS600")),
            cache.encrypt(json::dump(details.data->toJson())).toUtf8());
  // The empty map leads to the same file as no parameters, the one getModelList() reads.
  writeFile(cache.cacheFile(QStringLiteral("/models/list"), Json::object()),
            cache.encrypt(json::dump(models.data->toJson())).toUtf8());
  ApiConfig::instance().setOfflineMode(true);
  QCOMPARE(run(detail.getInstructionDetail(QStringLiteral("QS600"))).data, details.data);
  QCOMPARE(run(list.getModelList()).data, models.data);
}

// The .moc file has to be included below because the Q_OBJECT class is declared in a .cpp file.
// Without it the class's meta-object code would be missing when linking.
KORVANE_TEST_MAIN(TestOfflineCache)
#include "test_offline_cache.moc"
