#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <memory>

#include "core/api/fake_server_process.h"
#include "core/app/app_services.h"
#include "core/app/linux_windows_tools.h"
#include "core/app/preferences.h"
#include "core/app/process_exit.h"
#include "core/update/update_card.h"
#include "core/update/update_config_manager.h"
#include "core/update/update_feed.h"
#include "core/update/update_view_model.h"
#include "core/util/clock.h"
#include "core/util/safe_file_name.h"
#include "core/util/transfer_deadline.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_windows_tools.h"
#include "support/test_files.h"

namespace {
const QStringList kUpdateKeys{QStringLiteral("update_feed_url"), QStringLiteral("update_auto_check"),
                              QStringLiteral("update_check_interval"), QStringLiteral("update_channel")};

QString md5(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

Json item(const std::string& version, int shortVersion, const std::string& channel = "stable",
          const std::string& platform = "windows") {
  return Json{{"platform", platform},           {"updateChannel", channel}, {"version", version},
              {"shortVersion", shortVersion},   {"date", "2026-12-01"},     {"changes", Json::array()},
              {"url", "http://127.0.0.1/x.exe"}};
}

QStringList filesUnder(const QString& folder) {
  QStringList out;
  for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    out << entry.fileName();
  }
  return out;
}
}  // namespace

// The update feed's rules, the update preferences and the view model's check, download and install against the
// fake server.
class TestUpdateViewModel : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void compareVersions_data();
  void compareVersions();
  void newerItems_data();
  void newerItems();
  void newestItemForTheCard();
  void cardForState_data();
  void cardForState();
  void cardShowsAnyFeedContent();

  void resetFlagRestoresTheDefaults();
  void storedSettingsAreLoaded();
  void calculatorFolderMovedAsideAtEachOpening();

  void checkOutcomes_data();
  void checkOutcomes();
  void channelSwitchChecksAgain();
  void closingMidCheckEndsTheRequest();
  void silentFeedEndsAtItsDeadline();
  void onlyHttpFeedAddressesAreFetched_data();
  void onlyHttpFeedAddressesAreFetched();

  void downloadProgressRisesToOne();
  void downloadWithoutLengthJumpsToOne();
  void drippingTransfersEndAtTheirDeadline();
  void slowLargeDownloadEarnsItsTime();
  void failedChecksumKeepsTheEarlierInstaller_data();
  void failedChecksumKeepsTheEarlierInstaller();
  void feedNamesLandInsideUpdates_data();
  void feedNamesLandInsideUpdates();
  void addressWithoutFileNameWritesNothing();
  void onlyHttpInstallerAddressesAreFetched_data();
  void onlyHttpInstallerAddressesAreFetched();
  void installerPlacesHoldOnlyPlainFiles_data();
  void installerPlacesHoldOnlyPlainFiles();
  void secondDownloadIsIgnoredWhileOneRuns();

  void installWithoutDownloadStartsNothing();
  void installStartsThePathElevatedThenExits();
  void linuxRefusesTheInstall();
  void saveSettingsStoresTheEditedValues();

 private:
  // A view model opened on the fake server's feed, its load (and check) ended.
  std::unique_ptr<UpdateViewModel> open(WindowsTools& tools);
  std::unique_ptr<UpdateViewModel> open() { return open(m_tools); }
  void serveFeed(const Json& feed) {
    m_server.rule(Json{{"path", "/korvane/app-archive.json"}, {"body", feed}, {"times", -1}});
  }
  QString url(const QString& path) const { return m_server.baseUrl() + path; }
  int requestsTo(const std::string& path) {
    int n = 0;
    for (const Json& r : m_server.requests()) n += r.value("path", "") == path;
    return n;
  }

  FakeServerProcess m_server;
  RecordingWindowsTools m_tools;
  QList<int> m_exitCodes;
};

void TestUpdateViewModel::initTestCase() { QVERIFY(m_server.isRunning()); }

void TestUpdateViewModel::init() {
  m_server.reset();
  QDir(QStringLiteral("updates")).removeRecursively();
  Preferences::instance().removeAll(kUpdateKeys);
  Preferences::instance().setString(QStringLiteral("update_feed_url"),
                                    url(QStringLiteral("/korvane/app-archive.json")));
  UpdateConfigManager::instance().resetToDefaults();
  m_tools = RecordingWindowsTools();
  m_exitCodes.clear();
  process_exit::setHook([this](int code) { m_exitCodes.append(code); });
}

void TestUpdateViewModel::cleanup() {
  process_exit::setHook({});
  clock_source::setTimeScale(1.0);
}

std::unique_ptr<UpdateViewModel> TestUpdateViewModel::open(WindowsTools& tools) {
  auto model = std::make_unique<UpdateViewModel>(*testsupport::services().updateConfig, tools);
  QSignalSpy loaded(model.get(), &UpdateViewModel::loadFinished);
  if (!loaded.wait(testsupport::kAwaitTimeoutMs)) qFatal("the update settings did not load");
  return model;
}

void TestUpdateViewModel::compareVersions_data() {
  QTest::addColumn<QString>("a");
  QTest::addColumn<QString>("b");
  QTest::addColumn<int>("order");
  QTest::newRow("padded with zeros") << "1.2"
                                     << "1.2.0" << 0;
  QTest::newRow("numbers, not texts") << "1.10"
                                      << "1.9" << 1;
  QTest::newRow("older") << "1.1.9"
                         << "1.2" << -1;
  QTest::newRow("a part that is no number counts 0") << "1.x.3"
                                                     << "1.0.3" << 0;
  QTest::newRow("no number against one") << "1.beta"
                                         << "1.1" << -1;
  QTest::newRow("empty") << ""
                         << "0" << 0;
}

void TestUpdateViewModel::compareVersions() {
  QFETCH(QString, a);
  QFETCH(QString, b);
  QFETCH(int, order);
  QCOMPARE(update_feed::compareVersions(a, b), order);
  QCOMPARE(update_feed::compareVersions(b, a), -order);
}

