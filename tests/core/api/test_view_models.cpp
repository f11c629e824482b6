/*
 * Runs the API view models against a fake server process and checks what they store and when they
 * signal it. A typical test builds a view model on a service, records a slot's status at each
 * changed signal, awaits a fetch, then compares the recorded sequence and the stored data.
 * Failures and delays come from rules given to the server before the request. The server, the API
 * client and the token manager are shared by all tests, so the server is reset before each one,
 * and the cloud file tests log in first.
 */
#include <QFile>

#include "core/api/api_client.h"
#include "core/api/model_status_list_api_service.h"
#include "core/api/token_manager.h"
#include "core/api/user_api_service.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/api/view_models/instruction_detail_view_model.h"
#include "core/api/view_models/instruction_type_view_model.h"
#include "core/api/view_models/modelstatus_list_view_model.h"
#include "core/api/view_models/user_file_view_model.h"
#include "core/api/view_models/user_view_model.h"
#include "fake_server_process.h"
#include "recording_network_error_hook.h"
#include "support/await_task.h"
#include "support/harness.h"

namespace {

// What each notification saw: the slot's status at that moment.
template <typename VM, typename T>
void watch(VM& viewModel, const ApiResponse<T>& (VM::*slot)() const, QList<ApiStatus>* seen) {
  // The signal does not tell which slot changed, so every notification adds an entry, even when
  // another slot caused it. The list is held by pointer and must stay alive as long as the view
  // model can signal.
  QObject::connect(&viewModel, &ViewModel::changed, &viewModel,
                   [&viewModel, slot, seen] { seen->append((viewModel.*slot)().status); });
}

const QList<ApiStatus> kLoadingThenSuccess{ApiStatus::loading, ApiStatus::success};
const QList<ApiStatus> kLoadingThenError{ApiStatus::loading, ApiStatus::error};

}  // namespace

// Slot transitions and notification counts of the view models, against the fake server.
class TestViewModels : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void login_data();
  void login();
  void modelListTellsOnceWhenStored();
  void modelDetail();
  void lastArrivingModelStays();
  void statusList();
  void cloudFiles();
  void deleteAndCapacityNotifyTwice();
  void uploadAndUpdate();
  void instructions();
  void releasedViewModelDropsTheAnswer();

 private:
  // The view model ends with this call, but the token it obtained stays in the shared TokenManager
  // for the requests that follow. A failed QCOMPARE returns only from this helper, so the test is
  // marked as failed while its caller carries on.
  static void loginTech01() {
    UserViewModel login(UserApiService::instance(), ApiClient::instance());
    testsupport::await(login.loginWithPassword("tech01", kTech01Digest));
    QCOMPARE(login.loginResponse().status, ApiStatus::success);
  }
  // Makes the server answer this path with HTTP 500. The path must match the one the view model
  // requests, including a model code at its end.
  void fail(const char* path) { m_server.rule(Json{{"path", path}, {"status", 500}, {"body", {{"msg", "boom"}}}}); }

  FakeServerProcess m_server;
  RecordingNetworkErrorHook m_dialog;
};

// Runs once, before the first test. The base URL has to be set here because the services send
// their requests through the shared ApiClient, and the server's address is known only once it is
// running.
void TestViewModels::initTestCase() {
  QVERIFY(m_server.isRunning());
  ApiClient::instance().updateBaseUrl(m_server.baseUrl());
  m_dialog.runChecker = false;
}

// Qt Test calls this before every test function and again for every data row, so each login row
// starts from a reset server too.
void TestViewModels::init() { m_server.reset(); }

