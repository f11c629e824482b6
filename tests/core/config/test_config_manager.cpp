/*
 * Exercises the local command stores through real files below the working directory: a test plants
 * files, selects an IMEI and a model, then compares what was loaded, saved and logged. All but the
 * last test drive the ConfigManager singleton, so the model, IMEI and lists left by one test are
 * still there for the next, and the first relies on running before a model is set. The last test
 * works on CommandStore objects directly. Edits are awaited and answer with an empty text on
 * success, while an IMEI switch takes effect at once and reports through the log.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <csignal>
#include <functional>

#include "core/api/api_config.h"
#include "core/app/preferences.h"
#include "core/config/command_store.h"
#include "core/config/config_manager.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/test_files.h"

// The local side of the command stores: files, start-up, IMEI switches, the numbered-name rule, offline edits.
using testsupport::readFile;
using testsupport::writeFile;

namespace {
// Walks the top level of the file, so it is meant for the bare-list layout that saves produce. A
// file in the "meta"/"commands" layout has to be checked through the loaded list instead.
QStringList storedNamesIn(const QString& path) {
  QStringList names;
  for (const Json& c : json::parse(readFile(path))) names.append(json::stringOr(c, "name"));
  return names;
}

QStringList namesOf(const CommandList& commands) {
  QStringList names;
  for (const CommandConfig& c : commands) names.append(c.name);
  return names;
}

// The command text is the name plus '#', so "plain" sends "plain#". A configuration command also
// takes its name as its key, which means two calls with the same name give two commands with the
// same key.
CommandConfig commandConfig(const QString& name, bool isConfig = false) {
  CommandConfig c;
  c.name = name;
  c.command = name + QLatin1Char('#');
  c.isConfigCommand = isConfig;
  if (isConfig) c.commandKey = name;
  return c;
}

// A relative path: it resolves against the current directory at the time of use. Expectations on
// configFilePath() and the targets of links are therefore made absolute through QDir::current()
// first.
const QString kRoot = QStringLiteral("korvane_configs");

// Values as the JSON reader counts them: every object, list, text, number, true, false and null (keys are none).
qsizetype valuesIn(const Json& value) {
  // The value itself counts as one before its contents are added. For {"a":1,"b":[2]} that is 1
  // for the object, 1 for the number, and 1 + 1 for the list and its element: 4 in all.
  qsizetype count = 1;
  if (value.is_structured()) {
    for (const Json& inner : value) count += valuesIn(inner);
  }
  return count;
}
}  // namespace

// Qt Test runs the private slots in the order they are declared, on one object, and calls a slot
// ending in "_data" to fill the rows of its namesake. Moving a slot therefore changes the state
// the following tests start from.
class TestConfigManager : public QObject {
  Q_OBJECT
 private slots:
  // Runs before the other slots, so adds and removals act on the local lists from the start and no
  // test needs a server.
  void initTestCase() { ApiConfig::instance().setOfflineMode(true); }
  void initRestoresTheLastDeviceAndEmptiesTemp();
  void tempThatIsALinkIsNotEmptied();
  void imeiFromTheDefaultStoreAndBetweenDevices();
  void aStoredDeviceFileIsNotOverwrittenByTheDefaultStore();
  void layoutFilesAndMigrations();
  void unreadableFileIsKeptBesideItself_data();
  void unreadableFileIsKeptBesideItself();
  void oversizedFileIsMovedAsideOnce_data();
  void oversizedFileIsMovedAsideOnce();
  void keptCopiesAreNeverReplaced_data();
  void keptCopiesAreNeverReplaced();
  void unkeptStoreIsNeitherWrittenOverNorDeleted();
  void outsideNamesStayInsideTheStore();
  void differentOutsideNamesKeepTheirOwnStores_data();
  void differentOutsideNamesKeepTheirOwnStores();
  void failedSaveKeepsTheOldFileAndSaysSo();
  void failedMoveKeepsTheDefaultStore_data();
  void failedMoveKeepsTheDefaultStore();
  void numberedNames_data();
  void numberedNames();
  void offlineEdits();
  void storeBeforeInitStaysUnderTheWorkingDirectory();
  void storeWritesOnlyWhatItReadsBack_data();
  void storeWritesOnlyWhatItReadsBack();

 private:
  // Numbers the model codes of the data-driven tests ("MB0", "MB1", …). It is not reset between
  // rows or tests, so each such row gets a folder in which no earlier row left a store or a ".bad"
  // copy.
  int m_rows = 0;
};

void TestConfigManager::initRestoresTheLastDeviceAndEmptiesTemp() {
  ConfigManager& manager = ConfigManager::instance();
  // Before a model is chosen this placeholder text stands where the path would be. The singleton
  // must still be untouched here, which is why this test is declared ahead of the others that use
  // it.
  QCOMPARE(manager.configFilePath(), QStringLiteral("未初始化或未设置设备型号"));
  Preferences::instance().setString(QStringLiteral("last_device_model"), QStringLiteral("QS600"));
  Preferences::instance().setString(QStringLiteral("last_device_imei"), QStringLiteral("8600"));
  writeFile(kRoot + QStringLiteral("/QS600/8600_custom_commands.json"),
            R"({"meta":{},"commands":[{"name":"a"},{"name":"b"}]})");
  // A quick list that cannot be parsed must not stop the start-up: init still answers with an
  // empty text, the custom commands load, and the quick list is merely empty.
  writeFile(kRoot + QStringLiteral("/QS600/quick_commands.json"), "not json");
  writeFile(QStringLiteral("temp/file.txt"), "x");
  writeFile(QStringLiteral("temp/sub/file.txt"), "x");
  // Attached before init so that the whole start is observed: restoring the model, the IMEI and
  // both lists has to give one signal together, not one for each.
  QSignalSpy changed(&manager, &ConfigManager::changed);

  QCOMPARE(testsupport::await(manager.init()), QString());
  QCOMPARE(manager.currentDeviceModelCode(), QStringLiteral("QS600"));
  QCOMPARE(manager.currentDeviceImei(), QStringLiteral("8600"));
  QCOMPARE(namesOf(*manager.currentCustomCommands()), QStringList({"a", "b"}));
  QCOMPARE(manager.currentQuickCommands()->size(), 0);
  QCOMPARE(manager.configFilePath(),
           QDir::current().absoluteFilePath(kRoot + QStringLiteral("/QS600/8600_custom_commands.json")));
  QCOMPARE(changed.count(), 1);
  QVERIFY(QDir(QStringLiteral("temp")).isEmpty());
  // The list handed out is the stored one.
  manager.currentCustomCommands()->removeFirst();
  QCOMPARE(namesOf(*manager.currentCustomCommands()), QStringList({"b"}));
}

// "temp" is emptied in place, never through a link: a link there would have the start delete what lies where it
// leads. Links inside "temp" go as links.
void TestConfigManager::tempThatIsALinkIsNotEmptied() {
  writeFile(QStringLiteral("elsewhere/mine.txt"), "mine");
  writeFile(QStringLiteral("elsewhere/sub/deeper.txt"), "deeper");
  // The name must be free first, because QFile::link does not replace something that already
  // stands there.
  QDir(QStringLiteral("temp")).removeRecursively();
  QVERIFY(QFile::link(QDir::current().absoluteFilePath(QStringLiteral("elsewhere")), QStringLiteral("temp")));
  testsupport::DiagCapture diag;
  QCOMPARE(testsupport::await(ConfigManager::instance().init()), QString());
  QVERIFY(diag.contains(QStringLiteral("temp not emptied: a link, not a folder: ") +
                        QDir::current().absoluteFilePath(QStringLiteral("temp"))));
  QCOMPARE(readFile(QStringLiteral("elsewhere/mine.txt")), QByteArray("mine"));
  QCOMPARE(readFile(QStringLiteral("elsewhere/sub/deeper.txt")), QByteArray("deeper"));
  // Removes the link itself and leaves its target. Were it still there, the mkpath below would
  // accept it as an existing folder and the second half would run against "elsewhere" instead of a
  // real "temp".
  QVERIFY(QFile::remove(QStringLiteral("temp")));

  QVERIFY(QDir().mkpath(QStringLiteral("temp")));
  // The target is absolute because a relative one is resolved from the folder that holds the link:
  // "elsewhere" would then mean "temp/elsewhere", which does not exist.
  QVERIFY(QFile::link(QDir::current().absoluteFilePath(QStringLiteral("elsewhere")), QStringLiteral("temp/linked")));
  QCOMPARE(testsupport::await(ConfigManager::instance().init()), QString());
  QVERIFY(QDir(QStringLiteral("temp")).isEmpty());
  QCOMPARE(readFile(QStringLiteral("elsewhere/mine.txt")), QByteArray("mine"));
}

void TestConfigManager::imeiFromTheDefaultStoreAndBetweenDevices() {
  ConfigManager& manager = ConfigManager::instance();
  // Drops the IMEI restored by the first test. Without an IMEI the manager works on
  // "default_custom_commands.json", the state from which the switch to X1 below has something to
  // migrate.
  manager.setCurrentDeviceImei(QString());
  const QString defaultFile = kRoot + QStringLiteral("/M2/default_custom_commands.json");
  writeFile(defaultFile, R"([{"name":"c"}])");
  testsupport::await(manager.setCurrentDeviceModel(QStringLiteral("M2")));
  QCOMPARE(Preferences::instance().getString(QStringLiteral("last_device_model")), QStringLiteral("M2"));
  QCOMPARE(namesOf(*manager.currentCustomCommands()), QStringList({"c"}));

  QSignalSpy changed(&manager, &ConfigManager::changed);
  testsupport::DiagCapture diag;
  // The first IMEI after none moves the default list: it is saved under X1, the default file is
  // deleted, and the list in use keeps its command. All of it happens within this call, with a
  // single changed signal.
  manager.setCurrentDeviceImei(QStringLiteral("X1"));
  QCOMPARE(changed.count(), 1);
  QVERIFY(diag.contains(QStringLiteral("Migrating from default IMEI to actual IMEI: X1")));
  QCOMPARE(storedNamesIn(kRoot + QStringLiteral("/M2/X1_custom_commands.json")), QStringList({"c"}));
  QVERIFY(!QFileInfo::exists(defaultFile));
  QCOMPARE(namesOf(*manager.currentCustomCommands()), QStringList({"c"}));
  manager.setCurrentDeviceImei(QStringLiteral("X1"));
  QCOMPARE(changed.count(), 1);  // the same IMEI again changes nothing

  // To another device with no file anywhere: an empty list, nothing written.
  manager.setCurrentDeviceImei(QStringLiteral("X2"));
  QCOMPARE(changed.count(), 2);
  QCOMPARE(manager.currentCustomCommands()->size(), 0);
  // The folder listing shows that switching to X2 created no empty file for it and that X1's file
  // was neither moved nor removed; a migration takes place from the default store, not from one
  // device to another.
  QCOMPARE(QDir(kRoot + QStringLiteral("/M2")).entryList(QDir::Files), QStringList({"X1_custom_commands.json"}));
}

// With both files present the device's own file wins when the IMEI arrives. The default file must
// then stay too, because its command "default one" was not taken over and would be lost with it.
void TestConfigManager::aStoredDeviceFileIsNotOverwrittenByTheDefaultStore() {
  ConfigManager& manager = ConfigManager::instance();
  manager.setCurrentDeviceImei(QString());
  writeFile(kRoot + QStringLiteral("/M8/default_custom_commands.json"), R"([{"name":"default one"}])");
  writeFile(kRoot + QStringLiteral("/M8/Y1_custom_commands.json"), R"([{"name":"cmd_1","isConfigCommand":true}])");
  testsupport::await(manager.setCurrentDeviceModel(QStringLiteral("M8")));
  manager.setCurrentDeviceImei(QStringLiteral("Y1"));
  QCOMPARE(namesOf(*manager.currentCustomCommands()), QStringList({"cmd_1"}));
  QCOMPARE(storedNamesIn(kRoot + QStringLiteral("/M8/Y1_custom_commands.json")), QStringList({"cmd_1"}));
  QVERIFY(QFileInfo::exists(kRoot + QStringLiteral("/M8/default_custom_commands.json")));
}

// Here the IMEI is set before the model, so loading the model has to find the commands by itself.
// It looks at the device's file, then at a default file holding a bare list, then at the older
// file in the root, and writes what it found under the device's name.
void TestConfigManager::layoutFilesAndMigrations() {
  ConfigManager& manager = ConfigManager::instance();
  // A device file in the configuration-file layout loads its commands and is saved back as a bare list.
  manager.setCurrentDeviceImei(QStringLiteral("I3"));
  const QString layoutFile = kRoot + QStringLiteral("/M3/I3_custom_commands.json");
  writeFile(layoutFile, R"({"meta":{"name":"n"},"commands":[{"name":"a","isConfigCommand":true}]})");
  testsupport::await(manager.setCurrentDeviceModel(QStringLiteral("M3")));
  QCOMPARE(namesOf(*manager.currentCustomCommands()), QStringList({"a"}));
  // Loading alone leaves the file in its old layout; it takes a save to rewrite it. The add
  // triggers one, after which the file must be a bare list that still holds "a" from before.
  QCOMPARE(testsupport::await(manager.addCustomCommand(commandConfig(QStringLiteral("b")))), QString());
  QVERIFY(json::parse(readFile(layoutFile)).is_array());
  QCOMPARE(storedNamesIn(layoutFile), QStringList({"a", "b"}));

  // A default file in that layout is not migrated; the older file in the root is tried next.
  manager.setCurrentDeviceImei(QStringLiteral("I4"));
  writeFile(kRoot + QStringLiteral("/M4/default_custom_commands.json"), R"({"meta":{},"commands":[{"name":"d"}]})");
  writeFile(kRoot + QStringLiteral("/custom_commands_M4.json"), R"([{"name":"old"}])");
  writeFile(kRoot + QStringLiteral("/quick_commands_M4.json"), R"([{"name":"old quick"}])");
  testsupport::DiagCapture diag;
  testsupport::await(manager.setCurrentDeviceModel(QStringLiteral("M4")));
  // The default file's object layout is reported as an error, yet the load goes on: the list that
  // ends up in use is "old" from the root file, not "d" and not an empty one.
  QVERIFY(diag.contains(QStringLiteral("Error migrating custom commands from default IMEI: ")));
  QCOMPARE(namesOf(*manager.currentCustomCommands()), QStringList({"old"}));
  QCOMPARE(storedNamesIn(kRoot + QStringLiteral("/M4/I4_custom_commands.json")), QStringList({"old"}));
  QCOMPARE(namesOf(*manager.currentQuickCommands()), QStringList({"old quick"}));
  QCOMPARE(storedNamesIn(kRoot + QStringLiteral("/M4/quick_commands.json")), QStringList({"old quick"}));
  // The root file is copied, not moved: its bytes are unchanged after the migration, unlike a
  // default file, which is deleted once an IMEI switch has taken it over.
  QCOMPARE(readFile(kRoot + QStringLiteral("/custom_commands_M4.json")), QByteArray(R"([{"name":"old"}])"));

  // A bare default file is migrated to a device without a file of its own.
  manager.setCurrentDeviceImei(QStringLiteral("I5"));
  writeFile(kRoot + QStringLiteral("/M5/default_custom_commands.json"), R"([{"name":"e"}])");
  testsupport::await(manager.setCurrentDeviceModel(QStringLiteral("M5")));
  QCOMPARE(storedNamesIn(kRoot + QStringLiteral("/M5/I5_custom_commands.json")), QStringList({"e"}));
}

void TestConfigManager::unreadableFileIsKeptBesideItself_data() {
  // A store that does not load (damaged, beyond the JSON reader's limits, or a FIFO) starts empty and is kept as
  // ".bad" (a FIFO only makes way) when the next save replaces it.
  QTest::addColumn<bool>("quick");
  QTest::addColumn<QByteArray>("content");  // empty: a FIFO in place of the file
  // The second element's id is a text instead of a number. That one element makes the whole list
  // fail: the test expects no commands after the load, not a list holding "kept" alone.
  QTest::newRow("an element that is no command") << false << QByteArray(R"([{"name":"kept"},{"name":"bad","id":"7"}])");
  QTest::newRow("100,000 nested lists") << false << testsupport::deepJson(100000);
  QTest::newRow("an element of 300,000 keys") << false << "[" + testsupport::wideJson(300000) + "]";
  QTest::newRow("a FIFO for custom commands") << false << QByteArray();
  QTest::newRow("a FIFO for quick commands") << true << QByteArray();
}

// The load must report the error and leave both lists empty; the add that follows must succeed,
// put a regular file with the new command in place, and leave the old content beside it byte for
// byte.
void TestConfigManager::unreadableFileIsKeptBesideItself() {
  QFETCH(bool, quick);
  QFETCH(QByteArray, content);
  ConfigManager& manager = ConfigManager::instance();
  const QString model = QStringLiteral("MB%1").arg(m_rows++);
  manager.setCurrentDeviceImei(QStringLiteral("B1"));
  const QString file = kRoot + QLatin1Char('/') + model +
                       (quick ? QStringLiteral("/quick_commands.json") : QStringLiteral("/B1_custom_commands.json"));
  if (content.isEmpty()) {
    testsupport::makeFifo(file);
  } else {
    writeFile(file, content);
  }
  testsupport::DiagCapture diag;
  {
    // Opening a FIFO for reading blocks until something opens it for writing. A loader that simply
    // opened the path would wait forever, so the guard turns that into a failure.
    testsupport::HangGuard guard;
    testsupport::await(manager.setCurrentDeviceModel(model));
  }
  QVERIFY(diag.contains(quick ? QStringLiteral("Error loading shortcut commands: ")
                              : QStringLiteral("Error loading custom commands: ")));
  QCOMPARE(manager.currentCustomCommands()->size(), 0);
  QCOMPARE(manager.currentQuickCommands()->size(), 0);
  const QString added = quick ? testsupport::await(manager.addQuickCommand(commandConfig(QStringLiteral("new"))))
                              : testsupport::await(manager.addCustomCommand(commandConfig(QStringLiteral("new"))));
  QCOMPARE(added, QString());
  // A FIFO is not a regular file, so this fails if the save wrote into the FIFO instead of
  // replacing it.
  QVERIFY(QFileInfo(file).isFile());
  QCOMPARE(storedNamesIn(file), QStringList({"new"}));
  // For the FIFO rows nothing is kept, and "<missing>" is what readFile gives for a file that is
  // not there. The other rows compare the kept copy with the planted bytes.
  QCOMPARE(readFile(file + QStringLiteral(".bad")), content.isEmpty() ? QByteArray("<missing>") : content);
}

void TestConfigManager::oversizedFileIsMovedAsideOnce_data() {
  // A store beyond the JSON reader's limit (here 1 GiB, sparse) is refused unread and renamed to ".bad": no copy of
  // it is written, and the next load finds no file. A link in its place is moved as the link; the file it names
  // stays as it is.
  QTest::addColumn<bool>("quick");
  QTest::addColumn<bool>("linked");
  QTest::newRow("custom commands") << false << false;
  QTest::newRow("quick commands") << true << false;
  QTest::newRow("a link to a huge file elsewhere") << false << true;
}

void TestConfigManager::oversizedFileIsMovedAsideOnce() {
  QFETCH(bool, quick);
  QFETCH(bool, linked);
  // 1 GiB is 64 times the 16777216 bytes named in the refusal. Growing an empty file with resize
  // leaves it sparse, so it takes hardly any disk space, while an attempt to read or copy it would
  // be costly.
  constexpr qint64 kHuge = qint64(1024) * 1024 * 1024;
  ConfigManager& manager = ConfigManager::instance();
  const QString model = QStringLiteral("MO%1").arg(m_rows++);
  manager.setCurrentDeviceImei(QStringLiteral("O1"));
  const QString folder = kRoot + QLatin1Char('/') + model;
  const QString name = quick ? QStringLiteral("quick_commands.json") : QStringLiteral("O1_custom_commands.json");
  const QString file = folder + QLatin1Char('/') + name;
  // In the linked row the large file lives outside the store and the store's name is a link to it,
  // so moving the link and moving the file can be told apart.
  const QString huge = linked ? QStringLiteral("outside/") + model + QStringLiteral(".json") : file;
  writeFile(huge, QByteArray());
  QVERIFY(QFile(huge).resize(kHuge));
  // Needed for the linked row, where nothing has been written into the model's folder yet and the
  // link could not be created.
  QVERIFY(QDir().mkpath(folder));
  if (linked) QVERIFY(QFile::link(QDir::current().absoluteFilePath(huge), file));
  // Where the huge file is to be found afterwards, whole.
  const QString kept = linked ? huge : file + QStringLiteral(".bad");
  struct stat before {};
  // lstat does not follow links, so in the linked row this records the inode of the link, not of
  // the large file. The comparison after the load then shows that the link itself was renamed.
  QCOMPARE(::lstat(QFile::encodeName(file).constData(), &before), 0);

  testsupport::DiagCapture diag;
  testsupport::await(manager.setCurrentDeviceModel(model));
  const QString refusal = (quick ? QStringLiteral("Error loading shortcut commands: ")
                                 : QStringLiteral("Error loading custom commands: ")) +
                          QStringLiteral("larger than 16777216 bytes");
  QVERIFY2(diag.contains(refusal), qPrintable(diag.lines().join(QLatin1Char('\n'))));
  QCOMPARE(manager.currentCustomCommands()->size(), 0);
  QCOMPARE(manager.currentQuickCommands()->size(), 0);
  // Renamed: the same file (or link) under the new name, nothing else in the folder.
  QVERIFY2(!QFileInfo::exists(file) && !QFileInfo(file).isSymLink(),
           qPrintable(file + QStringLiteral(" is still there")));
  // Hidden and System make the listing include dot files, FIFOs and broken links, so a leftover
  // temporary file or partial copy would show up beside the ".bad" name.
  QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
           QStringList{name + QStringLiteral(".bad")});
  struct stat aside {};
  QCOMPARE(::lstat(QFile::encodeName(file + QStringLiteral(".bad")).constData(), &aside), 0);
  // A rename within a folder keeps the inode, whereas a copy gets a new one. Equal numbers show
  // that the content was not duplicated.
  QCOMPARE(aside.st_ino, before.st_ino);
  QCOMPARE(QFileInfo(kept).size(), kHuge);

  // The next load finds no file and leaves the one aside alone.
  diag.clear();
  testsupport::await(manager.setCurrentDeviceModel(model));
  QVERIFY(diag.contains(quick ? QStringLiteral("Shortcut command file does not exist")
                              : QStringLiteral("Custom command file does not exist")));
  struct stat again {};
  QCOMPARE(::lstat(QFile::encodeName(file + QStringLiteral(".bad")).constData(), &again), 0);
  QCOMPARE(again.st_ino, before.st_ino);
  // Seconds and nanoseconds are both compared, so a rewrite of the kept file within the same
  // second would still be noticed.
  QCOMPARE(again.st_mtim.tv_sec, aside.st_mtim.tv_sec);
  QCOMPARE(again.st_mtim.tv_nsec, aside.st_mtim.tv_nsec);
  QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
           QStringList{name + QStringLiteral(".bad")});
  QCOMPARE(QFileInfo(kept).size(), kHuge);
}

void TestConfigManager::keptCopiesAreNeverReplaced_data() {
  // A store that does not load goes aside under a free name ("<file>.bad", else ".bad.1", …), never over what
  // stands at ".bad" (kept by an earlier load, or not the tool's at all); while it cannot go aside no save
  // replaces it.
  QTest::addColumn<bool>("quick");
  QTest::addColumn<QString>("store");   // "oversize" (20 MB, sparse) or "damaged"
  QTest::addColumn<QString>("atBad");   // what stands at "<file>.bad" before
  QTest::addColumn<QString>("keptAs");  // suffix of the name it is kept under; "" when it cannot be kept
  QTest::newRow("quick, .bad a folder") << true << "oversize"
                                        << "folder"
                                        << ".bad.1";
  QTest::newRow("quick, .bad a link to a file elsewhere") << true << "oversize"
                                                          << "link"
                                                          << ".bad.1";
  QTest::newRow("quick, .bad a link that leads nowhere") << true << "damaged"
                                                         << "dangling"
                                                         << ".bad.1";
  QTest::newRow("quick, .bad a FIFO") << true << "oversize"
                                      << "fifo"
                                      << ".bad.1";
  QTest::newRow("quick, .bad kept before") << true << "oversize"
                                           << "file"
                                           << ".bad.1";
  QTest::newRow("custom, .bad kept before, damaged") << false << "damaged"
                                                     << "file"
                                                     << ".bad.1";
  QTest::newRow("custom, .bad a folder") << false << "oversize"
                                         << "folder"
                                         << ".bad.1";
  // The empty atBad means that ".bad" is free for the first store. This row then loads a second
  // oversized store, which has to go to ".bad.1".
  QTest::newRow("custom, oversize twice") << false << "oversize"
                                          << ""
                                          << ".bad";
  QTest::newRow("quick, every free name taken") << true << "oversize"
                                                << "all"
                                                << "";
  QTest::newRow("custom, every free name taken") << false << "damaged"
                                                 << "all"
                                                 << "";
}

void TestConfigManager::keptCopiesAreNeverReplaced() {
  QFETCH(bool, quick);
  QFETCH(QString, store);
  QFETCH(QString, atBad);
  QFETCH(QString, keptAs);
  // 20,000,000 bytes, above the reader's 16,777,216, so this store is refused for its size without
  // being parsed. "damaged" below is small enough to be read and fails because the list is cut
  // off.
  constexpr qint64 kOversize = qint64(20) * 1000 * 1000;
  ConfigManager& manager = ConfigManager::instance();
  const QString model = QStringLiteral("MK%1").arg(m_rows++);
  manager.setCurrentDeviceImei(QStringLiteral("K1"));
  const QString folder = kRoot + QLatin1Char('/') + model;
  const QString file =
      folder + (quick ? QStringLiteral("/quick_commands.json") : QStringLiteral("/K1_custom_commands.json"));
  const QString bad = file + QStringLiteral(".bad");
  // Used again at the end of the test to put a second store under the same name. A QVERIFY that
  // fails in here returns from the lambda, not from the test.
  const auto makeStore = [&] {
    if (store == QLatin1String("damaged")) {
      writeFile(file, R"([{"name":"mine"},)");
    } else {
      writeFile(file, QByteArray());
      QVERIFY(QFile(file).resize(kOversize));
    }
  };
  makeStore();
  writeFile(QStringLiteral("outside.txt"), "mine");
  if (atBad == QLatin1String("folder")) {
    writeFile(bad + QStringLiteral("/inside.txt"), "inside");
  } else if (atBad == QLatin1String("link")) {
    QVERIFY(QFile::link(QDir::current().absoluteFilePath(QStringLiteral("outside.txt")), bad));
  } else if (atBad == QLatin1String("dangling")) {
    // For a link that leads nowhere QFileInfo::exists answers false, so a check for a free name
    // that relied on it would take this name as free and replace the link.
    QVERIFY(QFile::link(QDir::current().absoluteFilePath(QStringLiteral("nowhere/file")), bad));
  } else if (atBad == QLatin1String("fifo")) {
    testsupport::makeFifo(bad);
  } else if (atBad == QLatin1String("file")) {
    writeFile(bad, "kept before");
  } else if (atBad == QLatin1String("all")) {
    writeFile(bad, "kept before");
    // Together with ".bad" itself this fills 1000 names, ".bad" and ".bad.1" to ".bad.999", after
    // which the store has no name left to go to.
    for (int i = 1; i < 1000; ++i) writeFile(bad + QStringLiteral(".%1").arg(i), "kept before");
  }
  // Taken before the load, because an oversized store is already moved while loading and a damaged
  // one when the next save needs its place. Comparing the identity under the new name shows that
  // the same file arrived there.
  const QString storeBefore = testsupport::identityOf(file);
  const QString badBefore = testsupport::identityOf(bad);
  const auto add = [&](const QString& name) {
    return quick ? testsupport::await(manager.addQuickCommand(commandConfig(name)))
                 : testsupport::await(manager.addCustomCommand(commandConfig(name)));
  };

  testsupport::DiagCapture diag;
  {
    testsupport::HangGuard guard;
    testsupport::await(manager.setCurrentDeviceModel(model));
  }
  // By the end of this add both kinds of store have had their chance to go aside, so the checks
  // below hold for either, whichever step moved it.
  const QString added = add(QStringLiteral("new"));
  const QString log = diag.lines().join(QLatin1Char('\n'));
  if (!atBad.isEmpty()) QCOMPARE(testsupport::identityOf(bad), badBefore);
  if (atBad == QLatin1String("file") || atBad == QLatin1String("all"))
    QCOMPARE(readFile(bad), QByteArray("kept before"));
  // In the link row ".bad" leads to this file. Writing through that link would change it although
  // the link itself looked untouched.
  QCOMPARE(readFile(QStringLiteral("outside.txt")), QByteArray("mine"));
  if (keptAs.isEmpty()) {
    // Nowhere to keep it: the save refuses and the store stays as it was.
    const QString refusal =
        (quick ? QStringLiteral("Error saving quick command: ") : QStringLiteral("Error saving custom command: ")) +
        QStringLiteral("the file did not load and cannot be kept aside (no free name left beside ") +
        QDir::current().absoluteFilePath(file);
    // The message names the absolute path of the store, so the user can find the file that blocks
    // the save. What follows the path is left open here.
    QVERIFY2(added.startsWith(refusal), qPrintable(added));
    QCOMPARE(testsupport::identityOf(file), storeBefore);
    // Once a name is free again, the next save keeps it there first.
    QVERIFY(QFile::remove(bad + QStringLiteral(".999")));
    QCOMPARE(add(QStringLiteral("later")), QString());
    QCOMPARE(testsupport::identityOf(bad + QStringLiteral(".999")), storeBefore);
    // "new" is in the file as well: the refused save kept the command in memory, and the first
    // save that succeeds writes the whole list.
    QCOMPARE(storedNamesIn(file), QStringList({"new", "later"}));
    return;
  }
  QVERIFY2(added.isEmpty(), qPrintable(added + QLatin1Char('\n') + log));
  QVERIFY2(testsupport::identityOf(file + keptAs) == storeBefore, qPrintable(log));
  QCOMPARE(storedNamesIn(file), QStringList({"new"}));
  if (store == QLatin1String("oversize")) QCOMPARE(QFileInfo(file + keptAs).size(), kOversize);
  if (atBad.isEmpty()) {
    // Oversize again: the copy kept first stays, the new one goes beside it.
    makeStore();
    const QString again = testsupport::identityOf(file);
    testsupport::await(manager.setCurrentDeviceModel(model));
    QCOMPARE(testsupport::identityOf(file + keptAs), storeBefore);
    // keptAs is ".bad" in this row, so the second copy is expected at ".bad.1". Replacing the
    // first copy would fail the check just above, which looks for the original identity.
    QCOMPARE(testsupport::identityOf(file + keptAs + QStringLiteral(".1")), again);
  }
}

// A store that did not load and could not be kept aside (every ".bad" name taken: ".bad" itself by a folder, a
// link, a FIFO or an earlier kept copy, the numbered ones by earlier copies) stays as it is, whichever path would
// write over it, move it or delete it.
void TestConfigManager::unkeptStoreIsNeitherWrittenOverNorDeleted() {
  ConfigManager& manager = ConfigManager::instance();
  // One operation that would write, move or delete a store. act runs it and returns its answer, or
  // an empty text when the operation has none to give or its answer is not wanted.
  struct Case {
    QString name;
    QString store;  // "default" (no IMEI yet), "device" or "quick"
    std::function<QString()> act;
    QString said;  // part of what the log or the operation's answer says
  };
  const QString unkept = QStringLiteral("the file did not load and cannot be kept aside (no free name left beside ");
  // The add is refused at its save but the command stays in the list in memory. That gives the
  // removal cases below an entry at index 0, although the store itself loaded as an empty list.
  const auto addCustom = [&manager](bool config) {
    return testsupport::await(manager.addCustomCommand(commandConfig(QStringLiteral("cmd_9"), config)));
  };
  const auto addQuick = [&manager] { return testsupport::await(manager.addQuickCommand(commandConfig("quick"))); };
  writeFile(QStringLiteral("import.json"), R"([{"name":"cmd_1","command":"A#","isConfigCommand":true}])");
  const QList<Case> cases = {
      {"switch from the default store to an IMEI", "default",
       [&manager] {
         manager.setCurrentDeviceImei(QStringLiteral("U9"));
         return QString();
       },
       QStringLiteral("Default IMEI file not migrated: ") + unkept},
      {"add a custom command", "device", [&] { return addCustom(false); }, unkept},
      {"add a configuration command, then clear them", "device",
       [&] {
         // Both steps would write the store: the add because of the new command, the clearing
         // because it leaves an emptied list behind. The file must survive the two of them.
         addCustom(true);
         manager.removeAllLocalConfigCommands();
         return QString();
       },
       unkept},
      {"remove a custom command", "device",
       [&] {
         addCustom(false);
         testsupport::await(manager.removeCustomCommand(0));
         return QString();
       },
       unkept},
      {"merge configuration commands", "device",
       [&manager] { return manager.mergeConfigCommands({commandConfig(QStringLiteral("cmd_2"), true)}); }, unkept},
      {"import a command file", "device",
       [&manager] { return testsupport::await(manager.importCustomCommands(QStringLiteral("import.json"))); }, unkept},
      {"save the list as it stands", "device", [&manager] { return manager.saveCurrentCustomCommands(); }, unkept},
      {"add a quick command", "quick", addQuick, unkept},
      {"remove a quick command", "quick",
       [&] {
         addQuick();
         testsupport::await(manager.removeQuickCommand(0));
         return QString();
       },
       unkept},
  };
  // The cases take turns with these four: case 0 gets the folder, case 1 the link, case 4 the
  // folder again. With nine cases each kind of obstacle is met at least twice without running
  // every combination.
  const QStringList takers = {"folder", "link", "fifo", "earlier copy"};
  for (qsizetype i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const QString taker = takers[i % takers.size()];
    const QString row = c.name + QStringLiteral(", .bad a ") + taker;
    const QString model = QStringLiteral("MU%1").arg(i);
    const QString folder = kRoot + QLatin1Char('/') + model;
    // Set before the model is loaded below, so that the load looks for the file this case has
    // planted. For the default case the IMEI must be empty, or the later switch to U9 would have
    // nothing to migrate.
    manager.setCurrentDeviceImei(c.store == QLatin1String("default") ? QString() : QStringLiteral("U1"));
    const QString file =
        folder + (c.store == QLatin1String("quick")     ? QStringLiteral("/quick_commands.json")
                  : c.store == QLatin1String("default") ? QStringLiteral("/default_custom_commands.json")
                                                        : QStringLiteral("/U1_custom_commands.json"));
    // The list is cut off after its first element: small enough to be read, but not parseable. It
    // still holds the name "mine", which an overwrite would destroy.
    const QByteArray damaged = R"([{"name":"mine"},)";
    writeFile(file, damaged);
    const QString bad = file + QStringLiteral(".bad");
    if (taker == QLatin1String("folder")) {
      writeFile(bad + QStringLiteral("/inside.txt"), "inside");
    } else if (taker == QLatin1String("link")) {
      writeFile(QStringLiteral("outside.txt"), "mine");
      QVERIFY(QFile::link(QDir::current().absoluteFilePath(QStringLiteral("outside.txt")), bad));
    } else if (taker == QLatin1String("fifo")) {
      testsupport::makeFifo(bad);
    } else {
      writeFile(bad, "kept before");
    }
    for (int n = 1; n < 1000; ++n) writeFile(bad + QStringLiteral(".%1").arg(n), "kept before");
    // The failed load happens here, outside the capture that starts below, so the log examined at
    // the end comes from the operation under test alone.
    testsupport::await(manager.setCurrentDeviceModel(model));
    const QString storeBefore = testsupport::identityOf(file);
    const QString badBefore = testsupport::identityOf(bad);

    testsupport::DiagCapture diag;
    QString answer;
    {
      testsupport::HangGuard guard(30, row);
      answer = c.act();
    }
    // Some operations return the reason and others can only log it, so both are searched as one
    // text. It also goes into the failure messages.
    const QString seen = answer + QLatin1Char('\n') + diag.lines().join(QLatin1Char('\n'));
    QVERIFY2(testsupport::identityOf(file) == storeBefore && readFile(file) == damaged,
             qPrintable(row + QStringLiteral(": the store is now ") + testsupport::identityOf(file) +
                        QStringLiteral(" holding ") + QString::fromUtf8(readFile(file)) + QLatin1Char('\n') + seen));
    QVERIFY2(testsupport::identityOf(bad) == badBefore, qPrintable(row + QStringLiteral(": ") + bad));
    QVERIFY2(seen.contains(c.said), qPrintable(row + QStringLiteral(": ") + seen));
    // Nothing took the store's place elsewhere either: no empty list for the device.
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files);
    QVERIFY2(files == QStringList{QFileInfo(file).fileName()},
             qPrintable(row + QStringLiteral(": ") + files.join(' ')));
  }
}

void TestConfigManager::outsideNamesStayInsideTheStore() {
  ConfigManager& manager = ConfigManager::instance();
  manager.setCurrentDeviceImei(QStringLiteral("../../../escaped/x"));
  // Joined to the root unchanged, this model would give "korvane_configs/../QS/600", which is
  // "QS/600" in the working directory, outside the store.
  testsupport::await(manager.setCurrentDeviceModel(QStringLiteral("../QS/600")));
  QCOMPARE(testsupport::await(manager.addCustomCommand(commandConfig(QStringLiteral("c")))), QString());
  // The slash at the end matters for the prefix check: without it a sibling folder whose name
  // merely begins with "korvane_configs" would pass too.
  const QString root = QDir::current().absoluteFilePath(kRoot) + QLatin1Char('/');
  const QString path = manager.configFilePath();
  QVERIFY2(QFileInfo(path).absoluteFilePath().startsWith(root), qPrintable(path));
  // The folder of the file must equal the root plus that folder's own last name, which holds only
  // one level below the root. A slash inside the model code therefore must not have produced
  // nested folders.
  QCOMPARE(QFileInfo(path).absoluteDir().absolutePath() + QLatin1Char('/'),
           root + QFileInfo(QFileInfo(path).absolutePath()).fileName() + QLatin1Char('/'));
  QCOMPARE(storedNamesIn(path), QStringList({"c"}));
  QVERIFY(!QFileInfo::exists(QStringLiteral("escaped")));
  QVERIFY(!QFileInfo::exists(QStringLiteral("QS")));
}

void TestConfigManager::differentOutsideNamesKeepTheirOwnStores_data() {
  // Each name is used as a model code and as an IMEI; names that are already safe keep the file they always had.
  QTest::addColumn<QStringList>("names");
  QTest::addColumn<QStringList>("unchanged");
  // The length is given because the text would otherwise end at the NUL and leave just "a".
  const QString nul = QString::fromUtf16(u"a\0b", 3);
  // Replacing each forbidden character by '_' would turn the first four names into the fifth.
  // "a_b" keeps its plain file name, so the others need names that differ from it and from one
  // another.
  QTest::newRow("separators and NUL") << QStringList{"a/b", "a\\b", nul, "a:b", "a_b"} << QStringList{"a_b"};
  QTest::newRow("line breaks and blanks") << QStringList{"a\nb", "a\rb", "a b", "a_b"} << QStringList{"a b", "a_b"};
  QTest::newRow("trailing dot and blank") << QStringList{"x.", "x ", "x_", "x"} << QStringList{"x_", "x"};
  QTest::newRow("dots") << QStringList{".", "..", "_", "._"} << QStringList{"_", "._"};
  QTest::newRow("safe names") << QStringList{"Kqs600-Lite", "Kqs600_Lite", "MB726 Pro", "夜间.v2", "861234567890123"}
                              << QStringList{"Kqs600-Lite", "Kqs600_Lite", "MB726 Pro", "夜间.v2", "861234567890123"};
}

void TestConfigManager::differentOutsideNamesKeepTheirOwnStores() {
  QFETCH(QStringList, names);
  QFETCH(QStringList, unchanged);
  ConfigManager& manager = ConfigManager::instance();
  // Clears what earlier rows stored: "a_b", for one, is used in two rows, and a store left behind
  // would add a second command to the list checked below.
  QDir(kRoot).removeRecursively();
  QStringList paths;
  for (const QString& name : names) {
    manager.setCurrentDeviceImei(name);
    testsupport::await(manager.setCurrentDeviceModel(name));
    QCOMPARE(testsupport::await(manager.addCustomCommand(commandConfig(name))), QString());
    paths << manager.configFilePath();
    if (unchanged.contains(name)) {
      // The name serves as both folder and file prefix: "a_b" must give
      // "korvane_configs/a_b/a_b_custom_commands.json".
      QCOMPARE(paths.last(), QDir::current().absoluteFilePath(kRoot + QLatin1Char('/') + name + QLatin1Char('/') +
                                                              name + QStringLiteral("_custom_commands.json")));
    }
  }
  // Checked after all names have been stored, because a clash shows only once a later name has
  // written over or added to an earlier one's file. Each store must hold the one command named
  // after its owner.
  for (qsizetype i = 0; i < names.size(); ++i) {
    QVERIFY2(paths.count(paths.at(i)) == 1, qPrintable(paths.at(i)));
    QCOMPARE(storedNamesIn(paths.at(i)), QStringList{names.at(i)});
  }
}

void TestConfigManager::failedSaveKeepsTheOldFileAndSaysSo() {
  ConfigManager& manager = ConfigManager::instance();
  manager.setCurrentDeviceImei(QStringLiteral("R1"));
  const QString folder = kRoot + QStringLiteral("/MR");
  const QString file = folder + QStringLiteral("/R1_custom_commands.json");
  const QByteArray original = R"([{"name":"before"}])";
  writeFile(file, original);
  testsupport::await(manager.setCurrentDeviceModel(QStringLiteral("MR")));
  // Without write permission on the folder no file can be created or renamed in it, so a save that
  // puts a new file in place of the old one has to fail.
  QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  // Root ignores the folder's mode; a file-size limit makes its writes fail as well.
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  // By default SIGXFSZ ends the process when a write passes the size limit. Once ignored, the
  // write fails with an error instead, which the save can report.
  std::signal(SIGXFSZ, SIG_IGN);
  if (geteuid() == 0) {
    rlimit tiny = previous;
    // Lowers just the soft limit, which a process may raise again up to the hard one. Even the
    // list with one short command is longer than 8 bytes.
    tiny.rlim_cur = 8;
    setrlimit(RLIMIT_FSIZE, &tiny);
  }
  const QString result = testsupport::await(manager.addCustomCommand(commandConfig(QStringLiteral("after"))));
  // The limit and the folder's mode are put back before the checks: a failing QVERIFY returns at
  // once and would otherwise leave both in force for the tests that follow.
  setrlimit(RLIMIT_FSIZE, &previous);
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  QVERIFY2(result.startsWith(QStringLiteral("Error saving custom command: ")), qPrintable(result));
  QCOMPARE(readFile(file), original);
  // The failed save does not undo the edit: the new command stays in the list in use, while the
  // file still holds just "before".
  QCOMPARE(namesOf(*manager.currentCustomCommands()), QStringList({"before", "after"}));
}

// The move from the default store to the IMEI's file deletes the default file only after the IMEI's file was
// written: when that save fails, the default file stays as it was and its commands stay in use.
void TestConfigManager::failedMoveKeepsTheDefaultStore_data() {
  QTest::addColumn<QString>("way");  // "limit": writes beyond 8 bytes fail; else the IMEI's file is a link to this
  QTest::newRow("the disk refuses the bytes") << "limit";
  // Read from the model's folder, two levels below the working directory, this leads to
  // "nowhere/x.json" there. The folder "nowhere" does not exist, so nothing can be written through
  // the link.
  QTest::newRow("a link to a missing file outside its folder") << "../../nowhere/x.json";
  // The target has the name of the link itself, so following it never reaches a file and the
  // system gives up with an error.
  QTest::newRow("a link that names itself") << "Z1_custom_commands.json";
}

void TestConfigManager::failedMoveKeepsTheDefaultStore() {
  QFETCH(QString, way);
  ConfigManager& manager = ConfigManager::instance();
  manager.setCurrentDeviceImei(QString());
  const QString model = QStringLiteral("MD%1").arg(++m_rows);
  const QString folder = kRoot + QLatin1Char('/') + model;
  const QString defaultFile = folder + QStringLiteral("/default_custom_commands.json");
  const QByteArray original = R"([{"name":"mine"}])";
  writeFile(defaultFile, original);
  testsupport::await(manager.setCurrentDeviceModel(model));
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, SIG_IGN);
  // Unlike in the previous test the limit is used for every user, since here the folder stays
  // writable and nothing else would make the save fail.
  if (way == QLatin1String("limit")) {
    rlimit tiny = previous;
    tiny.rlim_cur = 8;
    setrlimit(RLIMIT_FSIZE, &tiny);
  } else {
    QVERIFY(QFile::link(way, folder + QStringLiteral("/Z1_custom_commands.json")));
  }
  testsupport::DiagCapture diag;
  // The switch returns no answer, so the failed save has to be read from the log. Nothing may be
  // deleted on the strength of having tried: the default file is the only stored copy of "mine".
  manager.setCurrentDeviceImei(QStringLiteral("Z1"));
  setrlimit(RLIMIT_FSIZE, &previous);

  const QString log = diag.lines().join(QLatin1Char('\n'));
  QVERIFY2(diag.contains(QStringLiteral("Error saving custom command: ")), qPrintable(log));
  QVERIFY2(QFileInfo::exists(defaultFile), qPrintable(QStringLiteral("the default file was deleted:\n") + log));
  QCOMPARE(readFile(defaultFile), original);
  QCOMPARE(namesOf(*manager.currentCustomCommands()), QStringList({"mine"}));
}

// A name that no ordinary command holds comes back unchanged. Otherwise the highest number found
// in brackets right after the name is raised by one: with "Reset", "Reset(2)" and "Reset(7)"
// stored, 7 + 1 gives "Reset(8)", and the gaps below it are not filled.
void TestConfigManager::numberedNames_data() {
  QTest::addColumn<QStringList>("stored");  // "*" marks a configuration command
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("expected");
  QTest::newRow("highest number + 1") << QStringList{"Reset", "Reset(2)", "Reset(7)"} << "Reset"
                                      << "Reset(8)";
  QTest::newRow("first copy") << QStringList{"Reset"} << "Reset"
                              << "Reset(1)";
  QTest::newRow("unused name") << QStringList{"Reset", "Reset(3)"} << "Other"
                               << "Other";
  QTest::newRow("configuration commands do not count") << QStringList{"Reset", "*Reset(9)"} << "Reset"
                                                       << "Reset(1)";
  QTest::newRow("only a configuration command has it") << QStringList{"*Reset"} << "Reset"
                                                       << "Reset";
  QTest::newRow("dot is literal") << QStringList{"a.b", "axb(3)", "a.b(1)"} << "a.b"
                                  << "a.b(2)";
  // Only brackets directly after the name count. For the name "x(" the entry "x((4)" carries 4,
  // while "x(5)" is "x" with a number and is passed over, so the result is 5 and not 6.
  QTest::newRow("parenthesis is literal") << QStringList{"x(", "x((4)", "x(5)"} << "x("
                                          << "x((5)";
  // The numbered form is found anywhere in a stored name: "My Go(4) copy" contains "Go(4)" and so
  // counts for "Go".
  QTest::newRow("inside a longer name") << QStringList{"Go", "My Go(4) copy"} << "Go"
                                        << "Go(5)";
  // A number of twenty nines does not fit into 64 bits, signed or unsigned. It is passed over
  // instead of wrapping round, which leaves 2 as the highest.
  QTest::newRow("digits beyond 64 bits") << QStringList{"R", "R(99999999999999999999)", "R(2)"} << "R"
                                         << "R(3)";
  // 9223372036854775807 is the largest signed 64-bit value. Adding one in that type would
  // overflow, yet the expected name continues with …808.
  QTest::newRow("next to the end of 64 bits")
      << QStringList{"A", "A(9223372036854775806)", "A(9223372036854775807)"} << "A"
      << "A(9223372036854775808)";
  QTest::newRow("the end of 64 bits and beyond held")
      << QStringList{"A", "A(9223372036854775807)", "A(9223372036854775808)", "A(9223372036854775809)"} << "A"
      << "A(9223372036854775810)";
  // "(-1)" and "()" are not numbers in this sense, while leading zeros are accepted: "01" reads as
  // 1 and "007" as 7, hence 8.
  QTest::newRow("signs, empty brackets and leading zeros") << QStringList{"A", "A(-1)", "A()", "A(01)", "A(007)"} << "A"
                                                           << "A(8)";
  QTest::newRow("a blank name") << QStringList{" ", " (3)"} << " "
                                << " (4)";
  // Every text contains the empty name, so the "(2)" in "x(2)" counts for it and the next one is
  // "(3)".
  QTest::newRow("an empty name") << QStringList{"", "x(2)"} << ""
                                 << "(3)";
  // The stored name holds the long name twice. The first is followed by "(" and another letter,
  // not a number, so the search has to go on to the second, followed by "(7)", and still finish
  // quickly on 10,000 characters.
  const QString longName = QString(QLatin1Char('a')).repeated(5000);
  QTest::newRow("a very long name") << QStringList{longName, longName + "(" + longName + "(7)"} << longName
                                    << longName + "(8)";
}

void TestConfigManager::numberedNames() {
  QFETCH(QStringList, stored);
  QFETCH(QString, name);
  QFETCH(QString, expected);
  ConfigManager& manager = ConfigManager::instance();
  testsupport::await(manager.setCurrentDeviceModel(QStringLiteral("MN")));
  // These are references to the lists in use, so the rows are set up in memory without a save for
  // each entry.
  CommandList& custom = *manager.currentCustomCommands();
  CommandList& quick = *manager.currentQuickCommands();
  custom.clear();
  quick.clear();
  for (const QString& entry : stored) {
    const bool isConfig = entry.startsWith(QLatin1Char('*'));
    custom.append(commandConfig(isConfig ? entry.mid(1) : entry, isConfig));
    quick.append(commandConfig(isConfig ? entry.mid(1) : entry));
  }
  QCOMPARE(manager.generateUniqueCommandName4Cust(name), expected);
  // The quick list received the starred names as ordinary commands, so there "Reset(9)" would
  // count and the expected number would differ. Such rows are checked for custom commands alone.
  if (!stored.join(QString()).contains(QLatin1Char('*')))
    QCOMPARE(manager.generateUniqueCommandName4Quick(name), expected);
}

void TestConfigManager::offlineEdits() {
  ConfigManager& manager = ConfigManager::instance();
  manager.setCurrentDeviceImei(QStringLiteral("O1"));
  testsupport::await(manager.setCurrentDeviceModel(QStringLiteral("MO")));
  testsupport::DiagCapture diag;
  // The same command, with the same key, is added twice below. Both must be appended, since no
  // lookup by key replaces the first one offline.
  CommandConfig config = commandConfig(QStringLiteral("cmd_5"), true);
  QCOMPARE(testsupport::await(manager.addCustomCommand(config)), QString());
  QCOMPARE(testsupport::await(manager.addCustomCommand(config)), QString());  // offline: appended again
  QCOMPARE(testsupport::await(manager.addCustomCommand(commandConfig(QStringLiteral("plain")))), QString());
  QCOMPARE(namesOf(*manager.currentCustomCommands()), QStringList({"cmd_5", "cmd_5", "plain"}));
  QCOMPARE(manager.currentCustomCommands()->at(2).deviceModelCode, QStringLiteral("MO"));

  // Three commands are stored, so 0 to 2 are valid; -1 and 3 are the nearest values on either
  // side. The answers are compared letter by letter, including the capital in the quick variant.
  QCOMPARE(testsupport::await(manager.updateCustomCommand(-1, config)), QStringLiteral("index is error"));
  QCOMPARE(testsupport::await(manager.updateCustomCommand(3, config)), QStringLiteral("index is error"));
  QCOMPARE(testsupport::await(manager.updateQuickCommand(-1, config)), QStringLiteral("index is Error"));
  // The quick list is still empty, so even index 0 is out of range. The same call succeeds further
  // down, once a quick command has been added.
  QCOMPARE(testsupport::await(manager.copyQuickCommandToCustom(0)), QStringLiteral("quick Command Index error"));

  QCOMPARE(testsupport::await(manager.addQuickCommand(commandConfig(QStringLiteral("plain")))), QString());
  QCOMPARE(testsupport::await(manager.copyQuickCommandToCustom(0)), QString());
  // The custom list already has "plain", so the copy goes through the numbered-name rule instead
  // of creating a second command of that name.
  QCOMPARE(manager.currentCustomCommands()->last().name, QStringLiteral("plain(1)"));

  // Takes away the first of the two "cmd_5" entries. The other is left for the clearing below,
  // which must remove it and keep the ordinary "plain" and "plain(1)".
  testsupport::await(manager.removeCustomCommand(0));
  QVERIFY(diag.contains(QStringLiteral("Offline mode: deleting command directly from local")));
  manager.removeAllLocalConfigCommands();
  QCOMPARE(storedNamesIn(manager.configFilePath()), QStringList({"plain", "plain(1)"}));
  testsupport::await(manager.removeQuickCommand(0));
  // Removing the last quick command leaves a file with an empty list, not a missing file.
  QCOMPARE(storedNamesIn(kRoot + QStringLiteral("/MO/quick_commands.json")), QStringList());

  testsupport::await(manager.syncWithServer());
  QVERIFY(diag.contains(QStringLiteral("Skipping server sync in offline mode")));
}

// A caller that reaches the command store before start-up prepared it (benchmarks, tools) must stay inside the
// working directory.
void TestConfigManager::storeBeforeInitStaysUnderTheWorkingDirectory() {
  testsupport::renewServices();  // a store that no init has prepared
  // Fetched after the renewal, so that the calls below reach the new, unprepared store.
  ConfigManager& manager = ConfigManager::instance();
  testsupport::await(manager.setCurrentDeviceModel(QStringLiteral("MB726 Pro")));
  const QString expected = QDir::current().absoluteFilePath(QStringLiteral("korvane_configs/MB726 Pro"));
  // Just the beginning is compared, because the file name after the folder depends on the IMEI.
  // The expectation is absolute, so a path that starts at the file system's root or a home folder
  // does not match.
  QVERIFY2(manager.configFilePath().startsWith(expected), qPrintable(manager.configFilePath()));
  QVERIFY(QFileInfo(expected).isDir());
}

KORVANE_TEST_MAIN(TestConfigManager)
// A store is written only as a text its own reader takes back: a list the reader would refuse never takes the place of
// one it reads (the save says why and the file keeps the list it held), while every list it reads, the empty one and
// texts of any characters included, is written and loads back as it was. Custom and quick lists alike.
void TestConfigManager::storeWritesOnlyWhatItReadsBack_data() {
  QTest::addColumn<QString>("shape");
  QTest::addColumn<bool>("written");
  QTest::newRow("empty") << "empty" << true;
  QTest::newRow("odd characters") << "odd" << true;
  QTest::newRow("one text past the reader's size") << "long" << false;
  QTest::newRow("more values than the reader takes") << "many" << false;
}

// Saves a small list first, then tries to replace it with the row's list, and finally reads the
// files with a second store. Depending on the row, that store must find the new list or the first
// one.
void TestConfigManager::storeWritesOnlyWhatItReadsBack() {
  QFETCH(QString, shape);
  QFETCH(bool, written);
  const QString model = QStringLiteral("MW%1").arg(++m_rows);
  const QString imei = QStringLiteral("W1");
  CommandStore store;
  // The second store below goes through the same order: root, model, IMEI, then the load, which
  // needs to know both the model and the IMEI to find the files.
  QCOMPARE(store.initRoot(), QString());
  store.setModel(model);
  store.restoreImei(imei);
  store.loadModel(model);
  // Custom lists are kept per model and IMEI and need this combined key; quick lists are kept per
  // model alone.
  const QString key = CommandStore::customKey(model, imei);
  *store.customListFor(key) = {commandConfig(QStringLiteral("before"))};
  *store.quickListFor(model) = {commandConfig(QStringLiteral("before"))};
  QCOMPARE(store.saveCustomCommands(model, imei), QString());
  QCOMPARE(store.saveQuickCommands(model), QString());
  const QString customFile = store.customCommandsFilePath(model, imei);
  const QString quickFile = kRoot + QLatin1Char('/') + model + QStringLiteral("/quick_commands.json");
  const QByteArray customBefore = readFile(customFile);
  const QByteArray quickBefore = readFile(quickFile);
  QVERIFY(!quickBefore.isEmpty());

  CommandList list;
  if (shape == QLatin1String("odd")) {
    // Quotes, backslashes and tabs must be escaped in JSON, U+2028 counts as a line end in some
    // readers, and the emoji needs two UTF-16 units.
    CommandConfig odd = commandConfig(QStringLiteral("quote \" back\\slash \t tab \u2028 中文 😀"));
    // The NUL in the middle would cut off the rest wherever the text passed through a
    // zero-terminated string, and the control characters must be escaped to be valid JSON.
    odd.command = QStringLiteral("AT") + QChar(0) + QChar(1) + QStringLiteral("\r\n\x7f#");
    odd.description = QStringLiteral("zero") + QChar(0xFEFF) + QStringLiteral("width </script>");
    list << odd;
  } else if (shape == QLatin1String("long")) {
    CommandConfig big = commandConfig(QStringLiteral("big"));
    // The text alone is one byte beyond the reader's limit, before the quotes, keys and brackets
    // around it are counted.
    big.command = QString(json::kMaxBytes + 1, QLatin1Char('x'));
    list << big;
  } else if (shape == QLatin1String("many")) {
    const CommandConfig one = commandConfig(QStringLiteral("n"));
    // The division rounds down, so one more entry always passes the limit. With a limit of 100 and
    // 7 values per command, 100 / 7 gives 14, and 15 commands hold 105 values.
    const qsizetype count = json::kMaxValues / valuesIn(one.toJson()) + 1;
    list = CommandList(count, one);
  }
  *store.customListFor(key) = list;
  *store.quickListFor(model) = list;
  const QString customResult = store.saveCustomCommands(model, imei);
  const QString quickResult = store.saveQuickCommands(model);

  // A fresh store has nothing in memory, so what it returns comes from the files. The first store
  // still holds the refused list and would hide a wrong file.
  CommandStore reread;
  QCOMPARE(reread.initRoot(), QString());
  reread.setModel(model);
  reread.restoreImei(imei);
  reread.loadModel(model);
  // After a refused save the file must still give the single command "before", not an empty list
  // and not part of the new one.
  const Json expected = command_list::toJson(written ? list : CommandList{commandConfig(QStringLiteral("before"))});
  if (written) {
    QVERIFY2(customResult.isEmpty() && quickResult.isEmpty(), qPrintable(customResult + " | " + quickResult));
  } else {
    QVERIFY2(customResult.contains(QLatin1String("would not read back")), qPrintable(customResult));
    QVERIFY2(quickResult.contains(QLatin1String("would not read back")), qPrintable(quickResult));
    QVERIFY(readFile(customFile) == customBefore);
    QVERIFY(readFile(quickFile) == quickBefore);
  }
  const Json custom = command_list::toJson(*reread.customList(key));
  const Json quick = command_list::toJson(*reread.quickList(model));
  // Cut to 300 characters, because a wrong result in the "long" or "many" row could otherwise fill
  // the log with megabytes.
  const auto shown = [](const Json& value) { return json::dump(value).left(300); };
  QVERIFY2(custom == expected, qPrintable(shown(custom) + QStringLiteral(" read back, not ") + shown(expected)));
  QVERIFY2(quick == expected, qPrintable(shown(quick) + QStringLiteral(" read back, not ") + shown(expected)));
}

#include "test_config_manager.moc"