void TestUpdateViewModel::newerItems_data() {
  QTest::addColumn<Json>("items");
  QTest::addColumn<bool>("hasUpdate");
  QTest::newRow("same version, greater build") << Json::array({item("1.2", 6)}) << true;
  QTest::newRow("same version and build") << Json::array({item("1.2", 5)}) << false;
  QTest::newRow("older version, greater build") << Json::array({item("1.1.9", 99)}) << false;
  QTest::newRow("greater version, smaller build") << Json::array({item("1.10", 1)}) << true;
  QTest::newRow("other platform") << Json::array({item("2.0", 1, "stable", "macos")}) << false;
  QTest::newRow("other channel") << Json::array({item("2.0", 1, "beta")}) << false;
  QTest::newRow("one newer among older") << Json::array({item("1.0", 1), item("1.3", 0)}) << true;
  QTest::newRow("no items") << Json::array() << false;
}

void TestUpdateViewModel::newerItems() {
  QFETCH(Json, items);
  QFETCH(bool, hasUpdate);
  const update_feed::CheckResult result =
      update_feed::findNewer(Json{{"items", items}}, "windows", "stable", "1.2.0", 5);
  QCOMPARE(result.error, QString());
  QCOMPARE(result.hasUpdate, hasUpdate);
}

void TestUpdateViewModel::newestItemForTheCard() {
  Json first = item("1.3", 7);
  first["date"] = "first";
  Json second = item("1.3", 7);
  second["date"] = "second";
  const Json feed{{"items", Json::array({item("1.2", 9), first, item("1.3", 6), second, item("9.0", 1, "beta"),
                                         Json{{"platform", "windows"}, {"updateChannel", "stable"}, {"version", 5}}})}};
  QCOMPARE(update_feed::newestItem(feed, "windows", "stable").value("date", ""), "first");
  QVERIFY(update_feed::newestItem(Json{{"items", "none"}}, "windows", "stable").is_null());
  QVERIFY(update_feed::newestItem(Json::array(), "windows", "stable").is_null());
}

void TestUpdateViewModel::cardForState_data() {
  QTest::addColumn<QString>("situation");
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("action");
  using Kind = UpdateCard::Kind;
  using Action = UpdateCard::Action;
  QTest::newRow("error over update") << "error" << int(Kind::error) << "" << int(Action::none);
  QTest::newRow("no update") << "latest" << int(Kind::latest) << "" << int(Action::none);
  QTest::newRow("optional") << "optional" << int(Kind::update) << "Download Update" << int(Action::download);
  QTest::newRow("mandatory") << "mandatory" << int(Kind::update) << "Download Required Update" << int(Action::download);
  QTest::newRow("downloading") << "downloading" << int(Kind::update) << "Downloading..." << int(Action::none);
  QTest::newRow("downloaded") << "downloaded" << int(Kind::update) << "Install now (Korvane will close)"
                              << int(Action::install);
  QTest::newRow("downloaded in the other channel")
      << "downloadedBeta" << int(Kind::update) << "Download Required Update" << int(Action::download);
}

void TestUpdateViewModel::cardForState() {
  QFETCH(QString, situation);
  QFETCH(int, kind);
  QFETCH(QString, button);
  QFETCH(int, action);
  Json shown = item("1.3", 7);
  shown["mandatory"] = situation != QLatin1String("optional");
  shown["checksum"] = "ABC";
  shown["changes"] = Json::array({Json{{"type", "fix"}, {"message", "port"}}, Json{{"message", "texts"}}});
  UpdateState state;
  state = state.copyWith({.updateInfo = Json{{"items", Json::array({shown})}},
                          .hasUpdate = situation != QLatin1String("latest"),
                          .currentPlatform = QStringLiteral("windows")});
  if (situation == QLatin1String("error")) state = state.copyWith({.error = QStringLiteral("boom")});
  if (situation == QLatin1String("downloading")) {
    state = state.copyWith({.downloadProgress = 0.426,
                            .channelDownloadingStatus = UpdateState::ChannelFlags{{"stable", true}, {"beta", false}}});
  }
  if (situation.startsWith(QLatin1String("downloaded"))) {
    const bool beta = situation.endsWith(QLatin1String("Beta"));
    state =
        state.copyWith({.channelDownloadCompleteStatus = UpdateState::ChannelFlags{{"stable", !beta}, {"beta", beta}}});
  }
  const UpdateCard card = UpdateCard::forState(state);
  QCOMPARE(int(card.kind), kind);
  QCOMPARE(card.buttonLabel, button);
  QCOMPARE(int(card.action), action);
  if (situation == QLatin1String("error")) QCOMPARE(card.errorText, QStringLiteral("boom"));
  if (card.kind != UpdateCard::Kind::update) return;
  QCOMPARE(card.versionLine, QStringLiteral("New Version: 1.3+7"));
  QCOMPARE(card.channelBadge(), QStringLiteral("STABLE"));
  QCOMPARE(card.dateLine, QStringLiteral("Release Date: 2026-12-01"));
  QCOMPARE(card.changes, (QStringList{QStringLiteral("• [fix] port"), QStringLiteral("• texts")}));
  QCOMPARE(card.mandatory, situation != QLatin1String("optional"));
  QCOMPARE(card.downloading, situation == QLatin1String("downloading"));
  QCOMPARE(card.buttonEnabled, situation != QLatin1String("downloading"));
  if (card.downloading) QCOMPARE(card.progressText, QStringLiteral("Downloading: 43%"));
  if (card.action == UpdateCard::Action::download) {
    QCOMPARE(card.url, QStringLiteral("http://127.0.0.1/x.exe"));
    QCOMPARE(card.checksum, QStringLiteral("ABC"));
  }
}