// Each row gives a password, an optional replacement reply and the slot and token expected
// afterwards. The failing rows cover which message and code reach the slot: the server's own, or
// the gui_loginFailed key with or without a code.
void TestViewModels::login_data() {
  QTest::addColumn<QString>("password");
  QTest::addColumn<QString>("rule");  // a reply in place of the server's, "" for none
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("message");
  QTest::addColumn<qint64>("code");  // -1: none
  QTest::addColumn<QString>("token");
  QTest::newRow("success") << kTech01Digest << "" << int(ApiStatus::success) << "" << qint64(-1)
                           << "fake-token-tech01-5c2e";
  QTest::newRow("wrong password: server's msg and code")
      << "nope"
      << "" << int(ApiStatus::error) << "账号或密码错误" << qint64(1001) << "";
  // The reply has a code but no msg, so the message falls back to the key while the code 7 is
  // still passed on.
  QTest::newRow("no data, no msg") << "x"
                                   << R"({"body":{"code":7}})" << int(ApiStatus::error) << "gui_loginFailed"
                                   << qint64(7) << "";
  // Code 0 alone does not make a login succeed: without data the slot is an error, and the token
  // at the top level of the reply must not be stored.
  QTest::newRow("no data, server's msg") << "x"
                                         << R"({"body":{"code":0,"msg":"账号已停用","token":"t-1"}})"
                                         << int(ApiStatus::error) << "账号已停用" << qint64(0) << "";
  QTest::newRow("transport failure") << "x"
                                     << R"({"close":true,"times":-1})" << int(ApiStatus::error) << "gui_loginFailed"
                                     << qint64(-1) << "";
  // With HTTP status 500 the body is not used: neither "down" nor 9 may appear in the slot.
  QTest::newRow("server error") << "x"
                                << R"({"status":500,"body":{"msg":"down","code":9}})" << int(ApiStatus::error)
                                << "gui_loginFailed" << qint64(-1) << "";
}

void TestViewModels::login() {
  QFETCH(QString, password);
  QFETCH(QString, rule);
  QFETCH(int, status);
  QFETCH(QString, message);
  QFETCH(qint64, code);
  QFETCH(QString, token);
  if (!rule.isEmpty()) {
    Json loginRule = json::parse(rule);
    // The path is the same for every row, so the rows describe only the reply.
    loginRule["path"] = "/client/user/login";
    m_server.rule(loginRule);
  }
  // The token manager outlives the rows. A token left by an earlier row could otherwise pass for
  // one that this login stored.
  TokenManager::instance().setToken(QString());
  UserViewModel viewModel(UserApiService::instance(), ApiClient::instance());
  QList<ApiStatus> seen;
  watch(viewModel, &UserViewModel::loginResponse, &seen);
  testsupport::await(viewModel.loginWithPassword("tech01", password));
  QCOMPARE(seen, (QList<ApiStatus>{ApiStatus::loading, ApiStatus(status)}));
  const ApiResponse<LoginResponse>& slot = viewModel.loginResponse();
  if (slot.status == ApiStatus::success) {
    QCOMPARE(slot.data->data->username, std::optional<QString>("tech01"));
  } else {
    QCOMPARE(slot.message, std::optional<QString>(message));
    // Only a negative number means that no code is expected. Zero is a real code, so the row with
    // code 0 expects an optional holding 0 and not an empty one.
    QCOMPARE(slot.code, code < 0 ? std::nullopt : std::optional<qint64>(code));
    QVERIFY(!slot.data);
  }
  // An absent token and an empty one count as the same here.
  QCOMPARE(TokenManager::instance().token().value_or(QString()), token);
}

