#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/config/configuration_file.h"
#include "core/device/save_as_dialog_state.h"
#include "core/link/communication_manager.h"
#include "core/util/clock.h"
#include "file_dialog_fixture.h"
#include "support/simulated_links.h"

// The save-as dialog's state against the fake server: typed names, the local export and its "(k)" names, the
// commands a save holds in each mode, the cloud upload's unique names and refusals, the space badge and the
// refusal to close while busy.
using testsupport::readFile;
using testsupport::writeFile;

namespace {
const QString kSaveAsModel = QStringLiteral("QS600");

QStringList textsOf(const Json& file) {
  QStringList texts;
  for (const Json& c : file["commands"]) texts.append(json::stringOr(c, "command"));
  return texts;
}

// The multipart parts of an upload request by name ("file" gives the file's content).
QString part(const Json& request, const std::string& name) {
  for (const Json& p : request["multipart"]) {
    if (p.value("name", "") == name) return QString::fromStdString(p.value("value", ""));
  }
  return QStringLiteral("<none>");
}
QString partFileName(const Json& request) {
  for (const Json& p : request["multipart"]) {
    if (p.value("name", "") == "file") return QString::fromStdString(p.value("filename", ""));
  }
  return QStringLiteral("<none>");
}

QCoro::Task<QString> rereadDevice(CommandList commands) {
  FileDialogFixture::useStore(kSaveAsModel, commands);
  co_return QString();
}
}  // namespace

class TestSaveAsDialogState : public QObject {
  Q_OBJECT
 private:
  FileDialogFixture f;
  // A state in device mode over the current store, opened.
  std::unique_ptr<SaveAsDialogState> openState(bool configMode = false, SaveAsDialogState::LoadConfig load = {}) {
    auto state = std::make_unique<SaveAsDialogState>(testsupport::services(), configMode, std::move(load));
    state->open();
    return state;
  }
  // Confirms and waits for the save's end; whether the dialog was asked to close.
  bool confirm(SaveAsDialogState& state) {
    bool closed = false;
    connect(&state, &SaveAsDialogState::closeRequested, this, [&] { closed = true; });
    testsupport::await(state.confirm());
    return closed;
  }

 private slots:
  void initTestCase() {
    QVERIFY(f.setUp());
    f.pickers.documents = QDir::current().absoluteFilePath(QStringLiteral("docs"));
  }
  void cleanupTestCase() { f.tearDown(); }
  void init() {
    f.reset();
    f.flags.setDefaultSaveDir(QString());
  }
  void cleanup() { clock_source::setNowFunction({}); }

  // Runs first: the store has never had a model.
  void exportWithoutAModelInTheStoreWritesNothing() {
    auto state = openState();
    state->typeFileName(QStringLiteral("cfg"));
    QVERIFY(!confirm(*state));
    QCOMPARE(f.lastToast(), f.text("gui_exportFailed"));
    QCOMPARE(state->notice().text, f.text("gui_exportFailed"));
    QVERIFY(QDir(state->savePath()).entryList(QDir::Files).isEmpty());
    QVERIFY(state->_exportTempConfig(QStringLiteral("out"), QStringLiteral("x"), {}).startsWith("导出失败"));
    QVERIFY(!QFileInfo::exists(QStringLiteral("out")));
  }