void TestUpdateViewModel::cardShowsAnyFeedContent() {
  // Odd items still give a card: no changes when they are not a list, no download without a text address.
  Json odd{{"platform", "windows"}, {"updateChannel", "stable"}, {"version", "2.0"}, {"changes", "none"}, {"url", 42},
           {"mandatory", "yes"}};
  UpdateState state;
  state = state.copyWith({.updateInfo = Json{{"items", Json::array({odd, 7, nullptr})}},
                          .hasUpdate = true,
                          .currentPlatform = QStringLiteral("windows")});
  UpdateCard card = UpdateCard::forState(state);
  QCOMPARE(card.kind, UpdateCard::Kind::update);
  QVERIFY(card.changes.isEmpty());
  QVERIFY(!card.hasButton);
  QVERIFY(!card.mandatory);
  QCOMPARE(card.versionLine, QStringLiteral("New Version: 2.0+"));
  odd["changes"] = Json::array({"plain text", Json{{"type", nullptr}, {"message", 5}}});
  odd.erase("url");
  state = state.copyWith({.updateInfo = Json{{"items", Json::array({odd})}}});
  card = UpdateCard::forState(state);
  QCOMPARE(card.changes, QStringList{QStringLiteral("• 5")});
  QVERIFY(!card.hasButton);
  // An update whose items are all unreadable shows the latest-version card.
  state = state.copyWith({.updateInfo = Json{{"items", "x"}}});
  QCOMPARE(UpdateCard::forState(state).kind, UpdateCard::Kind::latest);
}

void TestUpdateViewModel::resetFlagRestoresTheDefaults() {
  Preferences& store = Preferences::instance();
  store.setBool(QStringLiteral("update_auto_check"), false);
  store.setInt(QStringLiteral("update_check_interval"), 60);
  store.setString(QStringLiteral("update_channel"), QStringLiteral("beta"));
  testsupport::writeFile(QStringLiteral("resetupdate.txt"), "");
  const auto model = open();
  QVERIFY(!QFile::exists(QStringLiteral("resetupdate.txt")));
  UpdateConfigManager& settings = UpdateConfigManager::instance();
  QCOMPARE(settings.feedUrl(), UpdateConfigManager::defaultFeedUrl());
  QVERIFY(settings.feedUrl().startsWith(QStringLiteral("https://")));
  QVERIFY(settings.feedUrl().endsWith(QStringLiteral(":8880/korvane/app-archive.json")));
  QCOMPARE(store.getString(QStringLiteral("update_feed_url")), UpdateConfigManager::defaultFeedUrl());
  QCOMPARE(store.getBool(QStringLiteral("update_auto_check")), true);
  QCOMPARE(store.getInt(QStringLiteral("update_check_interval")), 3600);
  QCOMPARE(store.getString(QStringLiteral("update_channel")), QStringLiteral("stable"));
  QCOMPARE(model->state().selectedChannel, QStringLiteral("stable"));
}

void TestUpdateViewModel::storedSettingsAreLoaded() {
  Preferences::instance().setString(QStringLiteral("update_channel"), QStringLiteral("beta"));
  {
    const auto model = open();
    QCOMPARE(model->state().selectedChannel, QStringLiteral("beta"));
    QCOMPARE(model->state().feedUrl, url(QStringLiteral("/korvane/app-archive.json")));
    QCOMPARE(model->state().checkInterval, 3600);  // never stored: the default
  }
  // A key stored with another type: the defaults, and the page still opens.
  Preferences::instance().setString(QStringLiteral("update_check_interval"), QStringLiteral("hourly"));
  testsupport::DiagCapture diag;
  const auto model = open();
  QVERIFY(diag.contains(QStringLiteral("UpdateConfigManager: Initialization failed - ")));
  QCOMPARE(model->state().selectedChannel, QStringLiteral("stable"));
  QCOMPARE(model->state().feedUrl, UpdateConfigManager::defaultFeedUrl());
}

void TestUpdateViewModel::calculatorFolderMovedAsideAtEachOpening() {
  const auto entries = [](const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  };
  testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), "{\"first\": true}");
  testsupport::writeFile(QStringLiteral("CalcConfig/lang/deviceCalculation_en.json"), "{}");
  testsupport::writeFile(QStringLiteral("CalcConfig/data/calculation_records.json"), "[1]");
  open();
  // The backup is a whole copy; only the records stay with the calculator.
  QCOMPARE(entries(QStringLiteral("CalcConfig")), QStringList{QStringLiteral("data")});
  QCOMPARE(testsupport::readFile(QStringLiteral("CalcConfig/data/calculation_records.json")), QByteArray("[1]"));
  QCOMPARE(testsupport::readFile(QStringLiteral("CalcConfigBackup/config.json")), QByteArray("{\"first\": true}"));
  QCOMPARE(testsupport::readFile(QStringLiteral("CalcConfigBackup/lang/deviceCalculation_en.json")), QByteArray("{}"));
  QCOMPARE(testsupport::readFile(QStringLiteral("CalcConfigBackup/data/calculation_records.json")), QByteArray("[1]"));

  // The next opening replaces the backup by the new folder as a whole.
  testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), "{\"second\": true}");
  testsupport::writeFile(QStringLiteral("CalcConfig/data/calculation_records.json"), "[2,1]");
  open();
  QCOMPARE(testsupport::readFile(QStringLiteral("CalcConfigBackup/config.json")), QByteArray("{\"second\": true}"));
  QVERIFY(!QFile::exists(QStringLiteral("CalcConfigBackup/lang")));
  QCOMPARE(testsupport::readFile(QStringLiteral("CalcConfigBackup/data/calculation_records.json")),
           QByteArray("[2,1]"));
  QCOMPARE(testsupport::readFile(QStringLiteral("CalcConfig/data/calculation_records.json")), QByteArray("[2,1]"));
  QCOMPARE(QDir::current().entryList({QStringLiteral("CalcConfig*")}, QDir::AllEntries | QDir::Hidden),
           (QStringList{QStringLiteral("CalcConfig"), QStringLiteral("CalcConfigBackup")}));

  // Records that an earlier version moved into the backup, with a lock a window held then, come back without it.
  QVERIFY(QDir(QStringLiteral("CalcConfig")).removeRecursively());
  testsupport::writeFile(QStringLiteral("CalcConfigBackup/data/calculation_records.json.lock"), "1\nkorvane\n");
  open();
  QCOMPARE(entries(QStringLiteral("CalcConfig/data")), QStringList{QStringLiteral("calculation_records.json")});
  QCOMPARE(testsupport::readFile(QStringLiteral("CalcConfig/data/calculation_records.json")), QByteArray("[2,1]"));
  QCOMPARE(entries(QStringLiteral("CalcConfigBackup/data")), QStringList{QStringLiteral("calculation_records.json")});
  for (const char* folder : {"CalcConfig", "CalcConfigBackup"}) QDir(QString::fromLatin1(folder)).removeRecursively();
}

