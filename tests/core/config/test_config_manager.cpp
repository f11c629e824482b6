#include <QDir>
#include <QFile>

#include "core/app/preferences.h"
#include "core/config/config_manager.h"
#include "support/await_task.h"
#include "support/harness.h"

namespace {
void writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(content);
}
}  // namespace

class TestConfigManager : public QObject {
  Q_OBJECT
 private slots:
  void initRestoresTheLastDeviceAndEmptiesTemp();
  void imeiTakesOverTheDefaultCommands();
};

void TestConfigManager::initRestoresTheLastDeviceAndEmptiesTemp() {
  ConfigManager& manager = ConfigManager::instance();
  QCOMPARE(manager.configFilePath(), QStringLiteral("未初始化或未设置设备型号"));
  Preferences::instance().setString(QStringLiteral("last_device_model"), QStringLiteral("QS600"));
  Preferences::instance().setString(QStringLiteral("last_device_imei"), QStringLiteral("8600"));
  writeFile(QStringLiteral("korvane_configs/QS600/8600_custom_commands.json"),
            R"({"meta":{},"commands":[{"name":"a"},{"name":"b"}]})");
  writeFile(QStringLiteral("korvane_configs/QS600/quick_commands.json"), "not json");
  writeFile(QStringLiteral("temp/file.txt"), "x");
  writeFile(QStringLiteral("temp/sub/file.txt"), "x");
  QSignalSpy changed(&manager, &ConfigManager::changed);

  QCOMPARE(testsupport::await(manager.init()), QString());
  QCOMPARE(manager.currentDeviceModelCode(), QStringLiteral("QS600"));
  QCOMPARE(manager.currentDeviceImei(), QStringLiteral("8600"));
  QCOMPARE(manager.currentCustomCommands()->size(), 2);
  QCOMPARE(manager.currentQuickCommands()->size(), 0);
  QCOMPARE(manager.configFilePath(), QDir::current().absoluteFilePath(QStringLiteral("korvane_configs/QS600/8600_custom_commands.json")));
  QCOMPARE(changed.count(), 1);
  QVERIFY(QDir(QStringLiteral("temp")).isEmpty());
}

void TestConfigManager::imeiTakesOverTheDefaultCommands() {
  ConfigManager& manager = ConfigManager::instance();
  manager.setCurrentDeviceImei(QString());
  writeFile(QStringLiteral("korvane_configs/M2/default_custom_commands.json"), R"([{"name":"c"}])");
  testsupport::await(manager.setCurrentDeviceModel(QStringLiteral("M2")));
  QCOMPARE(Preferences::instance().getString(QStringLiteral("last_device_model")), QStringLiteral("M2"));
  QCOMPARE(manager.currentCustomCommands()->size(), 1);

  QSignalSpy changed(&manager, &ConfigManager::changed);
  testsupport::DiagCapture diag;
  manager.setCurrentDeviceImei(QStringLiteral("X1"));
  QCOMPARE(changed.count(), 1);
  QVERIFY(diag.contains(QStringLiteral("Migrating from default IMEI to actual IMEI: X1")));
  QFile file(QStringLiteral("korvane_configs/M2/X1_custom_commands.json"));
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll(), QByteArray(R"([{"name":"c"}])"));
  QCOMPARE(manager.currentCustomCommands()->size(), 1);
  manager.setCurrentDeviceImei(QStringLiteral("X1"));
  QCOMPARE(changed.count(), 1);  // the same IMEI again changes nothing
}

KORVANE_TEST_MAIN(TestConfigManager)
#include "test_config_manager.moc"
