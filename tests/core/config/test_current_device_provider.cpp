#include <QSignalSpy>

#include "core/api/api_config.h"
#include "core/app/app_root.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "support/await_task.h"
#include "support/harness.h"

namespace {
DeviceItemPtr device(const QString& id, const QString& modelCode, std::optional<QString> imei = std::nullopt) {
  auto item = std::make_shared<DeviceItem>();
  item->id = id;
  item->modelCode = modelCode;
  item->imei = std::move(imei);
  return item;
}
}  // namespace

class TestCurrentDeviceProvider : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    ApiConfig::instance().setOfflineMode(true);
    QVERIFY(testsupport::await(ConfigManager::instance().init()).isEmpty());
  }

  void startState() {
    CurrentDeviceProvider p{ConfigManager::instance()};
    QVERIFY(!p.currentDevice());
    QVERIFY(!p.isConfigFileMode());
    QVERIFY(!p.configFile());
    QVERIFY(!p.isBluetoothApply());
    QCOMPARE(p.connectionType(), ConnectionType::none);
  }

  // The command stores follow the model code; an IMEI is set (and synced) only when the device has one.
  void syncToConfigManager_data() {
    QTest::addColumn<QString>("imei");  // null: absent
    QTest::addColumn<QString>("expectedImei");
    QTest::newRow("absent") << QString() << QString();
    QTest::newRow("empty") << "" << QString();
    QTest::newRow("present") << "861234567890123"
                             << "861234567890123";
  }
  void syncToConfigManager() {
    QFETCH(QString, imei);
    QFETCH(QString, expectedImei);
    ConfigManager& store = ConfigManager::instance();
    store.setCurrentDeviceImei(QString());
    testsupport::await(store.setCurrentDeviceModel(QStringLiteral("BEFORE")));
    testsupport::DiagCapture diag;
    CurrentDeviceProvider p{ConfigManager::instance()};
    QSignalSpy changed(&p, &CurrentDeviceProvider::changed);
    p.setCurrentDevice(device(QStringLiteral("42"), QStringLiteral("TX418N"),
                              imei.isNull() ? std::nullopt : std::optional<QString>(imei)));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(p.connectionType(), ConnectionType::serial);
    testsupport::await(p.syncDeviceToConfigManager(store));
    QCOMPARE(store.currentDeviceModelCode(), std::optional<QString>(QStringLiteral("TX418N")));
    QCOMPARE(store.currentDeviceImei().value_or(QString()), expectedImei);
    QCOMPARE(diag.contains(QStringLiteral("Skipping server sync in offline mode")), !expectedImei.isEmpty());
    QVERIFY(store.configFilePath().contains(QLatin1String("/TX418N/")));
  }

  void syncWithoutDeviceChangesNothing() {
    ConfigManager& store = ConfigManager::instance();
    testsupport::await(store.setCurrentDeviceModel(QStringLiteral("KEEP")));
    CurrentDeviceProvider p{ConfigManager::instance()};
    testsupport::await(p.syncDeviceToConfigManager(store));
    QCOMPARE(store.currentDeviceModelCode(), std::optional<QString>(QStringLiteral("KEEP")));
  }

  void saveAndRestore() {
    CurrentDeviceProvider p{ConfigManager::instance()};
    const DeviceItemPtr first = device(QStringLiteral("1"), QStringLiteral("A"));
    auto firstFile = std::make_shared<ConfigurationFile>();
    firstFile->name = QStringLiteral("first");
    p.setCurrentDevice(first);
    p.setConfigFile(firstFile);
    QSignalSpy changed(&p, &CurrentDeviceProvider::changed);
    p.saveBak();
    QCOMPARE(changed.count(), 0);

    p.setCurrentDevice(device(QStringLiteral("2"), QStringLiteral("B")));
    p.setIsConfigFileMode(true);
    p.setIsBluetoothApply(true);
    p.setConfigFile(std::make_shared<ConfigurationFile>());
    changed.clear();
    QList<bool> seenDuringNotify;
    connect(&p, &CurrentDeviceProvider::changed, this,
            [&] { seenDuringNotify << (p.currentDevice() == first && !p.isConfigFileMode()); });
    p.restoreBak();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(seenDuringNotify, QList<bool>{true});
    QCOMPARE(p.currentDevice(), first);
    QVERIFY(!p.isConfigFileMode());
    QVERIFY(!p.isBluetoothApply());
    QCOMPARE(p.configFile(), firstFile);
    QCOMPARE(p.connectionType(), ConnectionType::serial);

    // The backup is empty now: a second restore changes nothing, the link type included.
    p.setCurrentDevice(device(QStringLiteral("3"), QStringLiteral("C")));
    p.setIsConfigFileMode(true);
    const DeviceItemPtr third = p.currentDevice();
    p.restoreBak();
    QCOMPARE(p.currentDevice(), third);
    QVERIFY(p.isConfigFileMode());
    QCOMPARE(p.connectionType(), ConnectionType::serial);
  }

  // Tapping the selected item restores without a save: the live device stays, and so do its command stores
  // (nothing is reloaded or synchronised).
  void restoreWithoutSaveKeepsTheDevice() {
    CurrentDeviceProvider p{ConfigManager::instance()};
    const DeviceItemPtr live = device(QStringLiteral("1"), QStringLiteral("A"));
    p.setCurrentDevice(live);
    QSignalSpy changed(&p, &CurrentDeviceProvider::changed);
    QSignalSpy storeChanged(&ConfigManager::instance(), &ConfigManager::changed);
    p.restoreBak();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(p.currentDevice(), live);
    QCOMPARE(p.connectionType(), ConnectionType::serial);
    QCOMPARE(storeChanged.count(), 0);
  }

  // An opened file makes its model the current device, and with it the command stores; the restore of the
  // connected device points them back at its model and IMEI before anyone hears of it, so what the device
  // applies next is stored under the device.
  void restoreBringsTheStoresBack_data() {
    QTest::addColumn<QString>("fileModel");
    QTest::addColumn<QString>("fileImei");  // null: the file's model record has none
    QTest::newRow("another model, no IMEI") << "QS600" << QString();
    QTest::newRow("another model, another IMEI") << "QS600"
                                                 << "861111111111111";
    // Only the IMEI tells the file's store from the device's.
    QTest::newRow("same model, another IMEI") << "LIVE"
                                              << "861111111111111";
  }
  void restoreBringsTheStoresBack() {
    QFETCH(QString, fileModel);
    QFETCH(QString, fileImei);
    ConfigManager& store = ConfigManager::instance();
    const QString imei = QStringLiteral("864000000000410");
    CurrentDeviceProvider p{store};
    p.setCurrentDevice(device(QStringLiteral("1"), QStringLiteral("LIVE"), imei));
    testsupport::await(p.syncDeviceToConfigManager(store));
    p.saveBak();
    p.setCurrentDevice(
        device(QStringLiteral("2"), fileModel, fileImei.isNull() ? std::nullopt : std::optional<QString>(fileImei)));
    testsupport::await(p.syncDeviceToConfigManager(store));
    QCOMPARE(store.currentDeviceModelCode().value_or("none"), fileModel);
    if (!fileImei.isNull()) QCOMPARE(store.currentDeviceImei().value_or("none"), fileImei);
    p.setIsConfigFileMode(true);

    std::optional<QString> modelSeen;
    std::optional<QString> imeiSeen;
    connect(&p, &CurrentDeviceProvider::changed, this, [&] {
      modelSeen = store.currentDeviceModelCode();
      imeiSeen = store.currentDeviceImei();
    });
    p.restoreBak();
    QCOMPARE(modelSeen.value_or("none"), QStringLiteral("LIVE"));
    QCOMPARE(imeiSeen.value_or("none"), imei);
    QVERIFY2(store.configFilePath().endsWith(QStringLiteral("/LIVE/") + imei + QStringLiteral("_custom_commands.json")),
             qPrintable(store.configFilePath()));
  }

  void currentFileId() {
    CurrentDeviceProvider p{ConfigManager::instance()};
    p.setCurrFileId(7);
    QVERIFY(!p.configFile());
    auto file = std::make_shared<ConfigurationFile>();
    p.setConfigFile(file);
    p.setCurrFileId(7);
    QCOMPARE(file->id, 7);
  }

  // The record is shared: a field filled in later is seen through the provider.
  void deviceSharedByReference() {
    CurrentDeviceProvider p{ConfigManager::instance()};
    const DeviceItemPtr item = device(QStringLiteral("1"), QStringLiteral("A"));
    p.setCurrentDevice(item);
    item->battery = QStringLiteral("80%");
    QCOMPARE(p.currentDevice()->battery, std::optional<QString>(QStringLiteral("80%")));
  }

  // The runner asks a window's root for the link-level CurrentDeviceSource: it must get the root's provider
  // (made once, at first use, whichever name asks first), the innermost one where two are registered, and
  // nothing where there is none, so its sends fail as "no current device" instead of going to another window's.
  void foundByTheRunnersInterface() {
    AppRoot empty;
    QVERIFY(!empty.get<CurrentDeviceSource>());

    AppRoot root;
    QSignalSpy created(&root, &AppRoot::objectCreated);
    root.registerLazy<CurrentDeviceProvider>([] { return new CurrentDeviceProvider(ConfigManager::instance()); });
    CurrentDeviceSource* source = root.get<CurrentDeviceSource>();
    QVERIFY(source);
    QCOMPARE(source, static_cast<CurrentDeviceSource*>(root.get<CurrentDeviceProvider>()));
    QCOMPARE(created.count(), 1);

    CurrentDeviceProvider inner{ConfigManager::instance()};
    inner.setCurrentDevice(device(QStringLiteral("2"), QStringLiteral("B")));
    root.registerInstance<CurrentDeviceProvider>(&inner);
    QCOMPARE(root.get<CurrentDeviceSource>(), static_cast<CurrentDeviceSource*>(&inner));
    QCOMPARE(root.get<CurrentDeviceSource>()->currentDevice()->modelCode, QStringLiteral("B"));
  }
};

KORVANE_TEST_MAIN(TestCurrentDeviceProvider)
#include "test_current_device_provider.moc"