// Unlike the other fetches, this one signals only when the answer is stored. The loading state can
// be read from the slot but is not announced.
void TestViewModels::modelListTellsOnceWhenStored() {
  DeviceModelListViewModel viewModel(*testsupport::services().deviceModelListApi);
  QList<ApiStatus> seen;
  watch(viewModel, &DeviceModelListViewModel::modelListResponse, &seen);
  // The task is kept without being awaited, so that the state between the call and the answer can
  // be inspected. The slot is already loading when the call returns.
  auto task = viewModel.fetchModelList();
  QCOMPARE(viewModel.modelListResponse().status, ApiStatus::loading);
  QVERIFY(seen.isEmpty());
  testsupport::await(std::move(task));
  QCOMPARE(seen, QList<ApiStatus>{ApiStatus::success});
  QCOMPARE(size_t(viewModel.models().size()), FakeServerProcess::fixture("models.json").size());

  testsupport::await(viewModel.fetchModelList(QStringLiteral("TK100")));
  QCOMPARE(viewModel.models().size(), 1);

  fail("/client/models/list");
  testsupport::await(viewModel.fetchModelList());
  // The list was not cleared in between, so it holds one entry for each of the three fetches.
  QCOMPARE(seen, (QList<ApiStatus>{ApiStatus::success, ApiStatus::success, ApiStatus::error}));
  QVERIFY(viewModel.models().isEmpty());  // the earlier success is not kept
}

void TestViewModels::modelDetail() {
  DeviceModelViewModel viewModel(*testsupport::services().deviceModelApi);
  QList<ApiStatus> seen;
  watch(viewModel, &DeviceModelViewModel::modelResponse, &seen);
  testsupport::await(viewModel.fetchModel(27));
  QCOMPARE(seen, kLoadingThenSuccess);
  QCOMPARE(viewModel.modelResponse().data->data.modelCode, std::optional<QString>("MB726 Pro"));

  // Clearing the record lets the second fetch be compared from its own loading step, although the
  // slot still held a success when it began.
  seen.clear();
  fail("/client/models/27");
  testsupport::await(viewModel.fetchModel(27));
  QCOMPARE(seen, kLoadingThenError);
  QVERIFY(viewModel.modelResponse().message);
}

// Two fetches overlap on one view model. Neither cancels the other, so the slot ends with the
// answer that arrives last, not with the one requested last.
void TestViewModels::lastArrivingModelStays() {
  // The delay makes the answer for 12, requested first, arrive after the answer for 31.
  m_server.rule(Json{{"path", "/client/models/12"}, {"delayMs", 300}});
  DeviceModelViewModel viewModel(*testsupport::services().deviceModelApi);
  int notified = 0;
  connect(&viewModel, &ViewModel::changed, this, [&] { ++notified; });
  auto slow = viewModel.fetchModel(12);
  testsupport::await(viewModel.fetchModel(31));
  QCOMPARE(viewModel.modelResponse().data->data.id, std::optional<qint64>(31));
  testsupport::await(std::move(slow));
  QCOMPARE(viewModel.modelResponse().data->data.id, std::optional<qint64>(12));
  // Two fetches with two notifications each, loading and success.
  QCOMPARE(notified, 4);
}

void TestViewModels::statusList() {
  ModelstatusListViewModel viewModel(ModelStatusListApiService::instance());
  QList<ApiStatus> seen;
  watch(viewModel, &ModelstatusListViewModel::statusListResponse, &seen);
  // Checks the list at the moment of loading, which the final checks cannot see. On the second
  // fetch it proves that the first result is dropped when loading starts and not only when the
  // error arrives.
  QObject::connect(&viewModel, &ViewModel::changed, &viewModel, [&] {
    if (viewModel.statusListResponse().status == ApiStatus::loading) QVERIFY(viewModel.status().isEmpty());
  });
  testsupport::await(viewModel.fetchModelStatusList("MB726 Pro"));
  QCOMPARE(seen, kLoadingThenSuccess);
  QVERIFY(!viewModel.status().isEmpty());
  // The space in the model code has to reach the server percent-encoded within a single path
  // segment.
  QCOMPARE(m_server.lastRequest().value("path", ""), std::string("/client/status/list/MB726%20Pro"));

  seen.clear();
  fail("/client/status/list/QS600");
  testsupport::await(viewModel.fetchModelStatusList("QS600"));
  QCOMPARE(seen, kLoadingThenError);
  QVERIFY(viewModel.status().isEmpty());
}

