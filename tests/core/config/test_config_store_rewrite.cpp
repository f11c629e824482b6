#include <QDir>
#include <QFile>

#include "core/config/config_manager.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/test_files.h"

using testsupport::readFile;
using testsupport::writeFile;

// The start-up rewrite of the command stores: once per process, over every list file below "korvane_configs".
namespace {
const QByteArray kConfigCommand = R"({"name":"cmd_7","command":"APN,x#","isConfigCommand":true})";
const QByteArray kLayout = R"({
  "meta": {"name": "Fleet", "description": "", "modelCode": "QS600", "imei": "", "createtimestamp": "2026-01-02"},
  "commands": [{"name": "a", "command": "A#", "isConfigCommand": false}]
})";
}  // namespace

class TestConfigStoreRewrite : public QObject {
  Q_OBJECT
 private slots:
  // Each case is a process of its own: the rewrite runs at a store's first init.
  void init() { testsupport::renewServices(); }
  void firstInitPrunesListFilesOnly();
  void laterInitKeepsCommandsAndStillEmptiesTemp();
};

void TestConfigStoreRewrite::firstInitPrunesListFilesOnly() {
  struct Case {
    QString path;
    QByteArray before;
    QByteArray after;
    bool listed;
  };
  // Kept: configuration commands, and commands without a server id (added offline: only this file holds them).
  // Dropped: commands the server holds (they come back with the next synchronisation) and what is no command.
  const QList<Case> cases = {
      {"QS600/quick_commands.json",
       R"([{"name":"a","id":301,"isConfigCommand":false},{"name":"b","isConfigCommand":false}])",
       R"([{"name":"b","isConfigCommand":false}])", true},
      {"QS600/861_custom_commands.json",
       "[\n  {\"name\": \"x\", \"id\": 5, \"isConfigCommand\": false},\n  " + kConfigCommand +
           ",\n  {\"name\": \"y\"}\n]",
       "[" + kConfigCommand + R"(,{"name":"y"}])", true},
      {"QS600/default_custom_commands.json",
       R"([{"name":"no flag","id":null},"text",{"name":"c","isConfigCommand":"true","id":3}])",
       R"([{"name":"no flag","id":null}])", true},
      {"QS600/OLD.JSON", R"([{"name":"u","id":1}])", "[]", true},
      {"custom_commands_QS600.json", R"([{"name":"old","id":2},{"name":"offline"}])", R"([{"name":"offline"}])", true},
      {"QS600/nested.json",
       R"([{"name":"n","id":4,"inner":{"isConfigCommand":true}},{"isConfigCommand":[true],"id":5}])", "[]", true},
      {"QS600/odd_ids.json", R"([{"id":[1]},{"id":{"a":null}},{"name":"k","id":null,"inner":{"id":7}}])",
       R"([{"name":"k","id":null,"inner":{"id":7}}])", true},
      {"QS600/blanks.json", "[ " + kConfigCommand + " ]", "[" + kConfigCommand + "]", true},
      {"QS600/quoted.json", R"([{"name":"a \" b","isConfigCommand":true}])",
       R"([{"name":"a \" b","isConfigCommand":true}])", true},
      // A list whose kept commands would still not load stays whole, the ordinary ones included: its load keeps
      // it aside as it was, and where that cannot be done nothing writes over it.
      {"QS600/unloadable_custom_commands.json", R"([{"name":"x","id":5},{"name":"y","isConfigCommand":true,"id":"7"}])",
       R"([{"name":"x","id":5},{"name":"y","isConfigCommand":true,"id":"7"}])", false},
      {"files/fleet.json", kLayout, kLayout, false},
      {"empty.json", "", "", false},
      {"broken.json", "[{", "[{", false},
      {"notes.txt", R"([{"name":"t"}])", R"([{"name":"t"}])", false},
      // Beyond the JSON reader's limits: left as they are.
      {"QS600/deep_custom_commands.json", "[" + testsupport::deepJson(100000) + "]",
       "[" + testsupport::deepJson(100000) + "]", false},
  };
  const QString root = QDir::current().absoluteFilePath(QStringLiteral("korvane_configs"));
  for (const Case& c : cases) writeFile(root + '/' + c.path, c.before);
  // A file already pruned is not written again, but still listed.
  const QString pruned = root + QStringLiteral("/QS600/ok_custom_commands.json");
  writeFile(pruned, "[" + kConfigCommand + R"(,{"name":"offline","id":null,"inner":{"id":7}}])");
  const QDateTime old = QDateTime::currentDateTime().addDays(-2);
  {
    QFile file(pruned);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
  }

  // A FIFO among the store files is passed by: opening it would wait for a writer for ever.
  testsupport::makeFifo(root + QStringLiteral("/QS600/fifo_custom_commands.json"));

  testsupport::DiagCapture diag;
  {
    testsupport::HangGuard guard;
    QCOMPARE(testsupport::await(ConfigManager::instance().initConfigDir()), QString());
  }

  for (const Case& c : cases) {
    QCOMPARE(readFile(root + '/' + c.path), c.after);
    QCOMPARE(diag.contains(QStringLiteral("  ") + root + '/' + c.path), c.listed);
  }
  QCOMPARE(QFileInfo(pruned).lastModified(), old);
  QVERIFY(diag.contains(QStringLiteral("  ") + pruned));
  QVERIFY(diag.indexOf(QStringLiteral("Processed JSON files:")) >= 0);
}

void TestConfigStoreRewrite::laterInitKeepsCommandsAndStillEmptiesTemp() {
  QCOMPARE(testsupport::await(ConfigManager::instance().initConfigDir()), QString());  // the start's own
  const QByteArray ordinary = R"([{"name":"since start","command":"S#","id":7,"isConfigCommand":false}])";
  writeFile(QStringLiteral("korvane_configs/QS600/quick_commands.json"), ordinary);
  writeFile(QStringLiteral("temp/configs/new.json"), "{}");

  testsupport::DiagCapture diag;
  QCOMPARE(testsupport::await(ConfigManager::instance().init()), QString());
  QCOMPARE(testsupport::await(ConfigManager::instance().initConfigDir()), QString());

  QCOMPARE(readFile(QStringLiteral("korvane_configs/QS600/quick_commands.json")), ordinary);
  QVERIFY(QDir(QStringLiteral("temp")).isEmpty());
  QVERIFY(!diag.contains(QStringLiteral("Processed JSON files:")));
  QVERIFY(!diag.contains(QStringLiteral("No JSON files found to process.")));
}

KORVANE_TEST_MAIN(TestConfigStoreRewrite)
#include "test_config_store_rewrite.moc"