void TestUpdateViewModel::checkOutcomes_data() {
  QTest::addColumn<Json>("rule");
  QTest::addColumn<bool>("hasUpdate");
  QTest::addColumn<QString>("error");  // "*": some text
  QTest::newRow("no items") << Json{{"body", Json::object()}} << false << "";
  QTest::newRow("newer item") << Json{{"body", Json{{"items", Json::array({item("9.0", 1)})}}}} << true << "";
  QTest::newRow("only older items") << Json{{"body", Json{{"items", Json::array({item("0.0.1", 1)})}}}} << false << "";
  QTest::newRow("not found") << Json{{"status", 404}, {"rawBody", "gone"}} << false
                             << "Exception: Failed to load update information";
  QTest::newRow("not JSON") << Json{{"rawBody", "<html>"}} << false << "*";
  QTest::newRow("version of the wrong type")
      << Json{{"body", Json{{"items", Json::array({Json{
                                          {"platform", "windows"}, {"updateChannel", "stable"}, {"version", 5}}})}}}}
      << false << "Invalid update item: \"version\" is not a text";
  QTest::newRow("items not a list") << Json{{"body", Json{{"items", 3}}}} << false << "*";
  QTest::newRow("larger than the reader takes")
      << Json{{"bodyParts", Json::array({Json::array({"{\"items\": [", 1}), Json::array({"1,", 9 * 1024 * 1024}),
                                         Json::array({"1]}", 1})})}}
      << false << QStringLiteral("The update feed is larger than %1 bytes").arg(json::kMaxBytes);
}

void TestUpdateViewModel::checkOutcomes() {
  QFETCH(Json, rule);
  QFETCH(bool, hasUpdate);
  QFETCH(QString, error);
  rule["path"] = "/korvane/app-archive.json";
  rule["times"] = -1;
  m_server.rule(rule);
  const auto model = open();
  const UpdateState& state = model->state();
  QCOMPARE(state.hasUpdate, hasUpdate);
  QCOMPARE(state.updateInfo.has_value(), hasUpdate);
  QCOMPARE(state.isLoading, false);
  if (error == QLatin1String("*")) {
    QVERIFY(!state.error.isEmpty());
  } else {
    QCOMPARE(state.error, error);
  }
  if (error.isEmpty()) {
    QCOMPARE(state.currentPlatform, QStringLiteral("windows"));
    QCOMPARE(state.currentVersion, QStringLiteral(KORVANE_VERSION));
  }
}

void TestUpdateViewModel::channelSwitchChecksAgain() {
  serveFeed(Json{{"items", Json::array({item("9.0", 1, "beta")})}});
  const auto model = open();
  QVERIFY(!model->state().hasUpdate);
  QCOMPARE(requestsTo("/korvane/app-archive.json"), 1);
  QSignalSpy changed(model.get(), &UpdateViewModel::changed);
  model->updateSelectedChannel(QStringLiteral("beta"));
  QTRY_VERIFY(model->state().hasUpdate);
  QCOMPARE(requestsTo("/korvane/app-archive.json"), 2);
  QCOMPARE(Preferences::instance().getString(QStringLiteral("update_channel")), std::nullopt);  // not saved
}

void TestUpdateViewModel::closingMidCheckEndsTheRequest() {
  // A feed that never answers: the page closes while its check waits.
  m_server.rule(Json{{"path", "/korvane/app-archive.json"}, {"stall", true}, {"times", -1}});
  const QNetworkAccessManager& network = UpdateConfigManager::instance().network();
  const auto running = [&network] { return network.findChildren<QNetworkReply*>().size(); };
  const qsizetype before = running();
  auto model = std::make_unique<UpdateViewModel>(*testsupport::services().updateConfig, m_tools);
  QTRY_COMPARE(requestsTo("/korvane/app-archive.json"), 1);
  QCOMPARE(running(), before + 1);
  model.reset();
  // The check ends with its page: nothing waits on the feed (until its 60 s time-out) for a page that is gone.
  QTRY_COMPARE(running(), before);
}

void TestUpdateViewModel::silentFeedEndsAtItsDeadline() {
  // A feed server that takes the request and never answers: the check ends at its (shortened) deadline, and the
  // card says why.
  clock_source::setTimeScale(0.01);
  m_server.rule(Json{{"path", "/korvane/app-archive.json"}, {"stall", true}, {"times", -1}});
  const auto model = open();
  QVERIFY2(model->state().error.startsWith(QStringLiteral("the download did not end within ")),
           qPrintable(model->state().error));
  QVERIFY(!model->state().isLoading);
  QCOMPARE(requestsTo("/korvane/app-archive.json"), 1);
}