void TestViewModels::cloudFiles() {
  loginTech01();
  UserFileViewModel viewModel(*testsupport::services().userFileListApi);
  QList<ApiStatus> seen;
  watch(viewModel, &UserFileViewModel::configFileListResponse, &seen);
  testsupport::await(viewModel.fetchUserConfigFileList());
  QCOMPARE(seen, kLoadingThenSuccess);
  QCOMPARE(viewModel.cloudConfigFiles().size(),
           qsizetype(FakeServerProcess::fixture("cloud_files.json")["files"].size()));
  // QList::value returns a default element when the index is out of range, so a list that is too
  // short fails the comparison instead of stopping the program.
  QCOMPARE(viewModel.cloudConfigFiles().value(1).fileAliasName, std::optional<QString>("配置二"));

  seen.clear();
  fail("/client/file/configFile/list");
  testsupport::await(viewModel.fetchUserConfigFileList());
  QCOMPARE(seen, kLoadingThenError);
  QVERIFY(viewModel.cloudConfigFiles().isEmpty());
}

// These two calls signal at the start and at the end but never show a loading status, so the first
// notification sees the slots just as they were before the call. Recording all five slots also
// proves that a call leaves the other four alone.
void TestViewModels::deleteAndCapacityNotifyTwice() {
  loginTech01();
  UserFileViewModel viewModel(*testsupport::services().userFileListApi);
  QList<QList<ApiStatus>> seen;  // every slot at each notification
  connect(&viewModel, &ViewModel::changed, this, [&] {
    // The order matters: index 0 is the capacity slot and index 1 the delete slot in the expected
    // lists below.
    seen.append({viewModel.capacityResponse().status, viewModel.deleteResponse().status,
                 viewModel.configFileListResponse().status, viewModel.uploadResponse().status,
                 viewModel.updateResponse().status});
  });
  const QList<ApiStatus> untouched(5, ApiStatus::initial);
  testsupport::await(viewModel.fetchUserCloudCapacity());
  QList<ApiStatus> afterCapacity = untouched;
  afterCapacity[0] = ApiStatus::success;
  QCOMPARE(seen, (QList<QList<ApiStatus>>{untouched, afterCapacity}));
  QCOMPARE(viewModel.capacityResponse().data->data,
           json::stringOr(FakeServerProcess::fixture("cloud_files.json"), "capacity"));

  seen.clear();
  testsupport::await(viewModel.deleteFile("cfg/801.json"));
  // The expected states build on each other, because the capacity slot keeps its success while the
  // delete runs.
  QList<ApiStatus> afterDelete = afterCapacity;
  afterDelete[1] = ApiStatus::success;
  QCOMPARE(seen, (QList<QList<ApiStatus>>{afterCapacity, afterDelete}));
  QCOMPARE(viewModel.deleteResponse().data->data, std::optional<bool>(true));

  seen.clear();
  fail("/client/file/remove");
  testsupport::await(viewModel.deleteFile("cfg/802.json"));
  QCOMPARE(seen.size(), 2);
  // The first notification of the failing delete still shows the success of the earlier one. The
  // old result stays until the new answer replaces it.
  QCOMPARE(seen.value(0), afterDelete);
  QCOMPARE(viewModel.deleteResponse().status, ApiStatus::error);
}

