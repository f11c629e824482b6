/*
 * Drives the API settings, the configurator that stores them and the client that uses them through
 * one set of process-wide singletons, and checks memory, preferences and diagnostics after each
 * step. An update goes through the configurator into the settings and then to a stored key, and
 * the client's base address follows; a load runs the other way, from stored keys into the
 * settings. Because the singletons are shared, init() renews the services and removes the stored
 * API keys before each case. Cases that change the app root or the preference file path put them
 * back at their end.
 */
#include <qcoro/qcorotask.h>
#include <QFile>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/api_configurator.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/preferences.h"
#include "support/await_task.h"
#include "support/harness.h"

namespace {
// init() removes these keys and the reset case expects each of them gone. A key the configurator
// starts to store must be added here too, or its value would carry over from one case to the next.
const QStringList kApiKeys = {"api_base_url",       "api_prefix",       "api_connect_timeout", "api_receive_timeout",
                              "api_enable_logging", "api_offline_mode", "api_debug_mode"};

// A failing QCOMPARE returns from this helper only: the case is marked as failed, but the caller
// goes on with its next line. The base URL comes from a build macro, while the other defaults are
// written out and must be changed here along with the code.
void expectDefaults() {
  const ApiConfig& c = ApiConfig::instance();
  QCOMPARE(c.baseUrl(), QStringLiteral(KORVANE_DEFAULT_BASE_URL));
  QCOMPARE(c.apiPrefix(), QStringLiteral("/client"));
  QCOMPARE(c.connectTimeout(), 15000);
  QCOMPARE(c.receiveTimeout(), 15000);
  QCOMPARE(c.enableLogging(), true);
  QCOMPARE(c.offlineMode(), false);
  QCOMPARE(c.debugMode(), false);
}
}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name without the ending.
class TestApiConfig : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void defaults();
  void setters_data();
  void setters();
  void applyNewConfigStopsAtRefusal();
  void loadWithoutStoredKeys();
  void wrongTypedKeysAreRemoved_data();
  void wrongTypedKeysAreRemoved();
  void emptyStoredBaseUrlFailsTheLoad();
  void updatesSaveAndReload();
  void updateRefusalWritesNothing();
  void offlineModeIsMirrored();
  void forcedInitializeSavesDefaults();
  void resetRemovesOnlyServerKeys();
  void unwritablePreferences();
};

// Runs before each data row as well as each case, so rows of one table don't see each other's
// values.
void TestApiConfig::init() {
  // Settings and client of their own for each case; the stored keys are the preference file's.
  testsupport::renewServices();
  Preferences::instance().removeAll(kApiKeys);
}

void TestApiConfig::defaults() {
  expectDefaults();
  const Json summary = ApiConfig::instance().getSummary();
  QStringList keys;
  for (auto it = summary.begin(); it != summary.end(); ++it) keys << QString::fromStdString(it.key());
  // The list comparison covers the order too. "baseUrl" ahead of "apiPrefix" is not alphabetical,
  // so a Json type that sorts its keys would fail here.
  QCOMPARE(keys, QStringList({"baseUrl", "apiPrefix", "apiUrl", "connectTimeout", "receiveTimeout", "enableLogging",
                              "offlineMode", "debugMode"}));
  QCOMPARE(QString::fromStdString(summary["apiUrl"].get<std::string>()),
           QStringLiteral(KORVANE_DEFAULT_BASE_URL "/client"));
}

// The error column holds what the setter returns, with an empty text for an accepted value. The
// last column is the joined address afterwards, so a refused row expects the default address
// unchanged.
void TestApiConfig::setters_data() {
  QTest::addColumn<QString>("setter");
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("error");
  QTest::addColumn<QString>("apiUrl");
  const QString def = QStringLiteral(KORVANE_DEFAULT_BASE_URL);
  QTest::newRow("empty base URL refused") << "baseUrl"
                                          << ""
                                          << "API baseUrl cannot be empty" << def + "/client";
  QTest::newRow("one trailing slash removed") << "baseUrl"
                                              << "http://h:8//"
                                              << ""
                                              << "http://h:8//client";
  QTest::newRow("prefix gets a slash") << "apiPrefix"
                                       << "client"
                                       << "" << def + "/client";
  // An empty prefix is accepted and gets no slash of its own, so the address is the base URL
  // alone.
  QTest::newRow("empty prefix") << "apiPrefix"
                                << ""
                                << "" << def;
  QTest::newRow("zero connect time-out") << "connectTimeout"
                                         << "0"
                                         << "gui_connectTimeoutMustBePositive" << def + "/client";
  QTest::newRow("negative receive time-out") << "receiveTimeout"
                                             << "-5"
                                             << "gui_receiveTimeoutMustBePositive" << def + "/client";
}

