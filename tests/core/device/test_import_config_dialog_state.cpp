#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include "core/device/import_config_dialog_state.h"
#include "core/util/safe_file_name.h"
#include "file_dialog_fixture.h"

// The import dialog's state against the fake server and its file folder: tabs, pages of six, the search, local
// and cloud imports, downloads that fail or try to leave the temporary folder, and confirm held while importing.
namespace {
const QString kModel = QStringLiteral("QS600");

Json cloudFiles() { return FakeServerProcess::fixture("cloud_files.json")["files"]; }

int pagesFor(int n) { return std::max(1, (n + 5) / 6); }
}  // namespace

class TestImportConfigDialogState : public QObject {
  Q_OBJECT
 private:
  FileDialogFixture f;
  QString m_temp;

  // A state on the cloud tab with the list fetched.
  std::unique_ptr<ImportConfigDialogState> cloudState() {
    auto state = std::make_unique<ImportConfigDialogState>(testsupport::services());
    testsupport::await(state->_searchCloudConfigs());
    state->selectTab(1);
    if (!QTest::qWaitFor([&] { return !state->cloudConfigs().isEmpty(); }, 5000)) qWarning("the cloud list never came");
    return state;
  }
  // Confirms and waits for the import's end; whether the dialog closed with true.
  bool confirm(ImportConfigDialogState& state) {
    QSignalSpy finished(&state, &ImportConfigDialogState::finished);
    testsupport::await(state.confirm());
    return finished.size() == 1 && finished.first().first().toBool();
  }
  int indexOf(const ImportConfigDialogState& state, const QString& name) {
    const auto shown = state.displayedConfigs();
    for (int i = 0; i < shown.size(); ++i) {
      if (shown[i].name == name) return i;
    }
    return -1;
  }
  void selectEntry(ImportConfigDialogState& state, int index) {
    while (state.currentPage() - 1 < index / ImportConfigDialogState::kPageSize) state.nextPage();
    state.selectRow(index % ImportConfigDialogState::kPageSize);
  }
  QStringList downloads() {
    QStringList paths;
    for (const Json& r : f.server.requests()) {
      const QString p = QString::fromStdString(r.value("path", ""));
      if (r.value("method", "") == "GET") paths.append(p);
    }
    return paths;
  }