// The feed address comes from the preferences or the page's field: only an http or https one is fetched. Any other
// is refused before anything is opened (a FIFO behind a file:// address would block the window's thread for good),
// whether it was stored when the page opened or typed and checked, and the card names it without its user info.
void TestUpdateViewModel::onlyHttpFeedAddressesAreFetched_data() {
  QTest::addColumn<bool>("typed");  // typed into the page's field and checked, else stored when the page opens
  QTest::addColumn<QString>("address");
  QTest::addColumn<QString>("error");  // "" for a feed that is fetched
  const QString outside = QDir::current().absoluteFilePath(QStringLiteral("outside"));
  const std::string offer = Json{{"items", Json::array({item("99.0.0", 1)})}}.dump();
  const QString fetched = url(QStringLiteral("/korvane/app-archive.json"));
  const QString refused = QStringLiteral("not an http or https URL: ");
  struct Row {
    const char* name;
    QString address;
    QString shown;
  };
  const QList<Row> rows{
      {"file:// to a FIFO", QStringLiteral("file://") + outside + QStringLiteral("/feed.fifo"), {}},
      {"file:// to a feed", QStringLiteral("file://") + outside + QStringLiteral("/feed.json"), {}},
      {"file:// with user info",
       QStringLiteral("file://tech:s3cret@localhost") + outside + QStringLiteral("/feed.json"),
       QStringLiteral("file://localhost") + outside + QStringLiteral("/feed.json")},
      {"plain path", outside + QStringLiteral("/feed.json"), {}},
      {"ftp with user info", QStringLiteral("ftp://tech:s3cret@127.0.0.1/korvane/app-archive.json"),
       QStringLiteral("ftp://127.0.0.1/korvane/app-archive.json")},
      {"data", QStringLiteral("data:application/json,") + QString::fromStdString(offer), {}},
      {"empty", QString(), {}},
      {"qrc", QStringLiteral("qrc:/assets/lang/en.json"), {}},
      {"http without a host", QStringLiteral("http:///korvane/app-archive.json"), {}},
      {"relative to the scheme, with user info", QStringLiteral("//Us20:Zq20Yw20@127.0.0.1/korvane/app-archive.json"),
       QStringLiteral("//127.0.0.1/korvane/app-archive.json")},
  };
  for (const bool typed : {false, true}) {
    const char* route = typed ? ", typed" : ", stored";
    for (const Row& row : rows) {
      QTest::newRow(qPrintable(QLatin1String(row.name) + QLatin1String(route)))
          << typed << row.address << refused + (row.shown.isNull() ? row.address : row.shown);
    }
    QTest::newRow(qPrintable(QStringLiteral("http") + QLatin1String(route))) << typed << fetched << QString();
  }
}

void TestUpdateViewModel::onlyHttpFeedAddressesAreFetched() {
  QFETCH(bool, typed);
  QFETCH(QString, address);
  QFETCH(QString, error);
  testsupport::HangGuard guard;
  QDir(QStringLiteral("outside")).removeRecursively();
  // Each local place offers an update, so reading it would show one.
  testsupport::writeFile(QStringLiteral("outside/feed.json"),
                         QByteArray::fromStdString(Json{{"items", Json::array({item("99.0.0", 1)})}}.dump()));
  testsupport::makeFifo(QStringLiteral("outside/feed.fifo"));
  const QString fifoBefore = testsupport::identityOf(QStringLiteral("outside/feed.fifo"));
  testsupport::DiagCapture diag;

  std::unique_ptr<UpdateViewModel> model;
  int requestsBefore = 0;
  if (typed) {
    // The server's feed offers nothing here: an update shown could only come from the refused place.
    serveFeed(Json::object());
    model = open();
    requestsBefore = requestsTo("/korvane/app-archive.json");
    model->updateFeedUrl(address);
    auto check = model->checkForUpdates();
    // Refused at once: nothing is opened, so nothing is waited for.
    if (!error.isEmpty()) QVERIFY(check.isReady());
    QCOMPARE(testsupport::await(std::move(check)), false);
    QCOMPARE(model->state().hasUpdate, false);
  } else {
    serveFeed(Json{{"items", Json::array({item("99.0.0", 1)})}});
    Preferences::instance().setString(QStringLiteral("update_feed_url"), address);
    model = std::make_unique<UpdateViewModel>(*testsupport::services().updateConfig, m_tools);
    // The opening's check has ended once it shows an error or the running version.
    QTRY_VERIFY(!model->state().error.isEmpty() || !model->state().currentPlatform.isEmpty());
    QCOMPARE(model->state().feedUrl, address);
    QCOMPARE(model->state().hasUpdate, error.isEmpty());
  }
  const UpdateState& state = model->state();
  QCOMPARE(state.error, error);
  QCOMPARE(state.isLoading, false);
  QCOMPARE(requestsTo("/korvane/app-archive.json") - requestsBefore, error.isEmpty() ? 1 : 0);
  QCOMPARE(testsupport::identityOf(QStringLiteral("outside/feed.fifo")), fifoBefore);
  if (!error.isEmpty()) QVERIFY2(diag.contains(QStringLiteral("Update check error: ") + error), qPrintable(error));
  for (const QString& line : diag.lines()) {
    QVERIFY2(!line.contains(QStringLiteral("s3cret")) && !line.contains(QStringLiteral("Zq20")), qPrintable(line));
  }
}

void TestUpdateViewModel::downloadProgressRisesToOne() {
  serveFeed(Json::object());  // no update: the state shows only the download
  // A few MB, half of it before a pause, so the download is seen part-way however fast the machine reads.
  const QByteArray unit = "installer-bytes-";
  const int times = 256 * 1024;
  m_server.rule(Json{{"path", "/dl/Setup.exe"},
                     {"bodyParts", Json::array({Json::array({unit.toStdString(), times})})},
                     {"contentType", "application/octet-stream"},
                     {"pauseMs", 300}});
  const auto model = open();
  QList<double> progress;
  connect(model.get(), &UpdateViewModel::changed, this, [&] { progress << model->state().downloadProgress; });
  testsupport::await(model->startDownload(url(QStringLiteral("/dl/Setup.exe")), md5(unit.repeated(times)).toUpper()));
  const UpdateState& state = model->state();
  QCOMPARE(state.error, QString());
  QVERIFY(state.downloadComplete);
  QCOMPARE(state.downloadProgress, 1.0);
  QCOMPARE(state.downloadedFilePath, QDir(QStringLiteral("updates")).absoluteFilePath(QStringLiteral("Setup.exe")));
  QCOMPARE(QFileInfo(state.downloadedFilePath).size(), qint64(unit.size()) * times);
  QCOMPARE(state.channelDownloadCompleteStatus.value(QStringLiteral("stable")), true);
  QCOMPARE(state.channelDownloadingStatus.value(QStringLiteral("stable")), false);
  QVERIFY(std::is_sorted(progress.begin(), progress.end()));
  QVERIFY(std::any_of(progress.begin(), progress.end(), [](double p) { return p > 0 && p < 1; }));
  QCOMPARE(filesUnder(QStringLiteral("updates")), QStringList{QStringLiteral("Setup.exe")});
}