// Values travel as text and are converted for the time-out setters. A setter name that matches
// none of the four branches calls nothing and leaves the result empty, which looks like
// acceptance, so a new kind of row needs a branch here.
void TestApiConfig::setters() {
  QFETCH(QString, setter);
  QFETCH(QString, value);
  QFETCH(QString, error);
  QFETCH(QString, apiUrl);
  ApiConfig& c = ApiConfig::instance();
  QString actual;
  if (setter == "baseUrl") actual = c.setBaseUrl(value);
  if (setter == "apiPrefix") actual = c.setApiPrefix(value);
  if (setter == "connectTimeout") actual = c.setConnectTimeout(value.toInt());
  if (setter == "receiveTimeout") actual = c.setReceiveTimeout(value.toInt());
  QCOMPARE(actual, error);
  QCOMPARE(c.apiUrl(), apiUrl);
  // No row sets a valid time-out, so both must still hold their default, also after 0 or -5 was
  // refused.
  QCOMPARE(c.connectTimeout(), 15000);
  QCOMPARE(c.receiveTimeout(), 15000);
}

// A null base URL still counts as given and is refused, while the second call leaves the field out
// and passes. The prefix given together with the refused URL must not be applied, so the settings
// keep "/client".
void TestApiConfig::applyNewConfigStopsAtRefusal() {
  testsupport::DiagCapture capture;
  const QString error =
      ApiClient::instance().applyNewConfig({.apiPrefix = QStringLiteral("/other"), .baseUrl = QString()});
  QCOMPARE(error, QStringLiteral("API baseUrl cannot be empty"));
  QCOMPARE(ApiConfig::instance().apiPrefix(), QStringLiteral("/client"));
  QVERIFY(!capture.contains(QStringLiteral("ApiClient: Applied new configuration")));

  QVERIFY(ApiClient::instance().applyNewConfig({.connectTimeout = 900, .enableLogging = false}).isEmpty());
  // Both values are read back from the client, which shows that it follows the settings without a
  // further call.
  QCOMPARE(ApiClient::instance().connectTimeout(), 900);
  QVERIFY(!ApiClient::instance().traceEnabled());
  QVERIFY(capture.contains(QStringLiteral("ApiClient: Applied new configuration")));
}

// Having no stored keys is a normal start, not a failure: the load logs it, completes and leaves
// the defaults.
void TestApiConfig::loadWithoutStoredKeys() {
  testsupport::DiagCapture capture;
  testsupport::await(ApiConfigurator::instance().initialize(false));
  QVERIFY(
      capture.contains(QStringLiteral("ApiConfigurator: No saved configuration found, using default configuration")));
  QVERIFY(capture.contains(QStringLiteral("ApiConfigurator: Initialization completed")));
  expectDefaults();
}

// The kind is the type the configurator expects for the key, spelled as in its log messages; the
// stored value has a different one.
void TestApiConfig::wrongTypedKeysAreRemoved_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("kind");
  QTest::newRow("time-out stored as a text") << "api_connect_timeout"
                                             << "int";
  QTest::newRow("offline flag stored as a text") << "api_offline_mode"
                                                 << "bool";
  QTest::newRow("prefix stored as an integer") << "api_prefix"
                                               << "string";
}