 private slots:
  void initTestCase() {
    QVERIFY(f.setUp());
    m_temp = QDir::current().absoluteFilePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(m_temp));
    qputenv("TMPDIR", m_temp.toLocal8Bit());
    QCOMPARE(QDir::tempPath(), m_temp);
    QVERIFY(cloudFiles().size() >= 13);
  }
  void cleanupTestCase() { f.tearDown(); }
  void init() {
    f.reset();
    FileDialogFixture::useStore(kModel, {});
    f.useDevice(kModel);
  }

  void offlineShowsTheLocalTabOnly() {
    ImportConfigDialogState state(testsupport::services());
    QCOMPARE(state.tabKeys(), QStringList({"gui_localImport", "gui_cloudImport"}));
    ApiConfig::instance().setOfflineMode(true);
    QCOMPARE(state.tabKeys(), QStringList({"gui_localImport"}));
  }

  // Pages of six; the arrows stop at both ends; leaving the tab and coming back clears search and selection.
  void pages() {
    auto state = cloudState();
    const int n = static_cast<int>(cloudFiles().size());
    QCOMPARE(state->cloudConfigs().size(), n);
    QCOMPARE(state->totalPages(), pagesFor(n));
    QVERIFY(!state->canGoPrevious());
    while (state->canGoNext()) state->nextPage();
    QCOMPARE(state->currentPage(), pagesFor(n));
    QCOMPARE(state->currentPageConfigs().size(), n - (pagesFor(n) - 1) * 6);
    QVERIFY(state->canGoPrevious());
    state->selectRow(0);
    QCOMPARE(state->selectedIndex(), (pagesFor(n) - 1) * 6);
    state->previousPage();
    QCOMPARE(state->selectedIndex(), -1);
    state->_filterConfigs(QStringLiteral("office"));
    state->selectTab(0);
    state->selectTab(1);
    QVERIFY(QTest::qWaitFor([&] { return state->cloudConfigs().size() == n; }, 5000));
    QCOMPARE(state->searchText(), QString());
    QCOMPARE(state->displayedConfigs().size(), n);
    QCOMPARE(state->selectedIndex(), -1);
  }

  // A search looks at names and descriptions without case, returns to page 1 and clears the selection; confirming
  // in the result imports exactly the chosen entry.
  void searchThenImportTheChosenEntry_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("office") << "OFFICE"
                            << "office(1)";
    QTest::newRow("fleet in descriptions") << "fleet"
                                           << "Taxi night shift";
  }
  void searchThenImportTheChosenEntry() {
    QFETCH(QString, search);
    QFETCH(QString, chosen);
    auto state = cloudState();
    state->nextPage();
    state->selectRow(1);
    QVERIFY(state->selectedIndex() >= 6);
    state->_filterConfigs(search);
    QCOMPARE(state->currentPage(), 1);
    QCOMPARE(state->selectedIndex(), -1);
    QCOMPARE(state->selectedPageIndex(), -1);
    int hits = 0;
    for (const Json& file : cloudFiles()) {
      const QString text = json::stringOr(file, "fileAliasName") + "\n" + json::stringOr(file, "fileDescription");
      hits += text.toLower().contains(search.toLower()) ? 1 : 0;
    }
    QCOMPARE(state->displayedConfigs().size(), hits);
    QCOMPARE(state->totalPages(), pagesFor(hits));
    selectEntry(*state, indexOf(*state, chosen));
    QVERIFY(confirm(*state));
    QString file;
    for (const Json& entry : cloudFiles()) {
      if (json::stringOr(entry, "fileAliasName") == chosen) file = QUrl(json::stringOr(entry, "fileUrl")).path();
    }
    QCOMPARE(downloads(), QStringList({file}));
    QCOMPARE(f.lastToast(), f.text("gui_importConfigSuccess"));
  }

  // A download that fails, answers outside 2xx or is no JSON fails the import and leaves no file; a bare command
  // list and an alias with "/" and ".." import, the latter inside the temporary folder.
  void cloudDownloads_data() {
    QTest::addColumn<QString>("alias");
    QTest::addColumn<bool>("imported");
    QTest::newRow("configuration file") << "Fleet A" << true;
    QTest::newRow("bare command list") << "配置二" << true;
    QTest::newRow("404") << "Missing file" << false;
    QTest::newRow("an HTML page") << "Broken export" << false;
    QTest::newRow("alias with / and ..") << "../../escape/evil" << true;
  }
  void cloudDownloads() {
    QFETCH(QString, alias);
    QFETCH(bool, imported);
    QDir(m_temp).removeRecursively();
    QDir().mkpath(m_temp);
    auto state = cloudState();
    selectEntry(*state, indexOf(*state, alias));
    testsupport::DiagCapture diags;
    QCOMPARE(confirm(*state), imported);
    QVERIFY(!state->isImporting());
    QCOMPARE(f.lastToast(), f.text(imported ? "gui_importConfigSuccess" : "gui_importConfigFailed"));
    // The dialog says it too: its window covers the toasts.
    QCOMPARE(state->notice().text, imported ? QString() : f.text("gui_importConfigFailed"));
    QVERIFY(imported || state->notice().tone == ImportConfigDialogState::Notice::Tone::error);
    const QStringList left = QDir(m_temp).entryList(QDir::Files | QDir::Hidden);
    if (!imported) {
      QVERIFY(diags.contains(QStringLiteral("Import failed: ")));
      QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
      QVERIFY(state->canConfirm());
      return;
    }
    QCOMPARE(left.size(), 1);
    QVERIFY(left.first().startsWith(safeFileName(alias) + "_"));
    // Where the bare alias would have led.
    QVERIFY(!QFileInfo::exists(QDir::cleanPath(m_temp + QStringLiteral("/../../escape"))));
    QVERIFY(!ConfigManager::instance().currentCustomCommands()->isEmpty());
  }

  // The server hands out a cloud file's address that is not http or https: the import is refused at once, naming
  // the address; the local file it names is neither read nor copied into the temporary folder.
  void cloudAddressOtherThanHttpIsRefused() {
    const QString local = QDir::current().absoluteFilePath(QStringLiteral("outside/commands.json"));
    testsupport::writeFile(local, "[{\"name\":\"S\",\"command\":\"S#\",\"isConfigCommand\":false}]");
    const QString address = QStringLiteral("file://") + local;
    const std::string served = (f.server.baseUrl() + QStringLiteral("/cloud/fleet_a.json")).toStdString();
    f.server.rule(Json{
        {"path", "/client/file/configFile/list"}, {"replace", Json{{served, address.toStdString()}}}, {"times", -1}});
    QDir(m_temp).removeRecursively();
    QDir().mkpath(m_temp);
    auto state = cloudState();
    selectEntry(*state, indexOf(*state, QStringLiteral("Fleet A")));
    testsupport::DiagCapture diags;
    QVERIFY(!confirm(*state));
    QVERIFY2(diags.contains(QStringLiteral("Import failed: not an http or https URL: ") + address),
             qPrintable(diags.lines().join('\n')));
    QCOMPARE(QDir(m_temp).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(ConfigManager::instance().currentCustomCommands()->isEmpty());
  }

  // The cloud list fetched twice (the tab left and shown again while the first answer is still out): whichever
  // answer comes last replaces the list, never adds to it, and drops a row selected in the list it replaces.
  void cloudListFetchedAgainDropsTheSelection() {
    const int n = static_cast<int>(cloudFiles().size());
    f.server.rule({{"path", "/client/file/configFile/list"}, {"hold", true}, {"times", 1}});
    ImportConfigDialogState state(testsupport::services());
    state.selectTab(1);
    QVERIFY(QTest::qWaitFor([&] { return f.requestsTo(QStringLiteral("/file/configFile/list")).size() == 1; }, 5000));
    state.selectTab(0);
    state.selectTab(1);
    QVERIFY(QTest::qWaitFor([&] { return state.cloudConfigs().size() == n; }, 5000));
    state.selectRow(2);
    QVERIFY(state.canConfirm());
    QCOMPARE(f.server.release(), 1);
    QVERIFY2(
        QTest::qWaitFor([&] { return state.selectedIndex() == -1; }, 5000),
        qPrintable(
            QStringLiteral("selected %1 in %2 entries").arg(state.selectedIndex()).arg(state.cloudConfigs().size())));
    QCOMPARE(state.cloudConfigs().size(), n);
    QCOMPARE(state.totalPages(), pagesFor(n));
    QVERIFY(!state.canConfirm());
  }

  void deviceWithoutModelCodeListsNothing() {
    f.useDevice(QString());
    ImportConfigDialogState state(testsupport::services());
    testsupport::await(state._searchCloudConfigs());
    QVERIFY(state.cloudConfigs().isEmpty());
    QCOMPARE(f.lastToast(), f.text("gui_noCloudConfigs"));
    QCOMPARE(state.notice().text, f.text("gui_noCloudConfigs"));
    QVERIFY(state.notice().tone == ImportConfigDialogState::Notice::Tone::info);
  }

  // The local tab imports its chosen file, also after a cloud row was selected; a drop takes the first item of any
  // type; the picker offers JSON files; the confirm button stays off while the import runs, so a second click
  // imports nothing.
  void localImport() {
    testsupport::writeFile(QStringLiteral("local.txt"),
                           "[{\"name\":\"L\",\"command\":\"L#\",\"isConfigCommand\":false}]");
    auto state = cloudState();
    state->selectRow(0);
    f.pickers.openAnswers = {QString()};
    state->pickLocalFile();
    QCOMPARE(state->selectedFilePath(), QString());
    QCOMPARE(f.pickers.calls.last().types.size(), 1);
    QCOMPARE(f.pickers.calls.last().types.first().extensions, QStringList({"json"}));
    state->dropFiles({});
    QCOMPARE(state->selectedFilePath(), QString());
    state->dropFiles({QStringLiteral("local.txt"), QStringLiteral("other.json")});
    QCOMPARE(state->selectedFilePath(), QStringLiteral("local.txt"));
    state->selectTab(0);
    f.server.rule({{"path", "/client/shortcuts/list"}, {"delayMs", 300}});
    f.useDevice(kModel, QStringLiteral("861234567890999"));
    QSignalSpy finished(state.get(), &ImportConfigDialogState::finished);
    bool done = false;
    QCoro::connect(state->confirm(), this, [&] { done = true; });
    QVERIFY(state->isImporting());
    QVERIFY(!state->canConfirm());
    QCoro::connect(state->confirm(), this, [] {});
    QVERIFY(QTest::qWaitFor([&] { return done; }, 10000));
    QCOMPARE(finished.size(), 1);
    QVERIFY(downloads().isEmpty());
    QCOMPARE(f.requestsTo(QStringLiteral("/shortcuts/addOrUpdate")).size(), 1);
  }

  void localImportOfANonCommandFileFails() {
    testsupport::writeFile(QStringLiteral("bad.json"), "{\"nothing\": true}");
    ImportConfigDialogState state(testsupport::services());
    state.dropFiles({QStringLiteral("bad.json")});
    QVERIFY(!confirm(state));
    QCOMPARE(f.lastToast(), f.text("gui_importConfigFailed"));
    QCOMPARE(state.notice().text, f.text("gui_importConfigFailed"));
    QVERIFY(state.canConfirm());
  }

  // The dialog's notice tells of the last attempt only: a new choice, another tab or another import takes it away.
  void noticeLastsUntilTheTechnicianActsAgain() {
    testsupport::writeFile(QStringLiteral("bad.json"), "{\"nothing\": true}");
    const QString failed = f.text("gui_importConfigFailed");
    auto state = cloudState();
    const auto fail = [&] {
      selectEntry(*state, indexOf(*state, QStringLiteral("Missing file")));
      return !confirm(*state) && state->notice().text == failed;
    };
    QVERIFY(fail());
    state->selectRow(0);
    QCOMPARE(state->notice().text, QString());
    QVERIFY(fail());
    state->dropFiles({QStringLiteral("bad.json")});
    QCOMPARE(state->notice().text, QString());
    QVERIFY(!confirm(*state));
    QCOMPARE(state->notice().text, failed);
    state->clearSelectedFile();
    QCOMPARE(state->notice().text, QString());
    QVERIFY(fail());
    // A second import clears it while it runs.
    f.server.rule({{"path", "/cloud/missing.json"}, {"status", 404}, {"delayMs", 300}});
    bool done = false;
    QCoro::connect(state->confirm(), this, [&] { done = true; });
    QVERIFY(state->isImporting());
    QCOMPARE(state->notice().text, QString());
    QVERIFY(QTest::qWaitFor([&] { return done; }, 10000));
    QCOMPARE(state->notice().text, failed);
    state->selectTab(0);
    QCOMPARE(state->notice().text, QString());
  }
};

KORVANE_TEST_MAIN(TestImportConfigDialogState)
#include "test_import_config_dialog_state.moc"
