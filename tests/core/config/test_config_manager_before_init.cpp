#include <QDir>

#include "core/config/config_manager.h"
#include "support/await_task.h"
#include "support/harness.h"

// A caller that reaches the command store before start-up prepared it (benchmarks, tools) must stay inside the
// working directory.
class TestConfigManagerBeforeInit : public QObject {
  Q_OBJECT
 private slots:
  void storeStaysUnderTheWorkingDirectory() {
    ConfigManager& manager = ConfigManager::instance();
    testsupport::await(manager.setCurrentDeviceModel(QStringLiteral("MB726 Pro")));
    const QString expected = QDir::current().absoluteFilePath(QStringLiteral("korvane_configs/MB726 Pro"));
    QVERIFY2(manager.configFilePath().startsWith(expected), qPrintable(manager.configFilePath()));
    QVERIFY(QFileInfo(expected).isDir());
  }
};

KORVANE_TEST_MAIN(TestConfigManagerBeforeInit)
#include "test_config_manager_before_init.moc"