void TestApiConfig::wrongTypedKeysAreRemoved() {
  QFETCH(QString, key);
  QFETCH(QString, kind);
  Preferences& prefs = Preferences::instance();
  if (kind == "string") {
    prefs.setInt(key, 5);
  } else {
    // A text is the wrong type for both the int and the bool key, so one value serves both rows.
    prefs.setString(key, QStringLiteral("yes"));
  }
  // A valid key beside the bad one: its 2000 must still arrive, which shows that the load drops
  // the bad key and goes on.
  prefs.setInt(QStringLiteral("api_receive_timeout"), 2000);
  testsupport::DiagCapture capture;
  testsupport::await(ApiConfigurator::instance().initialize(false));
  // For the first row this looks for "Failed to get int for key api_connect_timeout: "; the reason
  // after the colon is left unchecked.
  QVERIFY(capture.contains(QStringLiteral("ApiConfigurator: Failed to get %1 for key %2: ").arg(kind, key)));
  QVERIFY(capture.contains(QStringLiteral("ApiConfigurator: Removed corrupted %1 key: %2").arg(kind, key)));
  QVERIFY(!prefs.contains(key));
  QCOMPARE(ApiConfig::instance().connectTimeout(), 15000);
  QCOMPARE(ApiConfig::instance().apiPrefix(), QStringLiteral("/client"));
  QCOMPARE(ApiConfig::instance().receiveTimeout(), 2000);
}

// An empty text has the right type, so it is not removed as corrupted; it fails later, when it is
// applied as base URL. That fails the whole load, and the settings go back to defaults: neither
// the stored debug flag nor the 700 set in memory survives.
void TestApiConfig::emptyStoredBaseUrlFailsTheLoad() {
  Preferences::instance().setString(QStringLiteral("api_base_url"), QString());
  Preferences::instance().setBool(QStringLiteral("api_debug_mode"), true);
  ApiConfig::instance().setReceiveTimeout(700);
  testsupport::DiagCapture capture;
  testsupport::await(ApiConfigurator::instance().initialize(false));
  QVERIFY(
      capture.contains(QStringLiteral("ApiConfigurator: Failed to load configuration - API baseUrl cannot be empty")));
  QVERIFY(capture.contains(QStringLiteral("ApiConfigurator: Initialization failed - API baseUrl cannot be empty")));
  expectDefaults();
}

void TestApiConfig::updatesSaveAndReload() {
  ApiConfigurator& configurator = ApiConfigurator::instance();
  Preferences& prefs = Preferences::instance();
  QCOMPARE(testsupport::await(configurator.updateBaseUrl(QStringLiteral("http://h:9/"))), QString());
  // The text is stored as given, with its slash, while memory holds the trimmed form. The same
  // goes for "v2" and "/v2", so a load has to pass stored values through the same clean-up.
  QCOMPARE(prefs.getString(QStringLiteral("api_base_url")), std::optional<QString>("http://h:9/"));
  QCOMPARE(ApiConfig::instance().baseUrl(), QStringLiteral("http://h:9"));
  QCOMPARE(ApiClient::instance().baseAddress(), QStringLiteral("http://h:9/client"));
  QCOMPARE(testsupport::await(configurator.updateApiPrefix(QStringLiteral("v2"))), QString());
  QCOMPARE(prefs.getString(QStringLiteral("api_prefix")), std::optional<QString>("v2"));
  QCOMPARE(ApiClient::instance().baseAddress(), QStringLiteral("http://h:9/v2"));
  QCOMPARE(testsupport::await(configurator.updateConnectTimeout(4000)), QString());
  QCOMPARE(testsupport::await(configurator.updateReceiveTimeout(5000)), QString());
  QCOMPARE(testsupport::await(configurator.updateLoggingEnabled(false)), QString());
  QCOMPARE(testsupport::await(configurator.updateDebugMode(true)), QString());
  QCOMPARE(prefs.getInt(QStringLiteral("api_connect_timeout")), std::optional<qint64>(4000));
  QCOMPARE(prefs.getBool(QStringLiteral("api_debug_mode")), std::optional<bool>(true));

  // A new start: defaults in memory, then the load.
  ApiConfig::instance().resetToDefaults();
  testsupport::await(configurator.initialize(false));
  const ApiConfig& c = ApiConfig::instance();
  QCOMPARE(c.baseUrl(), QStringLiteral("http://h:9"));
  QCOMPARE(c.apiPrefix(), QStringLiteral("/v2"));
  QCOMPARE(c.connectTimeout(), 4000);
  QCOMPARE(c.receiveTimeout(), 5000);
  QCOMPARE(c.enableLogging(), false);
  QCOMPARE(c.debugMode(), true);
  // The load reaches the client as well: its address and time-out match the stored values again,
  // not the defaults set just before.
  QCOMPARE(ApiClient::instance().baseAddress(), QStringLiteral("http://h:9/v2"));
  QCOMPARE(ApiClient::instance().receiveTimeout(), 5000);
}