void TestUpdateViewModel::downloadWithoutLengthJumpsToOne() {
  serveFeed(Json::object());
  const QByteArray body = QByteArray("no length ").repeated(50000);
  m_server.rule(Json{{"path", "/dl/NoLength.exe"}, {"rawBody", body.toStdString()}, {"noLength", true}});
  const auto model = open();
  QList<double> progress;
  bool sawDownloading = false;
  connect(model.get(), &UpdateViewModel::changed, this, [&] {
    if (model->state().isDownloading) {
      sawDownloading = true;
      progress << model->state().downloadProgress;
    }
  });
  testsupport::await(model->startDownload(url(QStringLiteral("/dl/NoLength.exe")), md5(body)));
  QVERIFY(sawDownloading);
  QVERIFY(std::all_of(progress.begin(), progress.end(), [](double p) { return p == 0; }));
  QCOMPARE(model->state().error, QString());
  QCOMPARE(model->state().downloadProgress, 1.0);
  QCOMPARE(testsupport::readFile(model->state().downloadedFilePath), body);
}

void TestUpdateViewModel::drippingTransfersEndAtTheirDeadline() {
  // A blank every 50 ms keeps the idle time-out away; each transfer's deadline (shortened) ends it, and the card
  // says why.
  clock_source::setTimeScale(0.01);
  m_server.rule(Json{{"path", "/korvane/app-archive.json"}, {"dripMs", 50}});
  const auto model = open();
  QVERIFY2(model->state().error.startsWith(QStringLiteral("the download did not end within ")),
           qPrintable(model->state().error));
  QVERIFY(!model->state().isLoading);
  m_server.rule(Json{{"path", "/dl/Drip.exe"}, {"dripMs", 50}});
  testsupport::await(model->startDownload(url(QStringLiteral("/dl/Drip.exe")), md5("installer")));
  const UpdateState& state = model->state();
  QVERIFY2(state.error.startsWith(QStringLiteral("Failed to download update: the download did not end within ")),
           qPrintable(state.error));
  QVERIFY(!state.isDownloading);
  QVERIFY(!state.downloadComplete);
  QCOMPARE(state.channelDownloadingStatus.value(QStringLiteral("stable")), false);
  QCOMPARE(filesUnder(QStringLiteral("updates")), QStringList());
}

void TestUpdateViewModel::slowLargeDownloadEarnsItsTime() {
  // 256 KB in two halves, 3 s apart: past the shortened deadline's base (2 s), but what arrived before the pause
  // earns 8 s more at the slowest average allowed, so the download ends whole.
  serveFeed(Json::object());
  clock_source::setTimeScale(0.01);
  QVERIFY(std::max(clock_source::scaledMs(TransferDeadline::kBaseMs), TransferDeadline::kShortestBaseMs) < 3000);
  const QByteArray body = QByteArray("slow installer, ").repeated(16 * 1024);
  m_server.rule(Json{{"path", "/dl/Slow.exe"},
                     {"rawBody", body.toStdString()},
                     {"contentType", "application/octet-stream"},
                     {"pauseMs", 3000}});
  const auto model = open();
  testsupport::await(model->startDownload(url(QStringLiteral("/dl/Slow.exe")), md5(body)));
  QCOMPARE(model->state().error, QString());
  QVERIFY(model->state().downloadComplete);
  QCOMPARE(testsupport::readFile(model->state().downloadedFilePath), body);
}

void TestUpdateViewModel::failedChecksumKeepsTheEarlierInstaller_data() {
  QTest::addColumn<QString>("checksum");
  QTest::addColumn<Json>("rule");
  QTest::newRow("wrong checksum") << md5("something else") << Json{{"rawBody", "new installer"}};
  QTest::newRow("no checksum") << QString() << Json{{"rawBody", "new installer"}};
  QTest::newRow("cut short") << md5("new installer") << Json{{"rawBody", "new installer"}, {"cut", true}};
  QTest::newRow("error page") << md5("new installer") << Json{{"status", 500}, {"rawBody", "error page"}};
}

void TestUpdateViewModel::failedChecksumKeepsTheEarlierInstaller() {
  QFETCH(QString, checksum);
  QFETCH(Json, rule);
  serveFeed(Json::object());
  m_server.rule(Json{{"path", "/dl/Setup.exe"}, {"rawBody", "verified installer"}});
  const auto model = open();
  testsupport::await(model->startDownload(url(QStringLiteral("/dl/Setup.exe")), md5("verified installer")));
  const QString verified = model->state().downloadedFilePath;
  QCOMPARE(testsupport::readFile(verified), QByteArray("verified installer"));

  rule["path"] = "/dl/Setup.exe";
  m_server.rule(rule);
  testsupport::await(model->startDownload(url(QStringLiteral("/dl/Setup.exe")), checksum));
  const UpdateState& state = model->state();
  if (rule.value("cut", false)) {
    QVERIFY(state.error.startsWith(QStringLiteral("Failed to download update: ")));
  } else {
    QCOMPARE(state.error, QStringLiteral("Failed to download update: File checksum verification failed"));
  }
  QCOMPARE(state.downloadProgress, 0.0);
  QVERIFY(!state.isDownloading);
  QVERIFY(!state.downloadComplete);
  QCOMPARE(state.channelDownloadCompleteStatus.value(QStringLiteral("stable")), false);
  QCOMPARE(testsupport::readFile(verified), QByteArray("verified installer"));
  QCOMPARE(filesUnder(QStringLiteral("updates")), QStringList{QStringLiteral("Setup.exe")});
}

void TestUpdateViewModel::feedNamesLandInsideUpdates_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("segment");
  QTest::newRow("dot dot") << "/dl/.."
                           << "..";
  QTest::newRow("backslash") << "/dl/a%5Cb.exe"
                             << "a\\b.exe";
  QTest::newRow("ampersand") << "/dl/x&calc.exe"
                             << "x&calc.exe";
  QTest::newRow("command substitution") << "/dl/$(x).exe"
                                        << "$(x).exe";
  QTest::newRow("encoded slash") << "/dl/..%2F..%2Fevil.exe"
                                 << "evil.exe";
}