  void typedNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("descriptionShown");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("refused");  // "gui_invalidFileName" under the name
    QTest::addColumn<bool>("confirmable");
    const QString d10(10, QLatin1Char('d'));
    QTest::newRow("a/b") << "a/b"
                         << "" << false << "" << true << false;
    QTest::newRow("ab") << "ab"
                        << "" << false << "ab" << false << true;
    QTest::newRow("blanks kept") << " x "
                                 << "" << false << " x " << false << true;
    QTest::newRow("CON") << "CON"
                         << "" << false << "CON" << true << false;
    QTest::newRow("lpt1") << "lpt1"
                          << "" << false << "lpt1" << true << false;
    QTest::newRow("CON.json") << "CON.json"
                              << "" << false << "CON.json" << false << true;
    QTest::newRow("247") << QString(247, 'n') << "" << false << QString(247, 'n') << false << true;
    QTest::newRow("248") << QString(248, 'n') << "" << false << QString(248, 'n') << false << false;
    QTest::newRow("237 + hidden 10") << QString(237, 'n') << d10 << false << QString(237, 'n') << false << true;
    QTest::newRow("238 + hidden 10") << QString(238, 'n') << d10 << false << QString(238, 'n') << false << false;
    QTest::newRow("bad description shown") << "ok"
                                           << "x|y" << true << "ok" << false << false;
    QTest::newRow("bad description hidden") << "ok"
                                            << "x|y" << false << "ok" << false << true;
  }
  void typedNames() {
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(bool, descriptionShown);
    QFETCH(QString, stored);
    QFETCH(bool, refused);
    QFETCH(bool, confirmable);
    auto state = openState();
    state->setShowDescription(true);
    state->typeDescription(description);
    state->setShowDescription(descriptionShown);
    state->typeFileName(name);
    QCOMPARE(state->fileName(), stored);
    QCOMPARE(state->isFileNameRefused(), refused);
    QCOMPARE(state->canConfirm(), confirmable);
    // Deleting the slash stores the name again.
    if (name == "a/b") {
      state->typeFileName(QStringLiteral("ab"));
      QVERIFY(state->canConfirm());
      QVERIFY(!state->isFileNameRefused());
    }
  }

  void savePathFromDocumentsFlagOrFallback_data() {
    QTest::addColumn<QString>("flag");
    QTest::addColumn<bool>("documents");
    QTest::addColumn<QString>("expected");
    QTest::newRow("documents folder") << "" << true << "docs/configs";
    QTest::newRow("earlier choice") << "chosen/deep" << true << "chosen/deep";
    QTest::newRow("no documents folder") << "" << false << "./configs";
  }
  void savePathFromDocumentsFlagOrFallback() {
    QFETCH(QString, flag);
    QFETCH(bool, documents);
    QFETCH(QString, expected);
    const std::optional<QString> kept = f.pickers.documents;
    if (!documents) f.pickers.documents.reset();
    f.flags.setDefaultSaveDir(flag.isEmpty() ? QString() : QDir::current().absoluteFilePath(flag));
    testsupport::DiagCapture diags;
    auto state = openState();
    f.pickers.documents = kept;
    const QString want =
        expected.startsWith(QLatin1String("./")) ? expected : QDir::current().absoluteFilePath(expected);
    QCOMPARE(state->savePath(), want);
    if (documents) {
      QVERIFY(QFileInfo(want).isDir());
      QCOMPARE(f.flags.defaultSaveDir(), want);
    } else {
      QVERIFY(diags.contains(QStringLiteral("Failed to get document path: no documents folder here")));
      QVERIFY(f.flags.defaultSaveDir().isEmpty());
    }
    // A folder chosen in the picker holds for later dialogs; a cancel changes nothing.
    f.pickers.folderAnswers = {QDir::current().absoluteFilePath(QStringLiteral("picked")), QString()};
    state->pickSaveFolder();
    state->pickSaveFolder();
    QCOMPARE(f.pickers.calls.last().start, QDir::current().absoluteFilePath(QStringLiteral("picked")));
    QCOMPARE(openState()->savePath(), QDir::current().absoluteFilePath(QStringLiteral("picked")));
  }

  // cfg three times: cfg.json, then cfg(1).json and cfg(2).json with their final names in the meta; each file is
  // compact JSON written once (no renaming afterwards).
  void exportTakesTheNextFreeName() {
    FileDialogFixture::useStore(kSaveAsModel, {FileDialogFixture::command("A", "TIMER,30#", true)});
    f.useDevice(kSaveAsModel);
    clock_source::setNowFunction([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); });
    const QString folder = QDir::current().absoluteFilePath(QStringLiteral("exports"));
    QStringList written;
    for (int i = 0; i < 3; ++i) {
      auto state = openState();
      state->typeFileName(QStringLiteral("cfg"));
      state->setShowDescription(true);
      state->typeDescription(QStringLiteral("night"));
      written.append(state->_exportTempConfig(folder, state->fileName(), state->description()));
    }
    QCOMPARE(written, QStringList({folder + "/cfg.json", folder + "/cfg(1).json", folder + "/cfg(2).json"}));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"cfg(1).json", "cfg(2).json", "cfg.json"}));
    const QByteArray second = readFile(folder + "/cfg(1).json");
    QVERIFY(!second.contains('\n'));
    const Json meta = json::parse(second)["meta"];
    QCOMPARE(QString::fromStdString(meta.dump()),
             QStringLiteral(R"x({"name":"cfg(1)","description":"night","modelCode":"QS600","imei":null,)x"
                            R"x("createtimestamp":"2026-03-04 05:06:07"})x"));
  }

  // An export never takes the place of what stands in the folder: a file in other letters, and a link that leads
  // nowhere (a save through it would land outside), count as taken; both keep what they were.
  void exportReplacesNothing() {
    FileDialogFixture::useStore(kSaveAsModel, {FileDialogFixture::command("A", "TIMER,30#", true)});
    f.useDevice(kSaveAsModel);
    const QString folder = QDir::current().absoluteFilePath(QStringLiteral("exports-taken"));
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    testsupport::writeFile(folder + "/CFG.JSON", "mine");
    QVERIFY(QFile::link(QDir::current().absoluteFilePath(QStringLiteral("exports-taken/elsewhere.json")),
                        folder + "/cfg(1).json"));
    auto state = openState();
    state->typeFileName(QStringLiteral("cfg"));
    QCOMPARE(state->_exportTempConfig(folder, state->fileName(), state->description()), folder + "/cfg(2).json");
    QCOMPARE(readFile(folder + "/CFG.JSON"), QByteArray("mine"));
    QVERIFY(QFileInfo(folder + "/cfg(1).json").isSymLink());
    QVERIFY(!QFileInfo::exists(folder + "/elsewhere.json"));
    QCOMPARE(json::stringOr(json::parse(readFile(folder + "/cfg(2).json"))["meta"], "name"), QStringLiteral("cfg(2)"));
  }

  // Device mode: the local file and the upload hold the store's configuration commands after onLoadConfig, then
  // the dialog's own entries with the technician's edits, once per command text.
  void deviceModeSavesWhatTheDeviceHoldsAtConfirm_data() {
    QTest::addColumn<bool>("local");
    QTest::newRow("local") << true;
    QTest::newRow("cloud") << false;
  }
  void deviceModeSavesWhatTheDeviceHoldsAtConfirm() {
    QFETCH(bool, local);
    using F = FileDialogFixture;
    F::useStore(kSaveAsModel, {F::command("Timer", "TIMER,30#", true), F::command("B", "B#"), F::command("C", "C#")});
    f.useDevice(kSaveAsModel);
    // The re-read finds another timer on the device and adds a configuration command.
    const CommandList reread{F::command("Timer", "TIMER,60#", true), F::command("Mode", "MODE,2#", true),
                             F::command("B", "B#"), F::command("C", "C#")};
    auto state = openState(false, [reread] { return rereadDevice(reread); });
    QCOMPARE(state->shownCommands().size(), 2);
    state->_handleDeleteCommand(state->shownCommands().first());
    state->addTemporaryCommand(QStringLiteral("T"), QStringLiteral("T#"));
    state->addTemporaryCommand(QStringLiteral("Again"), QStringLiteral("MODE,2#"));
    state->typeFileName(QStringLiteral("device_copy"));
    state->setIsLocal(local);
    QVERIFY(confirm(*state));
    const QStringList expected{"TIMER,60#", "MODE,2#", "C#", "T#"};
    if (local) {
      QCOMPARE(f.lastToast(), f.text("gui_configSavedTo") + ": " + state->savePath() + "/device_copy.json");
      QCOMPARE(textsOf(json::parse(readFile(state->savePath() + "/device_copy.json"))), expected);
    } else {
      QCOMPARE(f.lastToast(), f.text("gui_uploadSuccess"));
      const QList<Json> uploads = f.requestsTo(QStringLiteral("/file/upload"));
      QCOMPARE(uploads.size(), 1);
      QCOMPARE(textsOf(json::parse(part(uploads[0], "file"))), expected);
    }
    // The store itself was not changed by the dialog's edits.
    QCOMPARE(ConfigManager::instance().currentCustomCommands()->size(), reread.size());
  }

  // Device mode, opened while the device on the link has not said who it is (its port was lost since it did): the
  // store then holds the commands of the device last known there. Without a read that asks the device (the narrow
  // layout's Save as) nothing is saved; with one, the file holds the store's commands as they are once the device
  // has answered, and none of the dialog's list taken from the store before.
  void deviceNotKnownSinceTheLinkBrokeSavesOnlyWhatItSaid_data() {
    QTest::addColumn<bool>("readsFirst");
    QTest::newRow("no read first: refused") << false;
    QTest::newRow("the read first names the device") << true;
  }
  void deviceNotKnownSinceTheLinkBrokeSavesOnlyWhatItSaid() {
    QFETCH(bool, readsFirst);
    using F = FileDialogFixture;
    F::useStore(kSaveAsModel, {F::command("Timer", "TIMER,30#", true), F::command("First", "FIRST#")});
    f.useDevice(kSaveAsModel);
    testsupport::SimulatedLinks links(QStringLiteral("tests/fixtures/device/config_page.json"));
    QVERIFY(links.start());
    QVERIFY(links.setUpSerial());
    QVERIFY(links.sim().unplug());
    QTRY_VERIFY_WITH_TIMEOUT(!CommunicationManager::instance().isDeviceIdentified(), 10000);
    // What a read that asks the device who it is leaves: the link knows it, the store is its own.
    const auto askAndRead = []() -> QCoro::Task<QString> {
      CommunicationManager::instance().deviceIdentified();
      FileDialogFixture::useStore(kSaveAsModel, {FileDialogFixture::command("Timer", "TIMER,60#", true),
                                                 FileDialogFixture::command("Second", "SECOND#")});
      co_return QString();
    };
    auto state = readsFirst ? openState(false, askAndRead) : openState(false);
    QVERIFY(state->shownCommands().isEmpty());
    state->addTemporaryCommand(QStringLiteral("T"), QStringLiteral("T#"));
    state->typeFileName(QStringLiteral("unknown_device"));
    const QString path = state->savePath() + QStringLiteral("/unknown_device.json");
    QFile::remove(path);
    const bool closed = confirm(*state);
    if (!readsFirst) {
      QVERIFY(!closed);
      QCOMPARE(f.lastToast(), f.text("gui_deviceNotIdentified"));
      QVERIFY(!QFile::exists(path));
      return;
    }
    QVERIFY(closed);
    QCOMPARE(textsOf(json::parse(readFile(path))), QStringList({"TIMER,60#", "SECOND#", "T#"}));
  }

  // File mode: the held file's configuration commands, then the dialog's list, nothing dropped; the held file
  // stays as it was and an entry without "isConfigCommand" is a custom command like the others.
  void fileModeSavesACopyOfTheHeldFile() {
    FileDialogFixture::useStore(kSaveAsModel, {});
    f.useDevice(kSaveAsModel);
    const QByteArray base = R"({"meta":{"name":"base","modelCode":"QS600"},"commands":[)"
                            R"({"name":"A","command":"A#","isConfigCommand":true},)"
                            R"({"name":"B","command":"B#","isConfigCommand":false},)"
                            R"({"name":"loose","command":"L#"},)"
                            R"({"name":"C","command":"A#","isConfigCommand":false}]})";
    writeFile(QStringLiteral("files/base.json"), base);
    auto held = std::make_shared<ConfigurationFile>();
    held->path = QDir::current().absoluteFilePath(QStringLiteral("files/base.json"));
    held->modelCode = kSaveAsModel;
    f.devices.setConfigFile(held);
    auto state = openState(true);
    QCOMPARE(state->shownCommands().size(), 3);
    QCOMPARE(state->fileName(), QStringLiteral("base_copy"));
    QCOMPARE(state->description(), f.text("gui_configCopyDescription"));
    state->addTemporaryCommand(QStringLiteral("T"), QStringLiteral("T#"));
    QVERIFY(confirm(*state));
    const Json copy = json::parse(readFile(state->savePath() + "/base_copy.json"));
    QCOMPARE(textsOf(copy), QStringList({"A#", "B#", "L#", "A#", "T#"}));
    QCOMPARE(json::stringOr(copy["meta"], "description"), f.text("gui_configCopyDescription"));
    QCOMPARE(readFile(held->path), base);
  }

  // Alias names already in the cloud give the first free "(k)", placed before the last "."; the temporary file keeps
  // the name as typed, and outside names (IMEI, model code) stay one path part.
  void uploadNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("imei");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("tempName");
    QTest::newRow("office(2)") << "office"
                               << ""
                               << "office(2)"
                               << "_office_d_settings.json";
    QTest::newRow("night(1).mode") << "night.mode"
                                   << ""
                                   << "night(1).mode"
                                   << "_night.mode_d_settings.json";
    QTest::newRow("fresh name") << "fresh"
                                << ""
                                << "fresh"
                                << "_fresh_d_settings.json";
    QTest::newRow("IMEI with separators") << "fresh"
                                          << "86/../12"
                                          << "fresh"
                                          << "86_.._12_81da42d0_QS600_fresh_d_settings.json";
  }
  void uploadNames() {
    QFETCH(QString, name);
    QFETCH(QString, imei);
    QFETCH(QString, alias);
    QFETCH(QString, tempName);
    FileDialogFixture::useStore(kSaveAsModel, {FileDialogFixture::command("A", "A#", true)});
    f.useDevice(kSaveAsModel, imei);
    if (name == "night.mode") {
      // The cloud gets "night.mode" first.
      auto first = openState();
      first->typeFileName(name);
      testsupport::await(first->_uploadConfig(false));
    }
    if (!imei.isEmpty()) testsupport::await(ConfigManager::instance().syncWithServer());
    auto state = openState();
    state->typeFileName(name);
    state->typeDescription(QStringLiteral("d"));
    testsupport::await(state->_uploadConfig(false));
    QCOMPARE(f.lastToast(), f.text("gui_uploadSuccess"));
    const Json upload = f.requestsTo(QStringLiteral("/file/upload")).last();
    QCOMPARE(part(upload, "fileAliasName"), alias);
    QCOMPARE(part(upload, "fileDescription"), QStringLiteral("d"));
    QCOMPARE(part(upload, "businessId"), QStringLiteral("12"));
    QCOMPARE(part(upload, "businessType"), QStringLiteral("7"));
    QCOMPARE(partFileName(upload), tempName);
    const Json meta = json::parse(part(upload, "file"))["meta"];
    QCOMPARE(json::stringOr(meta, "name"), alias);
    QCOMPARE(json::stringOr(meta, "imei"), QString());
    QVERIFY(QFileInfo::exists(QStringLiteral("temp/uploads/") + tempName));
    QCOMPARE(state->fileName(), alias);
  }

  // Whatever ends an upload early or refuses it is named after "gui_uploadFailed", in the dialog too; the dialog is
  // free again with the name as typed.
  void uploadFailures_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("reason");  // a key, or the text itself
    QTest::newRow("refused with a message") << "code 5001 msg"
                                            << "空间不足";
    QTest::newRow("refused without a message") << "code 5002"
                                               << "5002";
    QTest::newRow("no device") << "no device"
                               << "gui_noDeviceSelected";
    QTest::newRow("other model in the store") << "mismatch"
                                              << "gui_deviceModelMismatch";
    QTest::newRow("model id not an integer") << "bad id"
                                             << "model id is not an integer: x12";
  }
  void uploadFailures() {
    QFETCH(QString, setting);
    QFETCH(QString, reason);
    FileDialogFixture::useStore(kSaveAsModel, {FileDialogFixture::command("A", "A#", true)});
    if (setting == "code 5001 msg") {
      f.server.rule(
          {{"path", "/client/file/upload"}, {"body", {{"code", 5001}, {"msg", "空间不足"}, {"data", nullptr}}}});
    } else if (setting == "code 5002") {
      f.server.rule({{"path", "/client/file/upload"}, {"body", {{"code", 5002}, {"data", nullptr}}}});
    }
    if (setting == "mismatch") f.useDevice(QStringLiteral("TK100"));
    if (setting == "bad id") f.useDevice(kSaveAsModel, {}, QStringLiteral("x12"));
    if (setting.startsWith(QLatin1String("code"))) f.useDevice(kSaveAsModel);
    auto state = openState();
    // Opening points the store at the device's model; something switches it back meanwhile.
    if (setting == "mismatch") FileDialogFixture::useStore(kSaveAsModel, {});
    state->typeFileName(QStringLiteral("refused"));
    testsupport::await(state->_uploadConfig(false));
    const QString shown = reason.startsWith(QLatin1String("gui_")) ? f.text(reason.toLatin1().constData()) : reason;
    QCOMPARE(f.lastToast(), f.text("gui_uploadFailed") + ": " + shown);
    QCOMPARE(state->notice().text, f.lastToast());
    QCOMPARE(state->fileName(), QStringLiteral("refused"));
    QVERIFY(!state->isUploading());
  }

  void capacityBadge_data() {
    QTest::addColumn<bool>("offline");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<bool>("cloudSelectable");
    const QString capacity = json::stringOr(FakeServerProcess::fixture("cloud_files.json"), "capacity");
    QTest::newRow("online") << false << "Available space:" + capacity + "G" << true;
    QTest::newRow("offline") << true << "Available space: 0G" << false;
  }
  void capacityBadge() {
    QFETCH(bool, offline);
    QFETCH(QString, badge);
    QFETCH(bool, cloudSelectable);
    ApiConfig::instance().setOfflineMode(offline);
    auto state = openState();
    testsupport::await(state->loadCloudCapacity());
    QCOMPARE(state->capacityBadge(), badge);
    QCOMPARE(state->isCloudSelectable(), cloudSelectable);
    state->setIsLocal(false);
    QCOMPARE(state->isLocal(), !cloudSelectable);
    QCOMPARE(f.requestsTo(QStringLiteral("/file/capacity")).size(), offline ? 0 : 1);
  }

  // While the upload runs: a second upload is not started, confirm is off and closing is refused.
  void busyWhileUploading() {
    FileDialogFixture::useStore(kSaveAsModel, {FileDialogFixture::command("A", "A#", true)});
    f.useDevice(kSaveAsModel);
    f.server.rule({{"path", "/client/file/upload"}, {"delayMs", 300}});
    auto state = openState();
    state->typeFileName(QStringLiteral("slow"));
    state->setIsLocal(false);
    bool done = false;
    QCoro::connect(state->confirm(), this, [&] { done = true; });
    QVERIFY(QTest::qWaitFor([&] { return state->isUploading(); }, 5000));
    testsupport::DiagCapture diags;
    QVERIFY(!state->requestClose());
    QVERIFY(diags.contains(QStringLiteral("Uploading, preventing close")));
    QCOMPARE(state->notice().text, f.text("gui_uploadingCannotClose"));
    QVERIFY(!f.toastLog.contains(f.text("gui_uploadingCannotClose")));
    QVERIFY(!state->canConfirm());
    testsupport::await(state->_uploadConfig(false));
    QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
    QCOMPARE(f.requestsTo(QStringLiteral("/file/upload")).size(), 1);
    QVERIFY(state->requestClose());
  }

  void cloudWhileOfflineIsRefused() {
    auto state = openState();
    state->typeFileName(QStringLiteral("x"));
    state->setIsLocal(false);
    ApiConfig::instance().setOfflineMode(true);
    QVERIFY(!confirm(*state));
    QCOMPARE(f.lastToast(), f.text("gui_cannotUploadInOfflineMode"));
    QCOMPARE(state->notice().text, f.text("gui_cannotUploadInOfflineMode"));
    QVERIFY(f.requestsTo(QStringLiteral("/file/upload")).isEmpty());
  }
};

KORVANE_TEST_MAIN(TestSaveAsDialogState)
#include "test_save_as_dialog_state.moc"
