#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include "core/api/view_models/device_model_list_view_model.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/app/app_services.h"
#include "core/app/diagnostics.h"
#include "core/config/config_file_manager.h"
#include "core/connection/device_connection_history_provider.h"
#include "core/debug/custom_command_page_state.h"
#include "core/device/device_panel_models.h"
#include "core/device/file_dialog_fixture.h"
#include "core/files/configuration_file_listing.h"
#include "core/files/configuration_file_operations.h"
#include "core/files/configuration_mod_page_state.h"
#include "core/files/configuration_page_state.h"
#include "core/files/configuration_select_page_state.h"
#include "core/files/import_config_dialog_simple_state.h"
#include "core/util/clock.h"
#include "support/service_set.h"

namespace {
QByteArray configJson(const QString& name, const QString& modelCode = QStringLiteral("QS600")) {
  return QByteArray::fromStdString(Json{
      {"meta", {{"name", name.toStdString()}, {"modelCode", modelCode.toStdString()}}},
      {"commands", Json::array()}}.dump());
}

QStringList namesOf(const QList<ConfigurationFile>& files) {
  QStringList out;
  for (const ConfigurationFile& file : files)
    out << (file.isCloud ? "cloud:" : "local:") + file_listing::displayName(file);
  return out;
}

QStringList cloudNames() {
  QStringList out;
  const Json fixture = FakeServerProcess::fixture("cloud_files.json");
  for (const Json& record : fixture["files"]) {
    out << "cloud:" + QString::fromStdString(record.value("fileAliasName", ""));
  }
  return out;
}

QString localTime(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString metaName(const QString& path) {
  const Json doc = json::parse(testsupport::readFile(path));
  return doc.is_object() && doc.contains("meta") ? QString::fromStdString(doc["meta"].value("name", "")) : QString();
}

QStringList filesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A rule that cuts the connection half-way through the first cloud file.
QString cutRule() {
  return QString::fromStdString(
      Json{{"path", "/cloud/fleet_a.json"}, {"rawBody", "{\"meta\": {\"name\": 1234567890}}"}, {"cut", true}}.dump());
}

// The multipart fields of the last request to path.
QMap<QString, QString> lastUpload(FileDialogFixture& f, const QString& path = QStringLiteral("/file/upload")) {
  QMap<QString, QString> parts;
  const QList<Json> requests = f.requestsTo(path);
  if (requests.isEmpty()) return parts;
  for (const Json& part : requests.last()["multipart"])
    parts.insert(json::stringOr(part, "name"), json::stringOr(part, "value"));
  return parts;
}

ConfigurationFile entry(const QString& name, const QString& modelCode, bool cloud, const QString& path = {}) {
  ConfigurationFile file;
  file.name = name;
  file.modelCode = modelCode;
  file.isCloud = cloud;
  file.path = path;
  return file;
}
}  // namespace

// The configuration-file list's state (loading, cloud entries, local scan, search, rows, switching), the import
// dialog's state and the model picker's state, against the fake server in a temporary working directory.
class TestConfigurationFileList : public QObject {
  Q_OBJECT
 private:
  FileDialogFixture f;
  DeviceModelListViewModel m_models{*testsupport::services().deviceModelListApi};
  DeviceModelViewModel m_model{*testsupport::services().deviceModelApi};

  ConfigurationPageState::Services pageServices() {
    const AppServices& services = testsupport::services();
    return {&m_models,
            &f.flags,
            &f.devices,
            &f.language,
            services.config,
            services.configFiles,
            services.apiConfig,
            services.userFileListApi,
            services.deviceModelApi,
            services.ui};
  }
  ConfigurationModPageState::Services modPageServices() {
    const AppServices& services = testsupport::services();
    return {&f.devices,
            &f.flags,
            &f.language,
            services.configFiles,
            services.instructionTypeApi,
            services.instructionDetailApi,
            services.userFileListApi,
            services.deviceModelListApi,
            services.deviceModelApi,
            services.ui};
  }
  // What the window would show or do, as the operations ask for it.
  struct Window {
    QStringList routes;
    QStringList snackBars;
    QStringList uploadFailed;
    bool confirmDelete = true;
    QStringList deleteQuestions;  // the file each question named
  };
  Window m_window;
  static QCoro::Task<bool> answer(bool value) { co_return value; }
  // A question the technician answers "yes" once *released is set.
  static QCoro::Task<bool> answerWhen(const bool* released) {
    while (!*released) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    co_return true;
  }
  void useWindow(ConfigurationPageState& state) {
    m_window = Window();
    ConfigurationPageState::Hooks hooks;
    hooks.confirmDelete = [this](const QString& fileName) {
      m_window.deleteQuestions << fileName;
      return answer(m_window.confirmDelete);
    };
    hooks.pushRoute = [this](const QString& route) { m_window.routes << route; };
    hooks.showSnackBar = [this](const QString& text) { m_window.snackBars << text; };
    hooks.showUploadFailed = [this](const QString& text) { m_window.uploadFailed << text; };
    state.setHooks(hooks);
  }
  int indexOf(ConfigurationPageState& state, const QString& shownName) {
    const QList<ConfigurationFile> shown = state.filteredConfigFiles();
    for (int i = 0; i < shown.size(); ++i)
      if (file_listing::displayName(shown[i]) == shownName) return i;
    return -1;
  }
  // Pass it on as a named value: GCC 12 destroys a temporary handed to a coroutine's by-value parameter twice.
  ConfigurationFile shownEntry(ConfigurationPageState& state, const QString& shownName) {
    const int index = indexOf(state, shownName);
    return index < 0 ? ConfigurationFile() : state.filteredConfigFiles().at(index);
  }
  QList<ConfigurationFile> load(ConfigurationPageState& state) {
    testsupport::await(state._loadConfigurationFiles());
    return state.configFiles();
  }

 private slots:
  void initTestCase() {
    // Opened cloud files go to the system's temporary folder: this test's own.
    qputenv("TMPDIR", (testsupport::workDir() + QStringLiteral("/systemp")).toLocal8Bit());
    QDir().mkpath(testsupport::workDir() + QStringLiteral("/systemp"));
    clock_source::setTimeScale(0.01);
    QVERIFY(f.setUp());
  }
  void cleanupTestCase() { f.tearDown(); }
  void init() {
    f.reset();
    QDir(QStringLiteral("configs")).removeRecursively();
    QDir(QStringLiteral("temp")).removeRecursively();
    QDir(file_ops::cloudFolder()).removeRecursively();
    ApiConfig::instance().setDebugMode(false);
  }

  void createTimeFormat_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("shown");
    QTest::newRow("number") << "1765100000000" << localTime(1765100000000);
    QTest::newRow("numeric text") << "\"1765100000000\"" << localTime(1765100000000);
    QTest::newRow("missing") << "null"
                             << "";
    QTest::newRow("not an integer") << "1765100000000.5"
                                    << "";
    QTest::newRow("text that is no number") << "\"yesterday\""
                                            << "";
    QTest::newRow("out of the range of times") << "9000000000000000000"
                                               << "9000000000000000000";
    // Year 1 keeps its one digit; month, day, hour and minute are padded.
    QTest::newRow("early year") << QString::number(QDateTime(QDate(1, 2, 3), QTime(4, 5)).toMSecsSinceEpoch())
                                << "1-02-03 04:05";
  }
  void createTimeFormat() {
    QFETCH(QString, json);
    QTEST(file_listing::formatCreateTime(json::parse(json.toUtf8())), "shown");
  }