void TestUpdateViewModel::feedNamesLandInsideUpdates() {
  QFETCH(QString, path);
  QFETCH(QString, segment);
  serveFeed(Json::object());
  // Every request gets the installer, whatever path the client sends.
  m_server.rule(Json{{"rawBody", "installer"}});
  const auto model = open();
  const QStringList before = QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  testsupport::await(model->startDownload(url(path), md5("installer")));
  QCOMPARE(model->state().error, QString());
  const QString name = safeFileName(segment);
  QCOMPARE(model->state().downloadedFilePath, QDir(QStringLiteral("updates")).absoluteFilePath(name));
  QCOMPARE(filesUnder(QStringLiteral("updates")), QStringList{name});
  for (const QChar c : QStringLiteral("&$()\\/")) QVERIFY2(!name.contains(c), qPrintable(name));
  QStringList after = QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  after.removeAll(QStringLiteral("updates"));
  QStringList expected = before;
  expected.removeAll(QStringLiteral("updates"));
  QCOMPARE(after, expected);
}

void TestUpdateViewModel::addressWithoutFileNameWritesNothing() {
  serveFeed(Json::object());
  const auto model = open();
  const int requests = m_server.requests().size();
  testsupport::await(model->startDownload(url(QStringLiteral("/dl/")), md5("x")));
  QVERIFY(model->state().error.startsWith(QStringLiteral("Failed to download update: ")));
  QVERIFY(model->state().error.size() > QStringLiteral("Failed to download update: ").size());
  QVERIFY(!QFile::exists(QStringLiteral("updates")));
  QCOMPARE(int(m_server.requests().size()), requests);
  QVERIFY(!model->state().isDownloading);
}

// The feed hands out an installer address that is not http or https: it is refused at once, naming the address
// without its password; nothing local is read (a FIFO would block for good) or copied into "updates".
void TestUpdateViewModel::onlyHttpInstallerAddressesAreFetched_data() {
  QTest::addColumn<QString>("address");
  QTest::addColumn<QString>("shown");
  const QString outside = QDir::current().absoluteFilePath(QStringLiteral("outside"));
  const QString file = QStringLiteral("file://") + outside + QStringLiteral("/Setup.exe");
  const QString fifo = QStringLiteral("file://") + outside + QStringLiteral("/pipe.exe");
  QTest::newRow("local file") << file << file;
  QTest::newRow("FIFO") << fifo << fifo;
  QTest::newRow("bare path") << outside + QStringLiteral("/Setup.exe") << outside + QStringLiteral("/Setup.exe");
  QTest::newRow("user and password") << "ftp://tech:secret@127.0.0.1/dl/Setup.exe"
                                     << "ftp://127.0.0.1/dl/Setup.exe";
}

void TestUpdateViewModel::onlyHttpInstallerAddressesAreFetched() {
  QFETCH(QString, address);
  QFETCH(QString, shown);
  testsupport::HangGuard guard;
  QDir(QStringLiteral("outside")).removeRecursively();
  testsupport::writeFile(QStringLiteral("outside/Setup.exe"), "local installer");
  testsupport::makeFifo(QStringLiteral("outside/pipe.exe"));
  Json offered = item("99.0.0", 1);
  offered["url"] = address.toStdString();
  offered["checksum"] = md5("local installer").toStdString();
  serveFeed(Json{{"items", Json::array({offered})}});
  const auto model = open();
  QVERIFY(model->state().hasUpdate);
  const Json newest = update_feed::newestItem(*model->state().updateInfo, "windows", "stable");
  testsupport::DiagCapture diag;
  testsupport::await(model->startDownload(QString::fromStdString(newest["url"].get<std::string>()),
                                          QString::fromStdString(newest["checksum"].get<std::string>())));
  const UpdateState& state = model->state();
  QCOMPARE(state.error, QStringLiteral("Failed to download update: not an http or https URL: ") + shown);
  QVERIFY(!state.isDownloading && !state.downloadComplete);
  QVERIFY(state.downloadedFilePath.isEmpty());
  QVERIFY2(!QFile::exists(QStringLiteral("updates")), qPrintable(filesUnder(QStringLiteral("updates")).join(' ')));
  QCOMPARE(testsupport::readFile(QStringLiteral("outside/Setup.exe")), QByteArray("local installer"));
  for (const QString& line : diag.lines()) QVERIFY2(!line.contains(QStringLiteral("secret")), qPrintable(line));
}

// A link, FIFO or device where the download or the installer goes (both in "updates") is never written through,
// moved into the installer's place or opened: the download is refused before anything is fetched and leaves it
// as it was, whatever the checksum.
void TestUpdateViewModel::installerPlacesHoldOnlyPlainFiles_data() {
  QTest::addColumn<QString>("place");
  QTest::addColumn<QString>("planted");
  QTest::addColumn<bool>("rightChecksum");
  for (const QString& place : {QStringLiteral("Setup.exe.part"), QStringLiteral("Setup.exe")}) {
    for (const QString& planted : {QStringLiteral("link to a file"), QStringLiteral("link to a FIFO"),
                                   QStringLiteral("FIFO"), QStringLiteral("device")}) {
      for (const bool right : {true, false}) {
        const QString name = place + QStringLiteral(", ") + planted + (right ? ", right checksum" : ", wrong checksum");
        QTest::newRow(qPrintable(name)) << place << planted << right;
      }
    }
  }
}