// The value is checked before anything is stored. init() has removed the key, so its absence
// afterwards proves that nothing was written.
void TestApiConfig::updateRefusalWritesNothing() {
  testsupport::DiagCapture capture;
  QCOMPARE(testsupport::await(ApiConfigurator::instance().updateConnectTimeout(0)),
           QStringLiteral("gui_connectTimeoutMustBePositive"));
  QVERIFY(capture.contains(
      QStringLiteral("ApiConfigurator: Failed to update connectTimeout - gui_connectTimeoutMustBePositive")));
  QVERIFY(!Preferences::instance().contains(QStringLiteral("api_connect_timeout")));
  QCOMPARE(ApiConfig::instance().connectTimeout(), 15000);
}

void TestApiConfig::offlineModeIsMirrored() {
  ApiConfig::instance().setOfflineMode(true);  // no root yet: only the value changes
  QVERIFY(ApiConfig::instance().offlineMode());

  AppRoot root;
  root.registerLazy<CommonFlagProvider>([] { return new CommonFlagProvider; });
  testsupport::setRoot(&root);
  testsupport::DiagCapture capture;
  // The setting is already true from the call above, yet it must be logged and passed to the
  // provider again. An early return for an unchanged value would break this.
  QCOMPARE(testsupport::await(ApiConfigurator::instance().updateOfflineMode(true)), QString());
  QVERIFY(root.get<CommonFlagProvider>()->isOffline());
  QVERIFY(capture.contains(QStringLiteral("ApiConfig: offlineMode 已启用")));
  QVERIFY(capture.contains(QStringLiteral("ApiConfigurator: 离线模式启用并保存")));
  QCOMPARE(Preferences::instance().getBool(QStringLiteral("api_offline_mode")), std::optional<bool>(true));

  // The reset leaves the app-wide flag as it is.
  QCOMPARE(testsupport::await(ApiConfigurator::instance().resetToDefaults()), QString());
  QVERIFY(!ApiConfig::instance().offlineMode());
  QVERIFY(root.get<CommonFlagProvider>()->isOffline());
  // The reset has already made the setting false, so this too repeats the current value, and it
  // must still clear the app-wide flag.
  ApiConfig::instance().setOfflineMode(false);
  QVERIFY(!root.get<CommonFlagProvider>()->isOffline());
  // The root is a local object, so the shared pointer to it has to be cleared before it goes out
  // of scope.
  testsupport::setRoot(nullptr);
}

// Forcing ignores what is stored: the 1234 in both memory and preferences gives way to 15000, and
// the defaults are written out.
void TestApiConfig::forcedInitializeSavesDefaults() {
  Preferences::instance().setInt(QStringLiteral("api_connect_timeout"), 1234);
  Preferences::instance().setBool(QStringLiteral("api_debug_mode"), true);
  ApiConfig::instance().setConnectTimeout(1234);
  Preferences& prefs = Preferences::instance();
  // Created after the set-up writes, so it records only the keys that the initialization changes.
  QSignalSpy written(&prefs, &Preferences::changed);
  testsupport::await(ApiConfigurator::instance().initialize(true));
  expectDefaults();
  QStringList keys;
  for (const QList<QVariant>& signal : written) keys << signal.at(0).toString();
  // Each of the six keys once; the debug flag is left to updateDebugMode.
  QCOMPARE(keys, QStringList({"api_base_url", "api_prefix", "api_connect_timeout", "api_receive_timeout",
                              "api_enable_logging", "api_offline_mode"}));
  QCOMPARE(prefs.getString(QStringLiteral("api_base_url")), std::optional<QString>(KORVANE_DEFAULT_BASE_URL));
  QCOMPARE(prefs.getString(QStringLiteral("api_prefix")), std::optional<QString>("/client"));
  QCOMPARE(prefs.getInt(QStringLiteral("api_connect_timeout")), std::optional<qint64>(15000));
  QCOMPARE(prefs.getBool(QStringLiteral("api_offline_mode")), std::optional<bool>(false));
  // The stored flag stays true although memory now says false, so a later unforced load would turn
  // debug mode on again.
  QCOMPARE(prefs.getBool(QStringLiteral("api_debug_mode")), std::optional<bool>(true));
}