  void cloudEntryTable_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("modelCode");
    QTest::addColumn<int>("modelId");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("businessType");
    QTest::newRow("model by modelId") << R"({"id": 5, "modelId": 12, "businessId": 27})"
                                      << "QS600" << 12 << 5 << 7;
    QTest::newRow("modelId missing: code by businessId") << R"({"id": 6, "businessId": 27, "businessType": 3})"
                                                         << "MB726 Pro" << 0 << 6 << 3;
    QTest::newRow("id not among the models") << R"({"modelId": 99})"
                                             << "" << 99 << -1 << 7;
    QTest::newRow("nothing") << "{}"
                             << "" << 0 << -1 << 7;
  }
  void cloudEntryTable() {
    QFETCH(QString, record);
    const ConfigurationFile::ModelCodeMap models{{12, "QS600"}, {27, "MB726 Pro"}};
    const ConfigurationFile file =
        file_listing::cloudEntry(UserConfigFile::fromJson(json::parse(record.toUtf8())), models);
    QTEST(file.modelCode, "modelCode");
    QTEST(file.modelId, "modelId");
    QTEST(file.id, "id");
    QTEST(file.businessType, "businessType");
    QVERIFY(file.isCloud);
    QCOMPARE(file.name, QString());
    QCOMPARE(file.lastModified, QString());
    QCOMPARE(file.description, std::optional<QString>(QString()));
  }

  // Which files of "configs" are listed, and in which order after the cloud entries.
  void localScanAfterCloud() {
    testsupport::writeFile("configs/b.json", configJson("Beta", "TX950"));
    testsupport::writeFile("configs/a.json", configJson("Alpha"));
    testsupport::writeFile("configs/upper.JSON", configJson("Upper"));
    testsupport::writeFile("configs/notes.txt", "hello");
    testsupport::writeFile("configs/QS600_custom_commands_1.json", configJson("Custom"));
    testsupport::writeFile("configs/x quick_commands.json", configJson("Quick"));
    testsupport::writeFile("configs/sub/c.json", configJson("Gamma"));
    testsupport::writeFile("configs/sub/deep/d.json", configJson("Delta"));
    testsupport::writeFile("configs/sub/custom_commands.json", configJson("Custom"));
    // ".json" files that hold no configuration are not listed; the older bare command list is.
    testsupport::writeFile("configs/aa/e.json", "not json at all");
    testsupport::writeFile("configs/aa/f.json", "\"a text\"");
    testsupport::writeFile("configs/aa/g.json", "");
    testsupport::writeFile("configs/aa/old.json", "[]");
    testsupport::DiagCapture log;
    ConfigurationPageState state(pageServices(), {});
    const QList<ConfigurationFile> files = load(state);
    QCOMPARE(namesOf(files),
             (cloudNames() + QStringList{"local:a.json", "local:b.json", "local:old.json", "local:c.json"}));
    QVERIFY(log.contains("Failed to parse configuration file: configs/aa/e.json, error: "));
    const ConfigurationFile& alpha = files.at(cloudNames().size());
    QCOMPARE(alpha.name, QString("Alpha"));
    QCOMPARE(alpha.path, QString("configs/a.json"));
    QCOMPARE(alpha.modelId, 12);
    QCOMPARE(alpha.id, -1);
    QVERIFY(!alpha.isCloud);
    QCOMPARE(files.at(cloudNames().size() + 1).modelId, 40);
    QVERIFY(!state.isLoading());
    // Cloud entries take their model codes from the model list loaded before them.
    QCOMPARE(files.first().modelCode, QString("QS600"));
    QCOMPARE(files.first().lastModified, localTime(1765100000000));
  }

  void withoutConfigsFolderOnlyCloudEntries() {
    testsupport::DiagCapture log;
    ConfigurationPageState state(pageServices(), {});
    for (int i = 0; i < 3; ++i) QCOMPARE(namesOf(load(state)), cloudNames());
    QVERIFY(log.contains("Configuration directory does not exist: configs"));
    QVERIFY(!QFileInfo::exists("configs"));
  }

  // A server error gives no cloud part and no models; a broken model record costs only its own code.
  void serverFailuresKeepTheLocalFiles() {
    testsupport::writeFile("configs/a.json", configJson("Alpha"));
    ConfigurationPageState state(pageServices(), {});
    f.server.rule({{"path", "/client/file/configFile/list"}, {"status", 500}});
    f.server.rule({{"path", "/client/models/list"},
                   {"body",
                    {{"code", 0},
                     {"data", Json::array({{{"id", 12}, {"deviceTypeId", {1}}},
                                           {{"id", 31}, {"modelCode", "TK100"}, {"deviceTypeId", {1}}}})}}}});
    const QList<ConfigurationFile> files = load(state);
    QCOMPARE(namesOf(files), QStringList{"local:a.json"});
    QCOMPARE(state.modelCodes(), (ConfigurationFile::ModelCodeMap{{31, "TK100"}}));
    // Codes of earlier loads stay when the model list fails.
    f.server.reset();
    load(state);
    f.server.rule({{"path", "/client/models/list"}, {"status", 500}});
    QCOMPARE(namesOf(load(state)), cloudNames() + QStringList{"local:a.json"});
    QCOMPARE(state.configFiles().first().modelCode, QString("QS600"));
  }

  void search_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("empty") << "" << QStringList{"cloud:Fleet A", "cloud:Night mode", "local:x_file.json"};
    QTest::newRow("blanks only") << "   " << QStringList{"cloud:Fleet A", "cloud:Night mode", "local:x_file.json"};
    QTest::newRow("leading blank") << " A" << QStringList{"cloud:Fleet A"};
    QTest::newRow("model code") << "TX9" << QStringList{"cloud:Night mode"};
    QTest::newRow("case-sensitive") << "fleet" << QStringList{};
    QTest::newRow("local by meta name") << "Alp" << QStringList{"local:x_file.json"};
    QTest::newRow("not by file name") << "x_file" << QStringList{};
  }
  void search() {
    QFETCH(QString, text);
    const QList<ConfigurationFile> files{entry("Fleet A", "QS600", true), entry("Night mode", "TX950", true),
                                         entry("Alpha", "QS600", false, "configs/x_file.json")};
    QTEST(namesOf(file_listing::filterFiles(files, text)), "shown");
  }

  // Every load empties "temp", except the working copy of the editor while the editor shows it.
  void loadsEmptyTempButTheOpenWorkingCopy() {
    testsupport::writeFile("temp/stray.txt", "x");
    testsupport::writeFile("temp/old/inner.json", "{}");
    testsupport::writeFile("temp/configs/other.json", "{}");
    testsupport::writeFile("temp/configs/1700000000000_Alpha", configJson("Alpha"));
    QList<bool> rail;
    ConfigurationPageState state(pageServices(), [&rail](bool hide) { rail << hide; });
    auto copy = std::make_shared<ConfigurationFile>();
    copy->isTemp = true;
    copy->path = "temp/configs/1700000000000_Alpha";
    state.setModConfigFile(copy);
    state._switchToModPage();
    load(state);
    QDir temp("temp");
    QCOMPARE(temp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"configs"});
    QCOMPARE(QDir("temp/configs").entryList(QDir::Files), QStringList{"1700000000000_Alpha"});
    // Back on the list, the next load takes it too.
    state._switchToListPage();
    load(state);
    QVERIFY(QDir("temp").isEmpty());
    QCOMPARE(state.modConfigFile(), copy);
    QCOMPARE(rail, (QList<bool>{false, false}));
  }

  // Two loads at once (the import starts two) end with one list, neither duplicated nor mixed, and the indicator
  // stays until both have ended. The server holds the first cloud list it is asked for until the other load ended.
  void overlappingLoads() {
    testsupport::writeFile("configs/a.json", configJson("Alpha"));
    ConfigurationPageState state(pageServices(), {});
    f.server.rule({{"path", "/client/file/configFile/list"}, {"hold", true}, {"times", 1}});
    bool firstDone = false;
    bool secondDone = false;
    [](ConfigurationPageState* s, bool* done) -> QCoro::Task<void> {
      co_await s->_loadConfigurationFiles();
      *done = true;
    }(&state, &firstDone);
    testsupport::writeFile("configs/b.json", configJson("Beta"));
    [](ConfigurationPageState* s, bool* done) -> QCoro::Task<void> {
      co_await s->_loadConfigurationFiles();
      *done = true;
    }(&state, &secondDone);
    QTRY_VERIFY_WITH_TIMEOUT(firstDone || secondDone, 10000);
    QVERIFY(state.isLoading());
    QCOMPARE(f.server.release(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(firstDone && secondDone, 10000);
    QVERIFY(!state.isLoading());
    // Whichever load ended last, the newer list stays.
    QCOMPARE(namesOf(state.configFiles()), (cloudNames() + QStringList{"local:a.json", "local:b.json"}));
  }

  void rowMenus_data() {
    QTest::addColumn<bool>("cloud");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("cloud") << true << false << false << QStringList{"open", "download"};
    QTest::newRow("cloud, offline") << true << true << false << QStringList{"open", "download"};
    QTest::newRow("cloud, debug") << true << false << true << QStringList{"open", "download", "delete"};
    QTest::newRow("cloud, offline, debug") << true << true << true << QStringList{"open", "download", "delete"};
    const QStringList local{"open", "open_file_location", "upload_cloud", "delete", "rename"};
    const QStringList localOffline{"open", "open_file_location", "delete", "rename"};
    QTest::newRow("local") << false << false << false << local;
    QTest::newRow("local, debug") << false << false << true << local;
    QTest::newRow("local, offline") << false << true << false << localOffline;
    QTest::newRow("local, offline, debug") << false << true << true << localOffline;
  }
  void rowMenus() {
    QFETCH(bool, cloud);
    QFETCH(bool, offline);
    QFETCH(bool, debug);
    QTEST(file_listing::moreMenuKeys(cloud, offline, debug), "keys");
  }

  // Hover, open menus, the name field and the snapshots of a row, by indices into the filtered list.
  void rowCallbacks() {
    testsupport::writeFile("configs/a.json", configJson("Alpha"));
    ConfigurationPageState state(pageServices(), {});
    load(state);
    const int local = state.configFiles().size() - 1;
    state.hoverRow(1);
    state.menuOpened(2);
    QCOMPARE(state.hoveredIndex(), std::optional<int>(2));
    state.exitRow(2);
    QCOMPARE(state.hoveredIndex(), std::optional<int>(2));
    state.menuCanceled();
    QCOMPARE(state.hoveredIndex(), std::optional<int>(2));
    // The leave of a row the mouse has already left behind does not take the hover from the row it is in, and an
    // entry into the hovered row changes nothing.
    QSignalSpy changes(&state, &ConfigurationPageState::changed);
    state.exitRow(1);
    state.hoverRow(2);
    QCOMPARE(state.hoveredIndex(), std::optional<int>(2));
    QCOMPARE(changes.size(), 0);
    state.exitRow(2);
    QCOMPARE(state.hoveredIndex(), std::nullopt);

    QList<std::pair<QString, QString>> operations;
    connect(&state, &ConfigurationPageState::operationRequested,
            [&operations](const QString& key, const ConfigurationFile& file) {
              operations.append({key, file.name});
            });
    f.flags.setHasInitialQuery(true);
    state.menuOpened(local);
    state.menuSelected(local, "rename");
    QCOMPARE(state.menuIndex(), std::nullopt);
    state.menuSelected(local, "upload_cloud");
    state.openFromRow(0);
    // The snapshot was taken at the click: a later change is not in it.
    f.flags.setHasInitialQuery(false);
    f.flags.restoreBak();
    QVERIFY(f.flags.hasInitialQuery());
    QCOMPARE(operations, (QList<std::pair<QString, QString>>{{"upload_cloud", "Alpha"}, {"open", "Fleet A"}}));

    state._startEditFileName(0);
    QVERIFY(!state.isEditingName());
    QCOMPARE(f.lastToast(), f.text("gui_cloudConfigNotSupport"));
    state.setSearchText("Alp");
    state._startEditFileName(0);
    QVERIFY(state.isEditingName());
    QCOMPARE(state.editingIndex(), std::optional<int>(0));
    QCOMPARE(state.fileNameText(), QString("a.json"));
    state._cancelEditFileName();
    QVERIFY(!state.isEditingName());
    QCOMPARE(state.editingIndex(), std::nullopt);
  }

  void switchingViews() {
    QList<bool> rail;
    ConfigurationPageState state(pageServices(), [&rail](bool hide) { rail << hide; });
    f.flags.setHasInitialQuery(true);
    state._createNewConfig();
    QVERIFY(state.showSelectPage());
    QVERIFY(f.flags.hasInitialQuery());
    state._onHidePrimaryNav(false);
    state._switchToListPage();
    QVERIFY(!state.showSelectPage() && !state.showModPage());
    QVERIFY(!f.flags.hasInitialQuery());
    QVERIFY(state.isLoading());
    QTRY_VERIFY_WITH_TIMEOUT(!state.isLoading(), 10000);
    QCOMPARE(namesOf(state.configFiles()), cloudNames());
    QCOMPARE(rail, (QList<bool>{true, false, false}));
  }

  // --- import dialog ---

  void importNaming_data() {
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::newRow("free name") << QStringList{} << "a.json"
                               << "a.json";
    QTest::newRow("a and a(1) present") << QStringList{"a.json", "a(1).json"} << "a.json"
                                        << "a(2).json";
    QTest::newRow("two points") << QStringList{"a.b.json"} << "a.b.json"
                                << "a.b(1).json";
    QTest::newRow("no point") << QStringList{"cfg"} << "cfg"
                              << "cfg(1)";
    QTest::newRow("first free number") << QStringList{"a.json", "a(2).json"} << "a.json"
                                       << "a(1).json";
    QTest::newRow("the name in other letters") << QStringList{"A.JSON"} << "a.json"
                                               << "a(1).json";
    QTest::newRow("(1) in other letters") << QStringList{"a.json", "A(1).json"} << "a.json"
                                          << "a(2).json";
  }
  void importNaming() {
    QFETCH(QStringList, present);
    QFETCH(QString, source);
    QFETCH(QString, target);
    for (const QString& name : present) testsupport::writeFile("configs/" + name, configJson("old"));
    testsupport::writeFile("outside/" + source, configJson("Imported"));
    int imported = 0;
    ImportConfigDialogSimpleState state(ConfigFileManager::instance(), &f.language, testsupport::services().ui,
                                        [&imported] { ++imported; });
    QSignalSpy finished(&state, &ImportConfigDialogSimpleState::finished);
    state.drop({QFileInfo("outside/" + source).absoluteFilePath()});
    QVERIFY(state.canConfirm());
    testsupport::await(state._importFile());
    QCOMPARE(imported, 1);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(f.lastToast(), f.text("gui_importConfigSuccess"));
    const QString stored = "configs/" + target;
    const Json value = json::parse(testsupport::readFile(stored));
    QCOMPARE(json::stringOr(value["meta"], "name"), QFileInfo(target).completeBaseName());
    QCOMPARE(json::stringOr(value["meta"], "modelCode"), QString("QS600"));
    QVERIFY(!state.isImporting());
    // The source is untouched.
    QCOMPARE(json::stringOr(json::parse(testsupport::readFile("outside/" + source))["meta"], "name"),
             QString("Imported"));
  }

  void importFailures_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("snack");  // "": the toast's text
    QTest::addColumn<QString>("toastStart");
    QTest::newRow("missing file") << "outside/gone.json" << f.text("gui_fileNotExist") << "";
    QTest::newRow("dropped folder") << "outside" << f.text("gui_fileNotExist") << "";
    QTest::newRow("text that is not JSON") << "outside/notes.json"
                                           << ""
                                           << "Import failed: ";
  }
  void importFailures() {
    QFETCH(QString, chosen);
    QFETCH(QString, snack);
    QFETCH(QString, toastStart);
    testsupport::writeFile("outside/notes.json", "just some words");
    int imported = 0;
    ImportConfigDialogSimpleState state(ConfigFileManager::instance(), &f.language, testsupport::services().ui,
                                        [&imported] { ++imported; });
    QSignalSpy snacks(&state, &ImportConfigDialogSimpleState::snackMessage);
    QSignalSpy finished(&state, &ImportConfigDialogSimpleState::finished);
    state.drop({QFileInfo(chosen).absoluteFilePath(), QFileInfo("outside/notes.json").absoluteFilePath()});
    testsupport::await(state._importFile());
    QCOMPARE(imported, 0);
    QCOMPARE(finished.size(), 0);
    QVERIFY(state.canConfirm());
    QCOMPARE(state.selectedFilePath(), QFileInfo(chosen).absoluteFilePath());
    // The dialog says it in its snack bar, the toast lying under it.
    QCOMPARE(snacks.size(), 1);
    QCOMPARE(snacks.first().at(0).toString(), snack.isEmpty() ? f.lastToast() : snack);
    QCOMPARE(snacks.first().at(1).toInt(), 4000);
    if (!toastStart.isEmpty()) {
      QVERIFY2(f.lastToast().startsWith(toastStart) && f.lastToast().size() > toastStart.size(),
               qPrintable(f.lastToast()));
    }
    // Nothing is left behind in "configs".
    QCOMPARE(QDir("configs").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
  }

  void importCopyRetries_data() {
    QTest::addColumn<int>("failures");
    QTest::addColumn<bool>("imported");
    QTest::newRow("fails twice, then succeeds") << 2 << true;
    QTest::newRow("fails three times") << 3 << false;
  }
  void importCopyRetries() {
    QFETCH(int, failures);
    QFETCH(bool, imported);
    testsupport::writeFile("outside/a.json", configJson("A"));
    int tries = 0;
    auto flaky = [&tries, failures](const QString& from, const QString& to, QString* error) {
      if (++tries <= failures) {
        *error = QStringLiteral("device busy");
        return false;
      }
      return QFile::copy(from, to);
    };
    testsupport::DiagCapture log;
    ImportConfigDialogSimpleState state(ConfigFileManager::instance(), &f.language, testsupport::services().ui, {},
                                        flaky);
    QSignalSpy finished(&state, &ImportConfigDialogSimpleState::finished);
    state.drop({QFileInfo("outside/a.json").absoluteFilePath()});
    QElapsedTimer clock;
    clock.start();
    testsupport::await(state._importFile());
    // Two waits of 200 ms (a coarse timer may end up to 5 % early).
    QVERIFY(clock.elapsed() >= 380);
    QVERIFY(log.contains("File copy attempt 1 failed: device busy"));
    QVERIFY(log.contains("File copy attempt 2 failed: device busy"));
    QCOMPARE(log.contains("File copy attempt 3 failed: device busy"), !imported);
    QCOMPARE(finished.size(), imported ? 1 : 0);
    QCOMPARE(QFileInfo::exists("configs/a.json"), imported);
    QCOMPARE(f.lastToast(),
             imported ? f.text("gui_importConfigSuccess") : f.text("gui_fileCopyFailed") + ": device busy");
  }

  // A file beyond the JSON reader's limit (here 1 GiB, sparse) is refused before anything is copied.
  void importRefusesAnOversizedFileUncopied() {
    testsupport::writeFile("outside/huge.json", QByteArray());
    QVERIFY(QFile("outside/huge.json").resize(qint64(1024) * 1024 * 1024));
    int copies = 0;
    auto counted = [&copies](const QString&, const QString&, QString* error) {
      ++copies;
      *error = QStringLiteral("copied");
      return false;
    };
    ImportConfigDialogSimpleState state(ConfigFileManager::instance(), &f.language, testsupport::services().ui, {},
                                        counted);
    QSignalSpy finished(&state, &ImportConfigDialogSimpleState::finished);
    state.drop({QFileInfo("outside/huge.json").absoluteFilePath()});
    testsupport::await(state._importFile());
    QCOMPARE(copies, 0);
    QCOMPARE(finished.size(), 0);
    const QString expected = f.text("gui_importConfigFailed") + ": larger than 16777216 bytes (1073741824 bytes): ";
    QVERIFY2(f.lastToast().startsWith(expected), qPrintable(f.lastToast()));
    QVERIFY(!state.isImporting());
    QCOMPARE(QDir("configs").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
  }

  // A file that passed the size check and then grew past the JSON reader's limit while a first copy attempt failed:
  // the retries' copy reads no more than the limit either, so nothing is copied and the copy failure says why.
  void importCopyOfAFileGrownSinceTheCheck() {
    testsupport::writeFile("outside/growing.json", configJson("G"));
    int tries = 0;
    bool copied = false;
    auto growing = [&tries, &copied](const QString& from, const QString& to, QString* error) {
      if (++tries == 1) {
        QFile grown(from);
        if (!grown.resize(json::kMaxBytes + 1)) qWarning("the source could not grow");
        *error = QStringLiteral("busy");
        return false;
      }
      const bool done = ImportConfigDialogSimpleState::copyOnDisk(from, to, error);
      copied = copied || QFileInfo::exists(to);
      return done;
    };
    ImportConfigDialogSimpleState state(ConfigFileManager::instance(), &f.language, testsupport::services().ui, {},
                                        growing);
    QSignalSpy finished(&state, &ImportConfigDialogSimpleState::finished);
    state.drop({QFileInfo("outside/growing.json").absoluteFilePath()});
    testsupport::await(state._importFile());
    QCOMPARE(tries, 3);
    QVERIFY(!copied);
    QCOMPARE(finished.size(), 0);
    const QString expected = f.text("gui_fileCopyFailed") + ": larger than 16777216 bytes";
    QVERIFY2(f.lastToast().startsWith(expected), qPrintable(f.lastToast()));
    QCOMPARE(QDir("configs").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
  }

  // Choosing: drops, dragging, the picker with its one JSON group, and the row's close button.
  void choosingAFile() {
    ImportConfigDialogSimpleState state(ConfigFileManager::instance(), &f.language, testsupport::services().ui, {});
    QVERIFY(!state.canConfirm());
    state.dragEntered();
    QVERIFY(state.isDragging());
    state.drop({});
    QVERIFY(state.isDragging());
    QCOMPARE(state.selectedFilePath(), QString());
    state.drop({"/x/one.json", "/x/two.json", "/x/three.txt"});
    QVERIFY(!state.isDragging());
    QCOMPARE(state.selectedFilePath(), QString("/x/one.json"));
    state.clearSelectedFile();
    QVERIFY(!state.canConfirm());
    f.pickers.calls.clear();
    f.pickers.openAnswers = QStringList{"/y/picked.json"};
    state.pickFile();
    QCOMPARE(state.selectedFilePath(), QString("/y/picked.json"));
    state.pickFile();  // cancelled
    QCOMPARE(state.selectedFilePath(), QString("/y/picked.json"));
    QCOMPARE(f.pickers.calls.size(), 2);
    QCOMPARE(f.pickers.calls.first().types.size(), 1);
    QCOMPARE(f.pickers.calls.first().types.first().label, QString("JSON"));
    QCOMPARE(f.pickers.calls.first().types.first().extensions, QStringList{"json"});
  }

  // An import that ends after the dialog was closed tells nobody and leaves no copy.
  void importEndingAfterTheDialogClosed() {
    testsupport::writeFile("outside/a.json", configJson("A"));
    int imported = 0;
    int tries = 0;
    auto slow = [&tries](const QString& from, const QString& to, QString* error) {
      if (++tries == 1) {
        *error = QStringLiteral("busy");
        return false;
      }
      return QFile::copy(from, to);
    };
    ImportConfigDialogSimpleState state(
        ConfigFileManager::instance(), &f.language, testsupport::services().ui, [&imported] { ++imported; }, slow);
    QSignalSpy finished(&state, &ImportConfigDialogSimpleState::finished);
    state.drop({QFileInfo("outside/a.json").absoluteFilePath()});
    bool done = false;
    [](ImportConfigDialogSimpleState* s, bool* d) -> QCoro::Task<void> {
      co_await s->_importFile();
      *d = true;
    }(&state, &done);
    state.dialogClosed();
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QCOMPARE(imported, 0);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(tries, 1);
    QVERIFY(!QFileInfo::exists("configs/a.json"));
  }

  // --- model picker ---

  void pickerFilters_data() {
    QTest::addColumn<int>("chip");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("description text finds nothing") << 0 << "fleet" << QStringList{};
    QTest::newRow("code, any case") << 0 << "qs6" << QStringList{"QS600", "Kqs600-Lite"};
    QTest::newRow("DVR and a search") << 3 << "x" << QStringList{"DVR-X1"};
    QTest::newRow("DVR and a search it lacks") << 3 << "QS" << QStringList{};
  }
  void pickerFilters() {
    QFETCH(int, chip);
    QFETCH(QString, search);
    ConfigurationSelectPageState state({&m_models, &m_model, &f.language, nullptr, testsupport::services().ui}, {});
    testsupport::await(state._searchSupportDevices());
    state.selectFilter(chip);
    state.setSearchText(search);
    QStringList names;
    for (const DeviceItemPtr& item : state.filteredDevices()) names << item->name;
    QTEST(names, "shown");
  }

  // A model of no known type shows only under the first chip.
  void pickerUnknownTypeOnlyUnderAll() {
    ConfigurationSelectPageState state({&m_models, &m_model, &f.language, nullptr, testsupport::services().ui}, {});
    testsupport::await(state._searchSupportDevices());
    state.setSearchText("K9 Lite");
    for (int chip = 0; chip < 4; ++chip) {
      state.selectFilter(chip);
      QCOMPARE(state.filteredDevices().size(), chip == 0 ? 1 : 0);
    }
    QCOMPARE(state.filteredDevices().isEmpty(), true);
    state.selectFilter(0);
    QCOMPARE(state.filteredDevices().first()->typeLabels, QStringList{f.text("gui_unknown")});
  }

  // A second load while one runs sends no second request.
  void pickerSecondLoadIgnored() {
    ConfigurationSelectPageState state({&m_models, &m_model, &f.language, nullptr, testsupport::services().ui}, {});
    f.server.rule({{"path", "/client/models/list"}, {"delayMs", 300}, {"times", 1}});
    bool first = false;
    [](ConfigurationSelectPageState* s, bool* d) -> QCoro::Task<void> {
      co_await s->_searchSupportDevices();
      *d = true;
    }(&state, &first);
    QVERIFY(state.isLoading());
    testsupport::await(state._searchSupportDevices());
    QTRY_VERIFY_WITH_TIMEOUT(first, 10000);
    QCOMPARE(f.requestsTo("/models/list").size(), 1);
    QVERIFY(!state.isLoading());
    QCOMPARE(state.allDevices().size(), FakeServerProcess::fixture("models.json").size());
  }

  // The choice: the detail refresh (or its failure) first, then onSelected and the rail back.
  void pickerChoice_data() {
    QTest::addColumn<bool>("refreshFails");
    QTest::addColumn<QString>("baudRate");
    QTest::newRow("refresh fails: the list's 8000 stays") << true << "8000";
    QTest::newRow("refreshed: a record without baud rate gives 921600") << false << "921600";
  }
  void pickerChoice() {
    QFETCH(bool, refreshFails);
    QStringList calls;
    DeviceItemPtr chosen;
    ConfigurationSelectPageState::Callbacks callbacks;
    callbacks.onSelected = [&](DeviceItemPtr item) {
      calls << "selected";
      chosen = item;
    };
    callbacks.onHidePrimaryNav = [&](bool hide) { calls << (hide ? "hide" : "show"); };
    ConfigurationSelectPageState state({&m_models, &m_model, &f.language, nullptr, testsupport::services().ui},
                                       callbacks);
    testsupport::await(state._searchSupportDevices());
    if (refreshFails) f.server.rule({{"path", "/client/models/40"}, {"status", 500}});
    testsupport::DiagCapture log;
    DeviceItemPtr tx950;
    for (const DeviceItemPtr& item : state.allDevices()) {
      if (item->name == "TX950") tx950 = item;
    }
    QVERIFY(tx950);
    QCOMPARE(tx950->baudRate, QString("8000"));
    testsupport::await(state._onDeviceTap(tx950));
    QCOMPARE(calls, (QStringList{"selected", "show"}));
    QCOMPARE(chosen, tx950);
    QTEST(chosen->baudRate, "baudRate");
    QCOMPARE(log.contains("Device details updated successfully:"), !refreshFails);
    QVERIFY(f.lastToast().isEmpty());
  }

  // Recent links: empty history waits once and shows no row; a loaded model is chosen even when hidden.
  void pickerRecentLinks() {
    QTemporaryDir historyDir;
    DeviceConnectionHistoryProvider history(historyDir.path());
    history.initialize();
    ConfigurationSelectPageState::Callbacks callbacks;
    QStringList selected;
    callbacks.onSelected = [&](DeviceItemPtr item) { selected << item->name; };
    {
      ConfigurationSelectPageState state({&m_models, &m_model, &f.language, &history, testsupport::services().ui},
                                         callbacks);
      QElapsedTimer clock;
      clock.start();
      testsupport::await(state._initRecentlyDevicesList());
      QVERIFY(clock.elapsed() >= 450);
      QVERIFY(state.recentDevices().isEmpty());
    }
    DeviceConnectionHistory entry;
    entry.deviceId = "27";
    entry.deviceName = "MB726 Pro";
    history.saveDeviceConnection(entry);
    entry.deviceId = "999";
    entry.deviceName = "Gone";
    history.saveDeviceConnection(entry);
    ConfigurationSelectPageState state({&m_models, &m_model, &f.language, &history, testsupport::services().ui},
                                       callbacks);
    testsupport::await(state._initRecentlyDevicesList());
    QCOMPARE(state.recentDevices(), (QStringList{"MB726 Pro", "Gone"}));
    testsupport::await(state.chooseRecent("MB726 Pro"));  // not loaded yet
    QVERIFY(selected.isEmpty());
    testsupport::await(state._searchSupportDevices());
    state.setSearchText("QS");
    testsupport::await(state.chooseRecent("Gone"));
    testsupport::await(state.chooseRecent("MB726 Pro"));
    QCOMPARE(selected, QStringList{"MB726 Pro"});
  }

  // Rename within the file's folder: the typed name, ".json" added, "(k)" while any listed file (other folders,
  // the cloud list) has that file name; refusals leave the field open and the file byte for byte as it was.
  // The messages of the file operations read in the language chosen: English ones without Chinese, and the
  // Chinese ones in the wording the tool has always shown.
  void messagesInEitherLanguage_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("chinese");
    QTest::newRow("rename target taken") << "gui_targetFileExists"
                                         << "目标文件名已存在";
    QTest::newRow("rename source gone") << "gui_sourceFileNotExist"
                                        << "源文件不存在";
    QTest::newRow("cloud open") << "gui_cloudConfigOpenFailed"
                                << "云端配置下载失败，无法打开。";
    QTest::newRow("local open") << "gui_localConfigOpenFailed"
                                << "本地配置打开失败，无法编辑。";
    QTest::newRow("import of a missing file") << "gui_fileNotExist"
                                              << "文件不存在";
    QTest::newRow("save without a file") << "gui_configFilePathMissing"
                                         << "未找到当前配置文件路径，无法保存";
    QTest::newRow("apply over serial") << "gui_serialPortConnection"
                                       << "串口连接";
  }
  void messagesInEitherLanguage() {
    QFETCH(QString, key);
    QFETCH(QString, chinese);
    LanguageProvider zh(testsupport::services());
    testsupport::useBuiltInTexts(zh, QStringLiteral("zh"));
    QCOMPARE(zh.translate(key), chinese);
    const QString english = f.language.translate(key);
    QVERIFY(!english.isEmpty());
    QVERIFY2(!english.contains(QRegularExpression(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"))),
             qPrintable(english));
    // Shown on their own (menu entries, toasts): no blank at either end, a capital first.
    QCOMPARE(english.trimmed(), english);
    QVERIFY(english.front().isUpper());
  }

  void renameTable_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("renamedTo");  // "" when refused
    QTest::addColumn<QString>("toast");
    QTest::newRow("free name, extension added") << "fresh"
                                                << "fresh.json"
                                                << "gui_renameSuccess";
    QTest::newRow("upper-case extension kept") << "Fresh.JSON"
                                               << "Fresh.JSON"
                                               << "gui_renameSuccess";
    QTest::newRow("name of a file in another folder") << "b"
                                                      << "b(1).json"
                                                      << "gui_renameSuccess";
    QTest::newRow("(1) taken too") << "c.json"
                                   << "c(2).json"
                                   << "gui_renameSuccess";
    QTest::newRow("name in the cloud list") << "fleet_a"
                                            << "fleet_a(1).json"
                                            << "gui_renameSuccess";
    QTest::newRow("unchanged name") << "a.json"
                                    << ""
                                    << "gui_targetFileExists";
    QTest::newRow("name of a file the list does not show") << "notes.JSON"
                                                           << ""
                                                           << "gui_targetFileExists";
    QTest::newRow("illegal") << "x/y"
                             << ""
                             << "gui_invalidFileName";
    QTest::newRow("too long") << QString(256, 'n') << ""
                              << "gui_fileNameTooLong";
  }
  void renameTable() {
    QFETCH(QString, typed);
    QFETCH(QString, renamedTo);
    QFETCH(QString, toast);
    testsupport::writeFile("configs/a.json", configJson("Alpha"));
    testsupport::writeFile("configs/sub/b.json", configJson("Beta"));
    testsupport::writeFile("configs/sub/c.json", configJson("Gamma"));
    testsupport::writeFile("configs/c(1).json", configJson("Gamma one"));
    testsupport::writeFile("configs/notes.JSON", "notes");
    const QByteArray before = testsupport::readFile("configs/a.json");
    ConfigurationPageState state(pageServices(), {});
    load(state);
    state._startEditFileName(indexOf(state, "a.json"));
    state.setFileNameText(typed);
    testsupport::await(state._saveFileName());
    QCOMPARE(f.lastToast(), toast.startsWith("gui_") ? f.text(toast.toLatin1()) : toast);
    QCOMPARE(testsupport::readFile("configs/notes.JSON"), QByteArray("notes"));
    if (renamedTo.isEmpty()) {
      QVERIFY(state.isEditingName());
      QCOMPARE(testsupport::readFile("configs/a.json"), before);
      return;
    }
    QVERIFY(!state.isEditingName());
    QVERIFY(!QFileInfo::exists("configs/a.json"));
    QCOMPARE(metaName("configs/" + renamedTo), renamedTo);
  }

  // A file that is not a JSON object takes no meta name: nothing happens, the field stays open.
  void renameOfABrokenFileChangesNothing() {
    testsupport::writeFile("configs/a.json", configJson("Alpha"));
    ConfigurationPageState state(pageServices(), {});
    load(state);
    testsupport::writeFile("configs/a.json", "[1, 2]");
    state._startEditFileName(indexOf(state, "a.json"));
    state.setFileNameText("other");
    testsupport::await(state._saveFileName());
    QVERIFY(state.isEditingName());
    QCOMPARE(testsupport::readFile("configs/a.json"), QByteArray("[1, 2]"));
    QVERIFY(!QFileInfo::exists("configs/other.json"));
    // A source gone since the list was loaded.
    QFile::remove("configs/a.json");
    testsupport::await(state._saveFileName());
    QCOMPARE(f.lastToast(), f.text("gui_sourceFileNotExist"));
  }

  // The retried file steps: a rename that cannot work (no target folder) falls back to copy and delete; a
  // missing source ends with the raised texts.
  void fileStepsFallBackAndReport() {
    testsupport::writeFile("configs/a.json", configJson("Alpha"));
    const QByteArray bytes = testsupport::readFile("configs/a.json");
    QCOMPARE(testsupport::await(file_ops::safeFileRename("configs/a.json", "configs/new/folder/t.json")), QString());
    QVERIFY(!QFileInfo::exists("configs/a.json"));
    QCOMPARE(testsupport::readFile("configs/new/folder/t.json"), bytes);
    QVERIFY(testsupport::await(file_ops::safeFileRename("configs/gone.json", "configs/t2.json"))
                .startsWith("文件操作失败: "));
    const QString copyError = testsupport::await(file_ops::safeFileCopy("configs/gone.json", "configs/t3.json"));
    QVERIFY(copyError.startsWith("文件复制失败: 源文件不存在: configs/gone.json"));
    QVERIFY(!QFileInfo::exists("configs/t3.json"));
  }

  // The rename's retries: three renames while the target is in the way, then the copy-and-delete fallback with
  // three tries of its own; every failed try is logged and the first one that works ends it. The folder in the
  // target's place goes once the named log line was written.
  void renameRetries_data() {
    QTest::addColumn<QString>("clearedAfter");  // "" never
    QTest::addColumn<int>("renameTries");
    QTest::addColumn<int>("copyTries");
    QTest::newRow("second rename") << "Rename attempt 1 failed" << 1 << 0;
    QTest::newRow("third rename") << "Rename attempt 2 failed" << 2 << 0;
    QTest::newRow("first copy") << "Rename attempt 3 failed" << 3 << 0;
    QTest::newRow("third copy") << "Copy+delete file attempt 2 failed" << 3 << 2;
    QTest::newRow("never") << "" << 3 << 3;
  }
  void renameRetries() {
    QFETCH(QString, clearedAfter);
    QFETCH(int, renameTries);
    QFETCH(int, copyTries);
    testsupport::writeFile("configs/a.json", configJson("Alpha"));
    testsupport::writeFile("configs/t.json/inside.txt", "in the way");
    const QByteArray bytes = testsupport::readFile("configs/a.json");
    QStringList lines;
    const DiagnosticSink previous = setDiagnosticSink([&lines, clearedAfter](const QString& line) {
      lines << line;
      if (!clearedAfter.isEmpty() && line.startsWith(clearedAfter)) QDir("configs/t.json").removeRecursively();
    });
    const QString error = testsupport::await(file_ops::safeFileRename("configs/a.json", "configs/t.json"));
    setDiagnosticSink(previous);
    QCOMPARE(lines.filter("Rename attempt ").size(), renameTries);
    QCOMPARE(lines.filter("Copy+delete file attempt ").size(), copyTries);
    if (clearedAfter.isEmpty()) {
      QVERIFY(error.startsWith("文件操作失败: "));
      QCOMPARE(testsupport::readFile("configs/a.json"), bytes);
      QCOMPARE(testsupport::readFile("configs/t.json/inside.txt"), QByteArray("in the way"));
      return;
    }
    QCOMPARE(error, QString());
    QVERIFY(!QFileInfo::exists("configs/a.json"));
    QCOMPARE(testsupport::readFile("configs/t.json"), bytes);
  }

  // Download: a cloud row lands in "configs" under its alias, (1) beside a namesake; its meta name is the name
  // without ".json"; an alias with path parts stays in "configs"; a failed or cut download leaves nothing.
  void downloadFromTheList_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("rule");  // a fake-server rule for the file's address, or ""
    QTest::addColumn<QStringList>("files");
    QTest::newRow("free name") << "Fleet A"
                               << "" << QStringList{"Fleet A.json", "office.json"};
    QTest::newRow("namesake present") << "office"
                                      << "" << QStringList{"office(1).json", "office.json"};
    QTest::newRow("alias with path parts") << "../../escape/evil"
                                           << "" << QStringList{"office.json"};
    QTest::newRow("answer 404") << "Missing file"
                                << "" << QStringList{"office.json"};
    QTest::newRow("an HTML page") << "Broken export"
                                  << "" << QStringList{"office.json"};
    QTest::newRow("cut half-way") << "Fleet A" << cutRule() << QStringList{"office.json"};
  }
  void downloadFromTheList() {
    QFETCH(QString, row);
    QFETCH(QString, rule);
    QFETCH(QStringList, files);
    testsupport::writeFile("configs/office.json", configJson("office"));
    if (!rule.isEmpty()) f.server.rule(json::parse(rule.toUtf8()));
    ConfigurationPageState state(pageServices(), {});
    load(state);
    const int index = indexOf(state, row);
    QVERIFY(index >= 0);
    const bool ok = testsupport::await(state._downloadConfig(state.filteredConfigFiles().at(index)));
    const bool succeeds = files.size() > 1 || row.contains('/');
    QCOMPARE(ok, succeeds);
    QCOMPARE(f.toastLog, QStringList{f.text(succeeds ? "gui_downloadSuccess" : "gui_downloadFailed")});
    QStringList present = filesIn("configs");
    if (row.contains('/')) {
      QCOMPARE(present.size(), 2);
      present.removeAll("office.json");
      QVERIFY(!QFileInfo::exists(testsupport::workDir() + "/escape"));
      QCOMPARE(metaName("configs/" + present.first()), QFileInfo(present.first()).completeBaseName());
      return;
    }
    QCOMPARE(present, files);
    if (succeeds) {
      const QString added = files.first() == "office.json" ? files.last() : files.first();
      QCOMPARE(metaName("configs/" + added), added.chopped(5));
    }
  }

  // A download never takes the place of what is in "configs": a namesake in other letters and a link that leads
  // nowhere count as taken, and each keeps what it was.
  void aDownloadReplacesNothing() {
    testsupport::writeFile("configs/office.json", configJson("office"));
    testsupport::writeFile("configs/OFFICE(1).json", "upper");
    QVERIFY(QFile::link(testsupport::workDir() + "/outside/gone.json", "configs/office(2).json"));
    ConfigurationPageState state(pageServices(), {});
    load(state);
    const int index = indexOf(state, "office");
    QVERIFY(index >= 0);
    QVERIFY(testsupport::await(state._downloadConfig(state.filteredConfigFiles().at(index))));
    QCOMPARE(metaName("configs/office(3).json"), QString("office(3)"));
    QCOMPARE(testsupport::readFile("configs/OFFICE(1).json"), QByteArray("upper"));
    QVERIFY(QFileInfo("configs/office(2).json").isSymLink());
    QVERIFY(!QFileInfo::exists(testsupport::workDir() + "/outside/gone.json"));
    QCOMPARE(metaName("configs/office.json"), QString("office"));
  }

  // Open: every local open makes a new working copy; a cloud open fetches the working and the untouched copy;
  // a failed cloud download says so and keeps the list; names from contents or the server stay in their folder.
  void openWorkingCopies() {
    testsupport::writeFile("configs/a.json", configJson("../../x"));
    ConfigurationPageState state(pageServices(), {});
    useWindow(state);
    load(state);
    f.flags.setHasModConfigChanged(true);
    const ConfigurationFile local = state.filteredConfigFiles().at(indexOf(state, "a.json"));
    testsupport::await(state._openModConfig(local));
    QVERIFY(state.showModPage());
    QVERIFY(!f.flags.hasModConfigChanged());
    const ConfigurationFilePtr first = state.modConfigFile();
    testsupport::await(state._openModConfig(local));
    QVERIFY(state.modConfigFile()->path != first->path);
    for (const ConfigurationFilePtr& file : {first, state.modConfigFile()}) {
      QCOMPARE(QFileInfo(file->path).absolutePath(), QDir::current().absoluteFilePath("temp/configs"));
      QVERIFY(file->isTemp && !file->isCloud && !file->isNew);
      QCOMPARE(file->originFilePath, QString("configs/a.json"));
      QCOMPARE(testsupport::readFile(file->path), testsupport::readFile("configs/a.json"));
    }
    QCOMPARE(filesIn("temp/configs").size(), 2);

    state._switchToListPage();
    const QList<ConfigurationFile> shown = state.filteredConfigFiles();
    testsupport::await(state._openModConfig(shown.at(indexOf(state, "Fleet A"))));
    const ConfigurationFilePtr cloud = state.modConfigFile();
    QVERIFY(cloud->isCloud && !cloud->isTemp);
    QCOMPARE(cloud->name, QString("Fleet A"));
    QCOMPARE(cloud->id, 801);
    QCOMPARE(cloud->path, file_ops::cloudFolder() + "/temp_Fleet A.json");
    QCOMPARE(cloud->originFilePath, file_ops::cloudFolder() + "/temp_or_Fleet A.json");
    QCOMPARE(testsupport::readFile(cloud->path), testsupport::readFile(cloud->originFilePath));
    QCOMPARE(metaName(cloud->path), QString("Fleet A"));

    testsupport::await(state._openModConfig(shown.at(indexOf(state, "../../escape/evil"))));
    QCOMPARE(QFileInfo(state.modConfigFile()->path).absolutePath(), file_ops::cloudFolder());
    QCOMPARE(filesIn(file_ops::cloudFolder()).size(), 4);

    state._switchToListPage();
    testsupport::await(state._openModConfig(shown.at(indexOf(state, "Missing file"))));
    QVERIFY(!state.showModPage());
    QCOMPARE(f.lastToast(), f.text("gui_downloadFailed"));
    QFile::remove("configs/a.json");
    testsupport::await(state._openModConfig(local));
    QVERIFY(!state.showModPage());
    QCOMPARE(m_window.snackBars, QStringList{f.text("gui_localConfigOpenFailed")});
    // A cloud file whose folder cannot be made (a file in its place) is refused with the snack bar.
    QDir(file_ops::cloudFolder()).removeRecursively();
    testsupport::writeFile(file_ops::cloudFolder(), "a file where the folder goes");
    testsupport::await(state._openModConfig(shown.at(indexOf(state, "Fleet A"))));
    QFile::remove(file_ops::cloudFolder());
    QVERIFY(!state.showModPage());
    QCOMPARE(m_window.snackBars.last(), f.text("gui_cloudConfigOpenFailed"));
  }

  // The server hands out a cloud file's address that is not http or https: open and download refuse it at once,
  // naming it without its password; no local file is read (a FIFO would block for good) or copied. "<dir>" stands
  // for a folder of the test's own.
  void cloudAddressesOtherThanHttpAreRefused_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");
    QTest::newRow("local file") << "file://<dir>/secret.json"
                                << "file://<dir>/secret.json";
    QTest::newRow("FIFO") << "file://<dir>/pipe.json"
                          << "file://<dir>/pipe.json";
    QTest::newRow("bare path") << "<dir>/secret.json"
                               << "<dir>/secret.json";
    QTest::newRow("user and password") << "ftp://tech:secret@127.0.0.1/cloud/fleet_a.json"
                                       << "ftp://127.0.0.1/cloud/fleet_a.json";
  }
  void cloudAddressesOtherThanHttpAreRefused() {
    QFETCH(QString, address);
    QFETCH(QString, shown);
    testsupport::HangGuard guard;
    const QString dir = QDir::current().absoluteFilePath(QStringLiteral("outside"));
    QDir(dir).removeRecursively();
    testsupport::writeFile(dir + "/secret.json", configJson("secret"));
    testsupport::makeFifo(dir + "/pipe.json");
    address.replace(QStringLiteral("<dir>"), dir);
    shown.replace(QStringLiteral("<dir>"), dir);
    const std::string served = (f.server.baseUrl() + QStringLiteral("/cloud/fleet_a.json")).toStdString();
    f.server.rule(Json{
        {"path", "/client/file/configFile/list"}, {"replace", Json{{served, address.toStdString()}}}, {"times", -1}});
    ConfigurationPageState state(pageServices(), {});
    useWindow(state);
    load(state);
    const ConfigurationFile fleet = shownEntry(state, "Fleet A");
    QCOMPARE(fleet.path, address);
    testsupport::DiagCapture diag;
    testsupport::await(state._openModConfig(fleet));
    QVERIFY(!state.showModPage());
    QVERIFY(!testsupport::await(state._downloadConfig(fleet)));
    const QString refusal = QStringLiteral("not an http or https URL: ") + shown;
    QVERIFY2(diag.contains(QStringLiteral("Cloud configuration download failed: ") + refusal),
             qPrintable(diag.lines().join('\n')));
    QVERIFY2(diag.contains(QStringLiteral("Error downloading configuration file: ") + refusal),
             qPrintable(diag.lines().join('\n')));
    QCOMPARE(filesIn(file_ops::cloudFolder()), QStringList());
    QCOMPARE(filesIn("configs"), QStringList());
    QCOMPARE(testsupport::readFile(dir + "/secret.json"), configJson("secret"));
  }

  // A cloud file that arrives whole but holds a bare command list is refused as no configuration file, in the
  // window's language, never as a failed download: opening it keeps the list and leaves no copy behind, and its
  // download puts nothing into "configs".
  void refusedCloudFileSaysSo_data() {
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("shown");
    QTest::newRow("open, English") << true << "en"
                                   << "The file is not a configuration file";
    QTest::newRow("open, Chinese") << true << "zh"
                                   << "该文件不是配置文件";
    QTest::newRow("download, English") << false << "en"
                                       << "The file is not a configuration file";
    QTest::newRow("download, Chinese") << false << "zh"
                                       << "该文件不是配置文件";
  }
  void refusedCloudFileSaysSo() {
    QFETCH(bool, open);
    QFETCH(QString, language);
    QFETCH(QString, shown);
    testsupport::useBuiltInTexts(f.language, language);
    const auto english = qScopeGuard([this] { testsupport::useBuiltInTexts(f.language, QStringLiteral("en")); });
    ConfigurationPageState state(pageServices(), {});
    useWindow(state);
    load(state);
    const ConfigurationFile bare = shownEntry(state, QStringLiteral("配置二"));
    QVERIFY(bare.isCloud);
    if (open) {
      testsupport::await(state._openModConfig(bare));
      QVERIFY(!state.showModPage());
      QCOMPARE(m_window.snackBars, QStringList());
      QCOMPARE(filesIn(file_ops::cloudFolder()), QStringList());
    } else {
      QVERIFY(!testsupport::await(state._downloadConfig(bare)));
      QCOMPARE(filesIn(QStringLiteral("configs")), QStringList());
    }
    QCOMPARE(f.toastLog, QStringList{shown});
  }

  // From the editor the download copies the untouched copy or the origin, never the edited working copy.
  void downloadFromTheEditorCopiesTheOrigin() {
    testsupport::writeFile("configs/a.json", configJson("Alpha"));
    ConfigurationPageState state(pageServices(), {});
    load(state);
    testsupport::await(state._openModConfig(state.filteredConfigFiles().at(indexOf(state, "a.json"))));
    testsupport::writeFile(state.modConfigFile()->path, configJson("edited"));
    QVERIFY(testsupport::await(state._downloadConfig(*state.modConfigFile())));
    QCOMPARE(filesIn("configs"), (QStringList{"Alpha.json", "a.json"}));
    QVERIFY(json::parse(testsupport::readFile("configs/Alpha.json")) ==
            json::parse(testsupport::readFile("configs/a.json")));
  }

  // Upload: the cloud name is the base name while free, else base + "(k)" + extension; the copy goes again.
  void uploadTable_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("cloudName");  // "" when nothing is sent
    QTest::addColumn<QString>("toast");
    QTest::newRow("free base name") << "fresh.json"
                                    << ""
                                    << "fresh"
                                    << "gui_uploadSuccess";
    QTest::newRow("taken base name") << "office.json"
                                     << ""
                                     << "office(1).json"
                                     << "gui_uploadSuccess";
    QTest::newRow("server refuses") << "fresh.json"
                                    << R"({"path": "/client/file/upload", "body": {"code": 500, "msg": "full"}})"
                                    << "fresh"
                                    << "gui_uploadFailed";
  }
  void uploadTable() {
    QFETCH(QString, file);
    QFETCH(QString, rule);
    QFETCH(QString, cloudName);
    QFETCH(QString, toast);
    testsupport::writeFile("configs/" + file, configJson("Whatever"));
    if (!rule.isEmpty()) f.server.rule(json::parse(rule.toUtf8()));
    ConfigurationPageState state(pageServices(), {});
    useWindow(state);
    load(state);
    ConfigurationFile entry = state.filteredConfigFiles().at(indexOf(state, file));
    entry.description = "Depot";
    testsupport::await(state._uploadCloud(entry, true));
    QCOMPARE(f.lastToast(), f.text(toast.toLatin1()));
    const QMap<QString, QString> parts = lastUpload(f);
    QCOMPARE(parts.value("fileAliasName"), cloudName);
    QCOMPARE(parts.value("fileDescription"), QString("Depot"));
    QCOMPARE(parts.value("businessId"), QString::number(entry.modelId));
    QCOMPARE(parts.value("businessType"), QString("7"));
    const Json sent = json::parse(parts.value("file").toUtf8());
    QCOMPARE(QString::fromStdString(sent["meta"].value("name", "")), cloudName.section('.', 0, 0));
    QCOMPARE(filesIn(file_ops::kUploadFolder), QStringList());
    QCOMPARE(metaName("configs/" + file), QString("Whatever"));
  }

  // Offline nothing is copied or sent; a file that is not a JSON object opens the upload-failed dialog.
  void uploadRefusals() {
    testsupport::writeFile("configs/a.json", configJson("Alpha"));
    ConfigurationPageState state(pageServices(), {});
    useWindow(state);
    load(state);
    const int index = indexOf(state, "a.json");
    ApiConfig::instance().setOfflineMode(true);
    state.menuSelected(index, "upload_cloud");
    ApiConfig::instance().setOfflineMode(false);
    QCOMPARE(f.lastToast(), f.text("gui_offlineModeNoSupport"));
    testsupport::writeFile("configs/a.json", "not json");
    testsupport::await(state._uploadCloud(state.filteredConfigFiles().at(index), false));
    QCOMPARE(m_window.uploadFailed, QStringList{f.text("gui_uploadFailed")});
    QVERIFY(f.requestsTo("/file/upload").isEmpty());
    QVERIFY(!QDir("temp/uploads").exists() || filesIn("temp/uploads").isEmpty());
  }

  // Delete: a cloud file through "/file/remove" and a reload, a refusal says so; a local entry whose file is
  // gone goes silently.
  void deleteEntries() {
    testsupport::writeFile("configs/a.json", configJson("Alpha"));
    testsupport::writeFile("configs/b.json", configJson("Beta"));
    ConfigurationPageState state(pageServices(), {});
    useWindow(state);
    load(state);
    const int before = state.configFiles().size();
    const ConfigurationFile fleet = shownEntry(state, "Fleet A");
    testsupport::await(state._deleteConfiguration(fleet));
    QCOMPARE(state.configFiles().size(), before - 1);
    QCOMPARE(indexOf(state, "Fleet A"), -1);
    f.server.rule(Json{{"path", "/client/file/remove"}, {"body", {{"code", 0}, {"data", false}}}});
    const ConfigurationFile office = shownEntry(state, "office");
    testsupport::await(state._deleteConfiguration(office));
    QCOMPARE(f.lastToast(), f.text("gui_deleteFailed"));
    QVERIFY(indexOf(state, "office") >= 0);

    QFile::remove("configs/a.json");
    f.toastLog.clear();
    const ConfigurationFile gone = shownEntry(state, "a.json");
    testsupport::await(state._deleteConfiguration(gone));
    QCOMPARE(indexOf(state, "a.json"), -1);
    QVERIFY(f.toastLog.isEmpty());
    // From the row menu the question comes first and names the file; a "no" deletes nothing.
    m_window.confirmDelete = false;
    state.menuSelected(indexOf(state, "b.json"), "delete");
    QTRY_COMPARE(m_window.deleteQuestions, QStringList{"b.json"});
    QVERIFY(QFileInfo::exists("configs/b.json"));
    // The editor's delete asks about the file by its name, removes it and returns to the list.
    m_window.confirmDelete = true;
    testsupport::await(state.editorDelete("configs/b.json"));
    QCOMPARE(m_window.deleteQuestions, (QStringList{"b.json", "b.json"}));
    QVERIFY(!QFileInfo::exists("configs/b.json"));
    QVERIFY(!state.showModPage());
  }

  // A row's operation holds the file the technician chose: a reload that lands while the delete question is open
  // or while the name is being edited (a download into "configs" adds a row before it) moves the rows, and the
  // operation still acts on that file alone.
  void rowOperationsHoldTheirFile() {
    testsupport::writeFile("configs/b.json", configJson("Beta"));
    testsupport::writeFile("configs/c.json", configJson("Gamma"));
    ConfigurationPageState state(pageServices(), {});
    bool released = false;
    ConfigurationPageState::Hooks hooks;
    hooks.confirmDelete = [&released](const QString&) { return answerWhen(&released); };
    state.setHooks(hooks);
    load(state);
    const int chosen = indexOf(state, "c.json");
    state.menuSelected(chosen, "delete");
    testsupport::writeFile("configs/a.json", configJson("Alpha"));
    load(state);
    QCOMPARE(indexOf(state, "b.json"), chosen);
    released = true;
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists("configs/c.json"), 10000);
    QCOMPARE(filesIn("configs"), (QStringList{"a.json", "b.json"}));
    QCOMPARE(indexOf(state, "c.json"), -1);
    QVERIFY(indexOf(state, "b.json") >= 0);

    state._startEditFileName(indexOf(state, "b.json"));
    testsupport::writeFile("configs/0.json", configJson("Zero"));
    load(state);
    QCOMPARE(state.editingIndex(), std::optional<int>(indexOf(state, "b.json")));
    state.setFileNameText("renamed");
    testsupport::await(state._saveFileName());
    QCOMPARE(filesIn("configs"), (QStringList{"0.json", "a.json", "renamed.json"}));
    QCOMPARE(metaName("configs/renamed.json"), QString("renamed.json"));
    QCOMPARE(metaName("configs/a.json"), QString("Alpha"));
  }

  // Apply: the link kind and the file reach the current device, the apply page is pushed; snapshots from a
  // row only. The editor hands over its own file, which a save on return then changes for the editor too.
  void applyHandOver_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("fromRow");
    QTest::newRow("serial from a row") << "serial" << true;
    QTest::newRow("bluetooth from a row") << "bluetooth" << true;
    QTest::newRow("bluetooth from the editor") << "bluetooth" << false;
  }
  void applyHandOver() {
    QFETCH(QString, key);
    QFETCH(bool, fromRow);
    testsupport::writeFile("configs/a.json", configJson("Alpha"));
    ConfigurationPageState state(pageServices(), {});
    useWindow(state);
    load(state);
    f.devices.setIsBluetoothApply(key != "bluetooth");
    f.flags.setHasInitialQuery(true);
    f.flags.saveBak();
    f.flags.setHasInitialQuery(false);
    const int index = indexOf(state, "a.json");
    if (fromRow) {
      state.menuSelected(index, key);
    } else {
      state.setModConfigFile(std::make_shared<ConfigurationFile>(state.filteredConfigFiles().at(index)));
      state.editorApply(key);
    }
    QCOMPARE(f.devices.isBluetoothApply(), key == "bluetooth");
    QVERIFY(f.devices.configFile());
    QCOMPARE(f.devices.configFile()->path, QString("configs/a.json"));
    if (!fromRow) QCOMPARE(f.devices.configFile(), state.modConfigFile());
    QCOMPARE(m_window.routes, QStringList{"/configuration-apply"});
    // A row replaces the snapshot (taken now, without the query flag); the editor leaves the old one.
    f.flags.restoreBak();
    QCOMPARE(f.flags.hasInitialQuery(), !fromRow);
  }

  // Files opened one after another (editor, back, then "open", an apply or a name click) while a device is
  // connected: the device tab brings back that device and its flags, never the first file's model. Reached through
  // the rail (which backed up already) or without it (the first open backs up).
  void devicesStateSurvivesSeveralOpens_data() {
    QTest::addColumn<bool>("throughRail");
    QTest::addColumn<QString>("second");  // a menu key, or "name" for a click on the row's name
    QTest::newRow("rail, open twice") << true << "open";
    QTest::newRow("rail, open then serial") << true << "serial";
    QTest::newRow("rail, open then bluetooth") << true << "bluetooth";
    QTest::newRow("rail, open then a name click") << true << "name";
    QTest::newRow("no rail, open twice") << false << "open";
    QTest::newRow("no rail, open then serial") << false << "serial";
  }
  void devicesStateSurvivesSeveralOpens() {
    QFETCH(bool, throughRail);
    QFETCH(QString, second);
    testsupport::writeFile("configs/a.json", configJson("Fleet A", "QS600"));
    ConfigurationPageState state(pageServices(), {});
    useWindow(state);
    load(state);
    const int index = indexOf(state, "a.json");
    f.devices.setIsConfigFileMode(false);
    const DeviceItemPtr live = f.useDevice("Kqs600-Lite");
    f.flags.setHasInitialQuery(true);
    if (throughRail) {
      // The rail's file tab from device mode.
      f.devices.saveBak();
      f.flags.saveBak();
      f.devices.setIsConfigFileMode(true);
    }

    state.menuSelected(index, "open");
    QTRY_VERIFY(state.showModPage());
    // The editor puts the file's model, mode and menu in place; the file mode's flags differ.
    ConfigurationModPageState editor(modPageServices(), state.modConfigFile());
    testsupport::await(editor._searchMenuInfo());
    QCOMPARE(f.devices.currentDevice()->modelCode, QString("QS600"));
    f.flags.setHasInitialQuery(false);
    state._switchToListPage();

    if (second == "name") {
      state.openFromRow(index);
    } else {
      state.menuSelected(index, second);
    }
    QTRY_VERIFY(second != "open" && second != "name" ? !m_window.routes.isEmpty() : state.showModPage());

    // The rail's device tab.
    f.devices.restoreBak();
    f.flags.restoreBak();
    f.devices.setIsConfigFileMode(false);
    QCOMPARE(f.devices.currentDevice(), live);
    QVERIFY(f.flags.hasInitialQuery());
  }

  // New file: a model with a default file gets it, one without the skeleton; a failing lookup stays put and
  // says so.
  void newFileForAModel_data() {
    QTest::addColumn<QString>("modelId");
    QTest::addColumn<QString>("modelCode");
    QTest::addColumn<bool>("lookupRefused");
    QTest::addColumn<QString>("firstCommand");  // "" for the skeleton, "-" when nothing is created
    QTest::newRow("default file") << "12"
                                  << "QS600" << false << "TIMER,60,3600#";
    QTest::newRow("no default") << "27"
                                << "MB726 Pro" << false << "";
    QTest::newRow("id not a number") << "x12"
                                     << "QS600" << false << "-";
    QTest::newRow("lookup refused") << "12"
                                    << "QS600" << true << "-";
    QTest::newRow("unknown model code") << "12"
                                        << "NOPE" << false << "-";
  }
  void newFileForAModel() {
    QFETCH(QString, modelId);
    QFETCH(QString, modelCode);
    QFETCH(bool, lookupRefused);
    QFETCH(QString, firstCommand);
    ConfigurationPageState state(pageServices(), {});
    load(state);
    state._createNewConfig();
    f.flags.setHasModConfigChanged(false);
    f.toastLog.clear();
    if (lookupRefused) f.server.rule({{"path", "/client/models/12"}, {"status", 500}});
    auto device = std::make_shared<DeviceItem>();
    device->id = modelId;
    device->modelCode = modelCode;
    testsupport::await(state._onModelSelected(device));
    if (firstCommand == "-") {
      QVERIFY(state.showSelectPage());
      QVERIFY(!state.modConfigFile());
      QVERIFY(!f.flags.hasModConfigChanged());
      QCOMPARE(f.lastToast(), f.text("gui_getDeviceModelFailed"));
      return;
    }
    QVERIFY(!f.toastLog.contains(f.text("gui_getDeviceModelFailed")));
    QVERIFY(state.showModPage() && !state.showSelectPage());
    QVERIFY(f.flags.hasModConfigChanged());
    const ConfigurationFilePtr file = state.modConfigFile();
    QVERIFY(file->isNew && file->isTemp);
    const Json doc = json::parse(testsupport::readFile(file->path));
    const Json commands = doc.value("commands", Json::array());
    QCOMPARE(commands.empty() ? QString() : QString::fromStdString(commands[0].value("command", "")), firstCommand);
  }

  // The editor's menu: only used types; positive sorts ascending, -1 after them in server order, 0 and below -1
  // hidden; a type id that is no number is skipped; no instructions leave the headers and the custom item.
  void editorMenu_data() {
    QTest::addColumn<QStringList>("usedTypeIds");
    QTest::addColumn<QStringList>("titles");
    // Server order: A(sort 5), B(-1), C(2), D(0), E(-2), F(-1), G(1, unused).
    QTest::newRow("all used") << QStringList{"1", "2", "3", "4", "5", "6"}
                              << QStringList{"gui_config", "C", "A", "B", "F", "gui_custom", "gui_customCommand"};
    QTest::newRow("some used, one id no number")
        << QStringList{"x1", "6", "3", "3"} << QStringList{"gui_config", "C", "F", "gui_custom", "gui_customCommand"};
    QTest::newRow("no instructions") << QStringList{} << QStringList{"gui_config", "gui_custom", "gui_customCommand"};
  }
  void editorMenu() {
    QFETCH(QStringList, usedTypeIds);
    QFETCH(QStringList, titles);
    QList<InstructionTypeRes> types;
    const QList<std::pair<QString, qint64>> table{{"A", 5},  {"B", -1}, {"C", 2}, {"D", 0},
                                                  {"E", -2}, {"F", -1}, {"G", 1}};
    for (int i = 0; i < table.size(); ++i) {
      InstructionTypeRes type;
      type.id = i + 1;
      type.name = table[i].first;
      type.sort = table[i].second;
      types << type;
    }
    QList<InstructionDetailVO> instructions;
    for (const QString& id : usedTypeIds) {
      InstructionDetailVO instruction;
      instruction.typeId = id;
      instructions << instruction;
    }
    instructions << InstructionDetailVO();  // without a type id
    QStringList shown;
    const CommonFlagProvider::MenuRows menu = ConfigurationModPageState::buildMenu(types, instructions);
    for (const CommonFlagProvider::MenuRow& row : menu) shown << QString::fromStdString(row->value("title", ""));
    QCOMPARE(shown, titles);
    QCOMPARE(QString::fromStdString(menu.last()->value("group", "")), QString("custom"));
  }

  // Entering the editor: configuration-file mode, the file, the model's menu with the first configuration item
  // shown; a model code in another letter case still finds the model; a failing type list gives the built-in menu.
  void editorEntersFileMode() {
    auto file = std::make_shared<ConfigurationFile>();
    file->modelCode = "QS600";
    file->path = "temp/configs/x.json";
    ConfigurationModPageState state(modPageServices(), file);
    testsupport::await(state._searchMenuInfo());
    QVERIFY(f.devices.isConfigFileMode());
    QCOMPARE(f.devices.configFile(), file);
    QVERIFY(state.menuItems().size() > 3);
    QCOMPARE(state.menuItems(), f.flags.cacheMenu());
    const CommonFlagProvider::MenuRow shown = state.shownEntry();
    QVERIFY(shown && shown->value("group", "") == "config");
    QCOMPARE(state.menuItems().indexOf(shown), 1);
    QVERIFY(f.devices.currentDevice());
    QCOMPARE(f.devices.currentDevice()->modelCode, QString("QS600"));
    state.select(state.menuItems().size() - 1);
    QVERIFY(ConfigurationModPageState::isCustomEntry(*state.shownEntry()));
    ConfigurationFile lowerCase = *file;
    lowerCase.modelCode = "qs600";
    const DeviceItemPtr item = testsupport::await(
        ConfigurationModPageState::configFileToDeviceItem(lowerCase, &f.language, modPageServices()));
    QVERIFY(item);
    QCOMPARE(item->modelCode, QString("QS600"));
    lowerCase.modelCode = "NOPE";
    QVERIFY(!testsupport::await(
        ConfigurationModPageState::configFileToDeviceItem(lowerCase, &f.language, modPageServices())));

    f.server.rule(Json{{"path", "/client/instruction/type/listAll"}, {"status", 500}, {"body", Json::object()}});
    ConfigurationModPageState fallback(modPageServices(), file);
    testsupport::await(fallback._searchMenuInfo());
    QCOMPARE(fallback.menuItems().size(), DevicePanelModels::allMenuItems().size());
    QVERIFY(fallback.menuItems().first() != DevicePanelModels::allMenuItems().first());
  }

  // Leaving: a new file always asks; an unchanged file leaves; a changed one asks; another business type leaves
  // and drops its paths; the confirmed leave clears isNew and both paths. A file without configuration commands
  // gets the model's defaults in its working copy when it is opened: that alone is no change.
  void editorLeaveRule_data() {
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<bool>("filledOnOpen");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("businessType");
    QTest::addColumn<bool>("unwritten");  // an edit the working copy could not take
    QTest::addColumn<bool>("asks");
    QTest::newRow("new, unchanged") << true << false << false << 7 << false << true;
    QTest::newRow("unchanged") << false << false << false << 7 << false << false;
    QTest::newRow("one value changed") << false << false << true << 7 << false << true;
    QTest::newRow("other business type") << false << false << true << 3 << false << false;
    QTest::newRow("defaults filled on open") << false << true << false << 7 << false << false;
    QTest::newRow("defaults filled, then changed") << false << true << true << 7 << false << true;
    QTest::newRow("new, defaults filled") << true << true << false << 7 << false << true;
    QTest::newRow("an edit not written, the file unchanged") << false << false << false << 7 << true << true;
    QTest::newRow("an edit not written, other business type") << false << false << false << 3 << true << true;
  }
  void editorLeaveRule() {
    QFETCH(bool, isNew);
    QFETCH(bool, filledOnOpen);
    QFETCH(bool, changed);
    QFETCH(int, businessType);
    QFETCH(bool, unwritten);
    QFETCH(bool, asks);
    const auto commands = [](const char* value) {
      Json list = Json::array();
      if (value) list.push_back({{"name", "cmd_21"}, {"command", value}, {"isConfigCommand", true}});
      return QByteArray::fromStdString(Json{{"meta", {{"name", "n"}}}, {"commands", list}}.dump());
    };
    auto file = std::make_shared<ConfigurationFile>();
    file->path = "temp/configs/w.json";
    file->originFilePath = "configs/o.json";
    file->isTemp = true;
    file->isNew = isNew;
    file->businessType = businessType;
    if (filledOnOpen) {
      testsupport::writeFile("configs/o.json", commands(nullptr));
      testsupport::writeFile("temp/configs/w.json", commands(nullptr));
      CommandConfig timer;
      timer.name = "cmd_21";
      timer.command = "TIMER,30#";
      timer.isConfigCommand = true;
      QVERIFY(ConfigFileManager::instance().fillWorkingCopy(*file, {timer}));
      if (changed) testsupport::writeFile("temp/configs/w.json", commands("TIMER,60#"));
    } else {
      testsupport::writeFile("configs/o.json", commands("TIMER,30#"));
      testsupport::writeFile("temp/configs/w.json", commands(changed ? "TIMER,60#" : "TIMER,30#"));
    }
    if (unwritten) file->unwrittenEdits.insert(21);
    f.devices.setConfigFile(file);
    ConfigurationModPageState state(modPageServices(), file);
    QCOMPARE(state.leaveNeedsQuestion(), asks);
    QCOMPARE(file->path.isEmpty(), businessType != 7 && !asks);
    if (asks) {
      state.discardFile();
      QVERIFY(!file->isNew && file->path.isEmpty() && file->originFilePath.isEmpty());
      QVERIFY(QFileInfo::exists("temp/configs/w.json"));
    }
  }

  // The editor's own save (the custom-command page on show): a working copy over its origin, a new file into
  // "./configs" (beside a namesake) and then over that copy, a cloud file under its id and its own name.
  void editorPublishes() {
    testsupport::writeFile("configs/a.json", configJson("Alpha"));
    ConfigurationPageState list(pageServices(), {});
    load(list);
    testsupport::await(list._openModConfig(list.filteredConfigFiles().at(indexOf(list, "a.json"))));
    ConfigurationFilePtr file = list.modConfigFile();
    f.devices.setConfigFile(file);
    ConfigurationModPageState state(modPageServices(), file);
    testsupport::writeFile(file->path, configJson("Alpha", "TX950"));
    f.flags.setHasModConfigChanged(false);
    f.flags.setHasConfigChanged(true);
    testsupport::await(state.publish());
    QCOMPARE(testsupport::readFile("configs/a.json"), testsupport::readFile(file->path));
    QVERIFY(f.flags.hasModConfigChanged());
    QVERIFY(!f.flags.hasConfigChanged());
    QCOMPARE(f.lastToast(), f.text("gui_configSaved"));

    // A folder where the origin was: the copy fails, the change flag stays.
    QFile::remove("configs/a.json");
    QDir().mkpath("configs/a.json");
    f.flags.setHasConfigChanged(true);
    testsupport::await(state.publish());
    QVERIFY(f.flags.hasConfigChanged());
    QCOMPARE(f.lastToast(), f.text("gui_copyFileFailed"));

    // A new file: its first save beside a namesake, its second over its own copy.
    testsupport::writeFile("temp/configs/QS600_new.json", configJson("QS600_new.json"));
    testsupport::writeFile("configs/QS600_new.json", "taken");
    auto fresh = std::make_shared<ConfigurationFile>();
    fresh->path = "temp/configs/QS600_new.json";
    fresh->isTemp = true;
    fresh->isNew = true;
    f.devices.setConfigFile(fresh);
    testsupport::await(state.publish());
    QVERIFY(!fresh->isNew);
    QCOMPARE(QFileInfo(fresh->originFilePath).fileName(), QString("QS600_new(1).json"));
    QCOMPARE(testsupport::readFile("configs/QS600_new.json"), QByteArray("taken"));
    testsupport::writeFile(fresh->path, configJson("QS600_new(1).json", "TX950"));
    testsupport::await(state.publish());
    QCOMPARE(testsupport::readFile(fresh->originFilePath), testsupport::readFile(fresh->path));

    // A cloud file: "/file/upload" with its id and the name it is listed with, which the list still shows and a
    // download still takes; an error reply says so.
    list._switchToListPage();
    const QStringList listed = namesOf(load(list));
    testsupport::await(list._openModConfig(list.filteredConfigFiles().at(indexOf(list, "Fleet A"))));
    f.devices.setConfigFile(list.modConfigFile());
    testsupport::await(state.publish());
    const QMap<QString, QString> parts = lastUpload(f);
    QCOMPARE(parts.value("id"), QString("801"));
    QCOMPARE(parts.value("fileAliasName"), QString("Fleet A"));
    QCOMPARE(list.modConfigFile()->originFilePath, list.modConfigFile()->path + "_origin");
    QCOMPARE(f.lastToast(), f.text("gui_configSaved"));
    QCOMPARE(namesOf(load(list)), listed);
    const ConfigurationFile fleet = shownEntry(list, "Fleet A");
    QVERIFY(testsupport::await(list._downloadConfig(fleet)));
    QVERIFY(QFileInfo::exists("configs/Fleet A.json"));
    f.server.rule(Json{{"path", "/client/file/upload"}, {"body", {{"code", 500}, {"msg", "no"}}}});
    testsupport::await(state.publish());
    QCOMPARE(f.lastToast(), f.text("gui_uploadFailed"));
  }

  // A new file's first save into "./configs" beside numbered namesakes of any shape: it takes a name that is not
  // there and every file that was there keeps its bytes, also after a second save.
  void aNewFileSavedBesideNumberedNamesReplacesNone_data() {
    QTest::addColumn<QStringList>("present");  // in "configs"
    QTest::addColumn<QString>("saved");
    QTest::newRow("the largest 64-bit number and the one past it wrapped")
        << QStringList{"X.json", "X(9223372036854775807).json", "X(-9223372036854775808).json"} << "X(1).json";
    QTest::newRow("the largest 64-bit number beside (1) and (2)")
        << QStringList{"X.json", "X(1).json", "X(2).json", "X(9223372036854775807).json"} << "X(3).json";
    QTest::newRow("leading zeros") << QStringList{"X.json", "X(01).json", "X(2).json"} << "X(3).json";
    QTest::newRow("the name in other letters") << QStringList{"x.JSON"} << "X(1).json";
    QTest::newRow("the next number in other letters") << QStringList{"X.json", "x(1).json"} << "X(2).json";
  }
  void aNewFileSavedBesideNumberedNamesReplacesNone() {
    QFETCH(QStringList, present);
    QFETCH(QString, saved);
    for (const QString& name : present) testsupport::writeFile("configs/" + name, name.toUtf8());
    testsupport::writeFile("temp/configs/X.json", configJson("X.json"));
    auto fresh = std::make_shared<ConfigurationFile>();
    fresh->path = "temp/configs/X.json";
    fresh->isTemp = true;
    fresh->isNew = true;
    f.devices.setConfigFile(fresh);
    ConfigurationModPageState state(modPageServices(), fresh);
    for (int save = 1; save <= 2; ++save) {
      testsupport::await(state.publish());
      QCOMPARE(f.lastToast(), f.text("gui_configSaved"));
      QCOMPARE(QFileInfo(fresh->originFilePath).fileName(), saved);
      QCOMPARE(json::stringOr(json::parse(testsupport::readFile(fresh->originFilePath))["meta"], "name"), saved);
      for (const QString& name : present) {
        QVERIFY2(testsupport::readFile("configs/" + name) == name.toUtf8(),
                 qPrintable(QStringLiteral("save %1 wrote over %2 (now %3)")
                                .arg(save)
                                .arg(name, QString::fromUtf8(testsupport::readFile("configs/" + name)))));
      }
    }
    QCOMPARE(QDir("configs").entryList(QDir::Files).size(), present.size() + 1);
  }

  // Custom commands in file mode: an edit goes into the working copy and its origin at once, so leaving asks
  // nothing; a cloud file's edits reach the server only through the save.
  void customCommandEditsOfACloudFile() {
    ConfigurationPageState list(pageServices(), {});
    load(list);
    testsupport::await(list._openModConfig(list.filteredConfigFiles().at(indexOf(list, "Fleet A"))));
    const ConfigurationFilePtr file = list.modConfigFile();
    ConfigurationModPageState editor(modPageServices(), file);
    f.devices.setConfigFile(file);
    f.devices.setIsConfigFileMode(true);
    CustomCommandPageState commands(testsupport::servicesWith(&f.root));
    QVERIFY(commands.addToFile(FileDialogFixture::command("Reboot", "RESET#")));
    QCOMPARE(testsupport::readFile(file->path), testsupport::readFile(file->originFilePath));
    QVERIFY(!editor.leaveNeedsQuestion());
    QVERIFY(f.requestsTo("/file/upload").isEmpty());
    testsupport::await(editor.publish());
    QCOMPARE(lastUpload(f).value("file").toUtf8(), testsupport::readFile(file->path));
    QVERIFY(lastUpload(f).value("file").contains("RESET#"));
    f.devices.setIsConfigFileMode(false);
  }
};

KORVANE_TEST_MAIN(TestConfigurationFileList)
#include "support/service_set.h"
#include "test_configuration_file_list.moc"