void TestUpdateViewModel::installerPlacesHoldOnlyPlainFiles() {
  QFETCH(QString, place);
  QFETCH(QString, planted);
  QFETCH(bool, rightChecksum);
  testsupport::HangGuard guard;
  QDir(QStringLiteral("outside")).removeRecursively();
  testsupport::writeFile(QStringLiteral("outside/victim.exe"), "outside");
  testsupport::makeFifo(QStringLiteral("outside/pipe"));
  QVERIFY(QDir().mkpath(QStringLiteral("updates")));
  const QString at = QDir(QStringLiteral("updates")).absoluteFilePath(place);
  if (planted == QLatin1String("link to a file")) {
    QVERIFY(QFile::link(QDir::current().absoluteFilePath(QStringLiteral("outside/victim.exe")), at));
  } else if (planted == QLatin1String("link to a FIFO")) {
    QVERIFY(QFile::link(QDir::current().absoluteFilePath(QStringLiteral("outside/pipe")), at));
  } else if (planted == QLatin1String("FIFO")) {
    testsupport::makeFifo(at);
  } else {
    testsupport::makeDeviceOrFifo(at);
  }
  const QString before = testsupport::identityOf(at);
  serveFeed(Json::object());
  m_server.rule(Json{{"path", "/dl/Setup.exe"}, {"rawBody", "new installer"}, {"times", -1}});
  const auto model = open();
  testsupport::await(model->startDownload(url(QStringLiteral("/dl/Setup.exe")),
                                          md5(rightChecksum ? "new installer" : "something else")));
  const UpdateState& state = model->state();
  QVERIFY2(state.error.startsWith(QStringLiteral("Failed to download update: ")) && state.error.endsWith(at),
           qPrintable(state.error));
  QVERIFY(!state.downloadComplete);
  QVERIFY(state.downloadedFilePath.isEmpty());
  QCOMPARE(testsupport::identityOf(at), before);
  QCOMPARE(testsupport::readFile(QStringLiteral("outside/victim.exe")), QByteArray("outside"));
  QCOMPARE(filesUnder(QStringLiteral("updates")), QStringList{place});
  QCOMPARE(requestsTo("/dl/Setup.exe"), 0);
  QFile::remove(at);
}

void TestUpdateViewModel::secondDownloadIsIgnoredWhileOneRuns() {
  serveFeed(Json::object());
  m_server.rule(Json{{"path", "/dl/Slow.exe"}, {"rawBody", "slow"}, {"delayMs", 300}});
  const auto model = open();
  auto first = model->startDownload(url(QStringLiteral("/dl/Slow.exe")), md5("slow"));
  QVERIFY(model->state().isDownloading);
  QVERIFY(model->state().anyChannelDownloading());
  model->updateSelectedChannel(QStringLiteral("beta"));  // refused while downloading
  QCOMPARE(model->state().selectedChannel, QStringLiteral("stable"));
  testsupport::await(model->startDownload(url(QStringLiteral("/dl/Other.exe")), md5("x")));
  testsupport::await(std::move(first));
  QCOMPARE(model->state().error, QString());
  QCOMPARE(filesUnder(QStringLiteral("updates")), QStringList{QStringLiteral("Slow.exe")});
  QCOMPARE(requestsTo("/dl/Other.exe"), 0);
}

void TestUpdateViewModel::installWithoutDownloadStartsNothing() {
  serveFeed(Json::object());
  const auto model = open();
  QCOMPARE(model->installUpdate(), QStringLiteral("No update file to install"));
  QVERIFY(m_tools.started.isEmpty());
  QTest::qWait(UpdateViewModel::kExitDelayMs + 200);
  QVERIFY(m_exitCodes.isEmpty());
}

void TestUpdateViewModel::installStartsThePathElevatedThenExits() {
  m_server.files(testsupport::sourcePath(QStringLiteral("tests/fixtures/update")));
  const auto model = open();
  // The fixture feed: a mandatory stable item whose checksum is written in upper case.
  QVERIFY(model->state().hasUpdate);
  const Json shown = update_feed::newestItem(*model->state().updateInfo, "windows", "stable");
  testsupport::await(model->startDownload(QString::fromStdString(shown["url"].get<std::string>()),
                                          QString::fromStdString(shown["checksum"].get<std::string>())));
  QCOMPARE(model->state().error, QString());
  const QString path = model->state().downloadedFilePath;
  QVERIFY(path.endsWith(QStringLiteral("/updates/Korvane-Setup-9.1.0.exe")));

  testsupport::DiagCapture diag;
  QElapsedTimer waited;
  waited.start();
  QCOMPARE(model->installUpdate(), QString());
  QCOMPARE(m_tools.started, QStringList{path});
  QVERIFY(!model->state().downloadComplete);
  QCOMPARE(model->state().channelDownloadCompleteStatus.value(QStringLiteral("stable")), false);
  QVERIFY(m_exitCodes.isEmpty());
  QTRY_COMPARE_WITH_TIMEOUT(m_exitCodes, QList<int>{0}, 10000);
  QVERIFY(waited.elapsed() >= UpdateViewModel::kExitDelayMs - 50);
  QVERIFY(diag.contains(QStringLiteral("Launcher process exited with code: 0")));
}

void TestUpdateViewModel::linuxRefusesTheInstall() {
  serveFeed(Json::object());
  m_server.rule(Json{{"path", "/dl/Setup.exe"}, {"rawBody", "installer"}});
  LinuxWindowsTools linux;
  const auto model = open(linux);
  testsupport::await(model->startDownload(url(QStringLiteral("/dl/Setup.exe")), md5("installer")));
  QVERIFY(model->state().downloadComplete);
  QCOMPARE(model->installUpdate(), QStringLiteral("Error launching installer: not supported on this platform"));
  QVERIFY(model->state().downloadComplete);  // still offered
  QTest::qWait(UpdateViewModel::kExitDelayMs + 200);
  QVERIFY(m_exitCodes.isEmpty());
}

void TestUpdateViewModel::saveSettingsStoresTheEditedValues() {
  serveFeed(Json::object());
  const auto model = open();
  model->updateFeedUrl(QStringLiteral("https://feed.example:8880/korvane/app-archive.json"));
  QCOMPARE(Preferences::instance().getString(QStringLiteral("update_feed_url")),
           url(QStringLiteral("/korvane/app-archive.json")));  // not saved yet
  model->updateSelectedChannel(QStringLiteral("beta"));
  QVERIFY(model->saveSettings());
  Preferences& store = Preferences::instance();
  QCOMPARE(store.getString(QStringLiteral("update_feed_url")),
           QStringLiteral("https://feed.example:8880/korvane/app-archive.json"));
  QCOMPARE(store.getString(QStringLiteral("update_channel")), QStringLiteral("beta"));
  QCOMPARE(store.getBool(QStringLiteral("update_auto_check")), true);
  QCOMPARE(store.getInt(QStringLiteral("update_check_interval")), 3600);
  QCOMPARE(UpdateConfigManager::instance().selectedChannel(), QStringLiteral("beta"));
}

KORVANE_TEST_MAIN(TestUpdateViewModel)
#include "test_update_view_model.moc"