void TestViewModels::uploadAndUpdate() {
  loginTech01();
  QFile file("fleet.json");
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(R"({"a":1})");
  // Closing writes out the buffered content, so the upload reads a complete file.
  file.close();
  UserFileViewModel viewModel(*testsupport::services().userFileListApi);
  QList<ApiStatus> uploads;
  QList<ApiStatus> updates;
  watch(viewModel, &UserFileViewModel::uploadResponse, &uploads);
  watch(viewModel, &UserFileViewModel::updateResponse, &updates);
  testsupport::await(viewModel.uploadConfigFile("fleet.json", "Fleet", "Taxis", 12));
  QCOMPARE(uploads, kLoadingThenSuccess);
  QVERIFY(viewModel.uploadResponse().data->success);
  // The update below needs the id that the server gave the uploaded file. A reply without an id
  // yields the default 0 and fails the next check.
  const qint64 id = viewModel.uploadResponse().data->data->value("id", qint64(0));
  QVERIFY(id > 0);

  // Both lists grew during the upload, since each watcher hears every signal, so both are emptied
  // before the update is measured.
  uploads.clear();
  updates.clear();
  testsupport::await(viewModel.updateConfigFile(id, "Fleet 2", "fleet.json"));
  QCOMPARE(updates, kLoadingThenSuccess);
  QCOMPARE(uploads, (QList<ApiStatus>{ApiStatus::success, ApiStatus::success}));  // the upload slot stays
  QVERIFY(viewModel.updateResponse().data->success);

  uploads.clear();
  // This file was never created. The upload still passes through loading before it ends in an
  // error.
  testsupport::await(viewModel.uploadConfigFile("missing.json", "Gone", "", 12));
  QCOMPARE(uploads, kLoadingThenError);
}

void TestViewModels::instructions() {
  InstructionDetailViewModel details(*testsupport::services().instructionDetailApi);
  QList<ApiStatus> seen;
  watch(details, &InstructionDetailViewModel::instructionDetailResponse, &seen);
  testsupport::await(details.fetchInstructionDetail("QS600"));
  QCOMPARE(seen, kLoadingThenSuccess);
  QVERIFY(!details.instructions().isEmpty());
  QVERIFY(!details.hasError());
  // Kept before the next fetch replaces the list, as the upper bound for the filtered result.
  const qsizetype all = details.instructions().size();

  // The type id is an optional text in the record, while the fetch takes a number. Using one from
  // the full list means that the filtered answer should have at least one match.
  const qint64 typeId = details.instructions().first().typeId.value_or("0").toLongLong();
  testsupport::await(details.fetchInstructionDetailFromTypeId("QS600", typeId));
  QVERIFY(details.instructions().size() <= all);
  QVERIFY(!details.instructions().isEmpty());

  seen.clear();
  fail("/client/instruction/detail/QS600");
  testsupport::await(details.fetchInstructionDetail("QS600"));
  QCOMPARE(seen, kLoadingThenError);
  QVERIFY(details.hasError());
  QVERIFY(details.errorMessage() && !details.errorMessage()->isEmpty());
  // The failed fetch must also clear the instructions that the filtered fetch had stored.
  QVERIFY(details.instructions().isEmpty());

  InstructionTypeViewModel types(*testsupport::services().instructionTypeApi);
  QList<ApiStatus> typeSeen;
  watch(types, &InstructionTypeViewModel::instructionTypesResponse, &typeSeen);
  testsupport::await(types.fetchAllInstructionTypes());
  QCOMPARE(typeSeen, kLoadingThenSuccess);
  QVERIFY(!types.types().isEmpty());
  fail("/client/instruction/type/listAll");
  testsupport::await(types.fetchAllInstructionTypes());
  QVERIFY(types.types().isEmpty());
}

// Deletes a view model while its request is still under way. The task belongs to the caller and
// has to finish normally even though the object that started it is gone.
void TestViewModels::releasedViewModelDropsTheAnswer() {
  // The delay keeps the answer outstanding until after the delete; without it the answer might
  // already be there.
  m_server.rule(Json{{"path", "/client/instruction/type/listAll"}, {"delayMs", 100}});
  // Created on the heap so that it can be destroyed before the task is awaited, which a local
  // object would outlive.
  auto* viewModel = new InstructionTypeViewModel(*testsupport::services().instructionTypeApi);
  auto task = viewModel->fetchAllInstructionTypes();
  delete viewModel;
  testsupport::await(std::move(task));  // completes without touching the released object
}

KORVANE_TEST_MAIN(TestViewModels)
#include "test_view_models.moc"
