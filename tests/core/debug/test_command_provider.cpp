#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "core/app/preferences.h"
#include "core/debug/command_provider.h"
#include "support/await_task.h"
#include "support/harness.h"

namespace {
QString configFile(const QString& id) {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/config_") + id +
         QStringLiteral(".json");
}
}  // namespace

class TestCommandProvider : public QObject {
  Q_OBJECT
 private slots:
  void nothingWithoutALastDevice();
  void missingFileIsCreatedWithTheTwoBuiltInCommands();
  void unreadableFileKeepsTheDefaultsInMemoryOnly();
};

void TestCommandProvider::nothingWithoutALastDevice() {
  CommandProvider provider;
  QSignalSpy changed(&provider, &CommandProvider::changed);
  testsupport::await(provider.init());
  QCOMPARE(changed.count(), 0);
  QVERIFY(provider.customCommands().empty());
}

void TestCommandProvider::missingFileIsCreatedWithTheTwoBuiltInCommands() {
  Preferences::instance().setString(QStringLiteral("lastDeviceId"), QStringLiteral("dev1"));
  CommandProvider provider;
  QSignalSpy changed(&provider, &CommandProvider::changed);
  testsupport::await(provider.init());
  QCOMPARE(changed.count(), 1);
  QFile file(configFile(QStringLiteral("dev1")));
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(QString::fromUtf8(file.readAll()),
           QStringLiteral(R"({"deviceId":"dev1","customCommands":[{"name":"查询设备状态","command":"#Status"},)"
                          R"({"name":"重启设备","command":"#Reboot"}],"quickCommands":[]})"));
}

void TestCommandProvider::unreadableFileKeepsTheDefaultsInMemoryOnly() {
  Preferences::instance().setString(QStringLiteral("lastDeviceId"), QStringLiteral("dev2"));
  QDir().mkpath(QFileInfo(configFile(QStringLiteral("dev2"))).path());
  QFile file(configFile(QStringLiteral("dev2")));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("{broken");
  file.close();
  CommandProvider provider;
  testsupport::DiagCapture diag;
  testsupport::await(provider.init());
  QVERIFY(diag.contains(QStringLiteral("Error loading configuration: ")));
  QCOMPARE(provider.customCommands().size(), 2u);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll(), QByteArray("{broken"));
}

KORVANE_TEST_MAIN(TestCommandProvider)
#include "test_command_provider.moc"