void TestApiConfig::resetRemovesOnlyServerKeys() {
  Preferences& prefs = Preferences::instance();
  prefs.setString(QStringLiteral("common_language"), QStringLiteral("zh"));
  // Begins with "api" but not with "api_", so a reset that removes keys by too short a prefix
  // would be caught.
  prefs.setString(QStringLiteral("apiary"), QStringLiteral("bees"));
  testsupport::await(ApiConfigurator::instance().updateBaseUrl(QStringLiteral("http://h:1")));
  testsupport::await(ApiConfigurator::instance().updateDebugMode(true));
  // Changed in memory only, with no stored key, so the reset has to restore the settings
  // themselves and not just delete keys.
  ApiConfig::instance().setOfflineMode(true);

  QCOMPARE(testsupport::await(ApiConfigurator::instance().resetToDefaults()), QString());
  for (const QString& key : kApiKeys) QVERIFY2(!prefs.contains(key), qPrintable(key));
  QCOMPARE(prefs.getString(QStringLiteral("common_language")), std::optional<QString>("zh"));
  QCOMPARE(prefs.getString(QStringLiteral("apiary")), std::optional<QString>("bees"));
  expectDefaults();
  QCOMPARE(ApiClient::instance().baseAddress(), QStringLiteral(KORVANE_DEFAULT_BASE_URL "/client"));
}

// With a plain file in the folder's place every save fails. Errors must then be reported, while
// the changes in memory still take effect.
void TestApiConfig::unwritablePreferences() {
  Preferences& prefs = Preferences::instance();
  const QString normal = prefs.filePath();
  QFile blocker(testsupport::workDir() + QStringLiteral("/blocker"));
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  prefs.setFilePath(blocker.fileName() + QStringLiteral("/preferences.json"));  // a file where the folder belongs
  prefs.setString(QStringLiteral("common_language"), QStringLiteral("zh"));
  // Gives the reset below a stored API key to remove. The value stays readable in memory although
  // saving it fails.
  prefs.setString(QStringLiteral("api_prefix"), QStringLiteral("/v9"));

  testsupport::DiagCapture capture;
  QVERIFY(!testsupport::await(ApiConfigurator::instance().updateDebugMode(true)).isEmpty());
  QVERIFY(capture.contains(QStringLiteral("ApiConfigurator: Failed to update debug mode - ")));
  QVERIFY(ApiConfig::instance().debugMode());  // applied before the write failed

  // The reset tries each removal a second time by force, and logs both failures for this key. It
  // returns an error, yet the settings are back at their defaults, including the debug mode
  // switched on above.
  const QString error = testsupport::await(ApiConfigurator::instance().resetToDefaults());
  QVERIFY(!error.isEmpty());
  QVERIFY(capture.contains(QStringLiteral("ApiConfigurator: Failed to remove key api_prefix: ")));
  QVERIFY(capture.contains(QStringLiteral("ApiConfigurator: Failed to force clear key api_prefix: ")));
  QVERIFY(capture.contains(QStringLiteral("ApiConfigurator: Failed to reset configuration - ")));
  QCOMPARE(prefs.getString(QStringLiteral("common_language")), std::optional<QString>("zh"));  // never cleared
  expectDefaults();

  // The outcome is checked through the log: a failed save during initialization appears there.
  testsupport::await(ApiConfigurator::instance().initialize(true));
  QVERIFY(capture.contains(QStringLiteral("ApiConfigurator: Failed to save configuration - ")));
  // The preferences object is shared by the whole process, so its path must not keep pointing
  // below the blocker file.
  prefs.setFilePath(normal);
}

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included here,
// after the class.
KORVANE_TEST_MAIN(TestApiConfig)
#include "support/service_set.h"
#include "test_api_config.moc"
