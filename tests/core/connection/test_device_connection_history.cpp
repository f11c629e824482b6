/*
 * Tests the provider that keeps the connection history as a JSON file: saving, loading, the limit
 * of ten entries, taking over an earlier file, sharing the file between two providers, and
 * failures. Each test starts with an empty temporary folder, and nearly all call initialize()
 * before saving. What reached the disk is checked by reading the raw bytes or by starting a second
 * provider on the same folder. Console output is captured from before the tested call, because
 * failures show up there as log lines.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/connection/device_connection_history_provider.h"
#include "support/console_capture.h"
#include "support/harness.h"
#include "support/test_files.h"

namespace {
using testsupport::ConsoleCapture;

// The name is derived from the id, so 12 gives M12. The connection type is left at its default,
// which the first save test expects to be written as wired. The 42 ms in the default time show
// whether the fraction is padded to three digits.
DeviceConnectionHistory entry(const QString& id, const QString& port = QStringLiteral("/dev/ttyUSB0"),
                              int baud = 115200, QDateTime time = QDateTime(QDate(2026, 12, 14), QTime(9, 30, 5, 42))) {
  DeviceConnectionHistory e;
  e.deviceId = id;
  e.deviceName = QStringLiteral("M") + id;
  e.portName = port;
  e.baudRate = baud;
  e.lastConnectedTime = time;
  return e;
}

// The marker keeps a file that cannot be opened distinct from an empty one, which gives an empty
// array.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// By default a failed QVERIFY marks the test as failed but returns only from this helper, so the
// caller runs on. The file is closed on return, so a provider created afterwards reads the full
// content.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QStringList ids(const QList<DeviceConnectionHistory>& history) {
  QStringList out;
  for (const auto& e : history) out << e.deviceId;
  return out;
}

// The load rows damage copies of this text by replacing exact pieces of it, such as the COM5 port
// or the 9600 baud rate. If such a piece is reworded here, the replacement finds nothing and the
// row loads an intact list. The second time has six fraction digits on purpose.
const QByteArray kTwoEntries =
    R"([{"deviceId":"12","deviceName":"QS600","portName":"COM3","baudRate":115200,"lastConnectedTime":"2026-12-01T08:00:00.000","connectionType":"wired"},)"
    R"({"deviceId":"27","deviceName":"MB726 Pro","portName":"COM5","baudRate":9600,"lastConnectedTime":"2026-12-02T09:10:11.123456","connectionType":"wired"}])";
// The id differs from both ids above, so the loaded list shows which file was used.
const QByteArray kOneEntry =
    R"([{"deviceId":"40","deviceName":"TX950","portName":"COM7","baudRate":921600,"lastConnectedTime":"2026-12-03T10:00:00.000","connectionType":"wired"}])";
}  // namespace

class TestDeviceConnectionHistory : public QObject {
  Q_OBJECT
 private slots:
  // Runs before every test function and data row. Replacing the pointer deletes the previous
  // folder, and the history file is only named here, not created.
  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_file = QDir(m_dir->path()).filePath("device_connection_history.json");
  }

  void firstSaveWritesOneCompactEntry() {
    DeviceConnectionHistoryProvider provider(m_dir->path());
    provider.initialize();
    // Connected after initialize(), so that only the save is counted.
    QSignalSpy changed(&provider, &DeviceConnectionHistoryProvider::changed);
    provider.saveDeviceConnection(entry("12", "COM3", 115200));
    QCOMPARE(changed.count(), 1);
    // The exact bytes fix the key order, the lack of whitespace and the millisecond form: 42 ms is
    // written as .042.
    QCOMPARE(readFile(m_file),
             QByteArray(R"([{"deviceId":"12","deviceName":"M12","portName":"COM3","baudRate":115200,)"
                        R"("lastConnectedTime":"2026-12-14T09:30:05.042","connectionType":"wired"}])"));
  }

  // The executable's folder is shared by every user of the install (or build tree): the history is the user's.
  void defaultFolderIsTheUsersDataFolder() {
    DeviceConnectionHistoryProvider provider;
    provider.initialize();
    QCOMPARE(QFileInfo(provider.historyFilePath()).absolutePath(),
             QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    provider.saveDeviceConnection(entry("12"));
    QVERIFY(QFile::exists(provider.historyFilePath()));
  }

  // A history left beside the executable is copied over once, when the data folder has none of its own; the
  // earlier file stays for the other users of its folder.
  void takesOverTheFormerFile_data() {
    QTest::addColumn<QByteArray>("former");  // "" : no earlier file
    QTest::addColumn<QByteArray>("own");     // "" : no file in the data folder yet
    QTest::addColumn<QStringList>("loaded");
    QTest::newRow("earlier file only: taken over") << kTwoEntries << QByteArray() << QStringList({"12", "27"});
    QTest::newRow("own file wins") << kTwoEntries << kOneEntry << QStringList({"40"});
    QTest::newRow("no earlier file") << QByteArray() << QByteArray() << QStringList();
  }
  void takesOverTheFormerFile() {
    QFETCH(QByteArray, former);
    QFETCH(QByteArray, own);
    QFETCH(QStringList, loaded);
    QTemporaryDir formerDir;
    const QString formerFile = QDir(formerDir.path()).filePath("device_connection_history.json");
    if (!former.isEmpty()) writeFile(formerFile, former);
    const QString dataFolder = QDir(m_dir->path()).filePath("data");
    const QString ownFile = QDir(dataFolder).filePath("device_connection_history.json");
    // The data folder is created only for the row with its own file; in the other rows the
    // provider has to cope with a folder that does not exist yet.
    if (!own.isEmpty()) {
      QVERIFY(QDir().mkpath(dataFolder));
      writeFile(ownFile, own);
    }

    DeviceConnectionHistoryProvider provider(dataFolder, formerDir.path());
    provider.initialize();

    QCOMPARE(provider.historyFilePath(), ownFile);
    QCOMPARE(ids(provider.history()), loaded);
    // Without either file, initialize() must not create one.
    QCOMPARE(QFile::exists(ownFile), !former.isEmpty() || !own.isEmpty());
    if (!former.isEmpty()) QCOMPARE(readFile(formerFile), former);
    // Saves go to the data folder only; a second start takes nothing over again.
    provider.saveDeviceConnection(entry("50"));
    if (!former.isEmpty()) QCOMPARE(readFile(formerFile), former);
    DeviceConnectionHistoryProvider reread(dataFolder, formerDir.path());
    reread.initialize();
    // The earlier file is still there at the second start, but the data folder now has its own
    // file. The first row therefore gives 12, 27, 50, with neither a repeated entry nor a lost
    // save.
    QCOMPARE(ids(reread.history()), loaded + QStringList{"50"});
  }

  void eleventhModelDropsTheFirstAndResaveKeepsItsPlace() {
    DeviceConnectionHistoryProvider provider(m_dir->path());
    provider.initialize();
    for (int i = 1; i <= 10; ++i) provider.saveDeviceConnection(entry(QString::number(i)));
    provider.saveDeviceConnection(entry("11"));
    // Ten entries are the limit: adding 11 drops 1, the entry at the front.
    QCOMPARE(ids(provider.history()), QStringList({"2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));

    const QDateTime later(QDate(2026, 12, 15), QTime(7, 0));
    // Saving a known id overwrites its fields in place. The list stays at ten, so nothing is
    // dropped and 5 does not move to the end.
    provider.saveDeviceConnection(entry("5", "/dev/ttyACM1", 9600, later));
    QCOMPARE(ids(provider.history()), QStringList({"2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));
    const auto found = provider.findDeviceConnection("5");
    QVERIFY(found);
    QCOMPARE(found->portName, QString("/dev/ttyACM1"));
    QCOMPARE(found->baudRate, 9600);
    QCOMPARE(found->lastConnectedTime, later);

    // What a new start reads back is the same list.
    DeviceConnectionHistoryProvider reread(m_dir->path());
    reread.initialize();
    QCOMPARE(reread.history(), provider.history());
  }

  void findUnknownModel() {
    DeviceConnectionHistoryProvider provider(m_dir->path());
    provider.initialize();
    provider.saveDeviceConnection(entry("12"));
    ConsoleCapture console;
    // The id must match exactly: neither the beginning of 12 nor 12 with a trailing blank finds
    // the entry, and each miss logs one line.
    QVERIFY(!provider.findDeviceConnection("1"));
    QVERIFY(!provider.findDeviceConnection("12 "));
    QCOMPARE(console.linesContaining("Failed to find device connection history: Device not found").size(), 2);
  }

  void load_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expectedIds");
    QTest::addColumn<int>("failureLines");
    QTest::newRow("two entries, three and six fraction digits") << kTwoEntries << QStringList{"12", "27"} << 0;
    QTest::newRow("empty array") << QByteArray("[]") << QStringList() << 0;
    // An empty file is not a failure, but unlike the empty array it gives no changed signal.
    QTest::newRow("empty file") << QByteArray() << QStringList() << 0;
    QTest::newRow("not JSON") << QByteArray("device list") << QStringList() << 1;
    QTest::newRow("not an array") << QByteArray(R"({"deviceId":"12"})") << QStringList() << 1;
    QByteArray missing = kTwoEntries;
    missing.replace(R"("portName":"COM5",)", "");
    // Only the second element is damaged, yet no ids are expected: one bad element rejects the
    // whole list instead of being skipped.
    QTest::newRow("an element without a key") << missing << QStringList() << 1;
    QByteArray mistyped = kTwoEntries;
    mistyped.replace(R"("baudRate":9600)", R"("baudRate":"9600")");
    QTest::newRow("a baud rate as text") << mistyped << QStringList() << 1;
    QByteArray fraction = kTwoEntries;
    fraction.replace(R"("baudRate":9600)", R"("baudRate":9600.5)");
    // The fraction is refused, not rounded to a whole baud rate.
    QTest::newRow("a baud rate with a fraction") << fraction << QStringList() << 1;
    QByteArray badTime = kTwoEntries;
    badTime.replace("2026-12-01T08:00:00.000", "yesterday");
    QTest::newRow("a time that is no time") << badTime << QStringList() << 1;
    QByteArray nullName = kTwoEntries;
    nullName.replace(R"("deviceName":"QS600")", R"("deviceName":null)");
    QTest::newRow("a null name") << nullName << QStringList() << 1;
    // Beyond the JSON reader's limits.
    QTest::newRow("100,000 nested lists") << "[" + testsupport::deepJson(100000) + "]" << QStringList() << 1;
    // The object is wrapped in a list so that the root has the expected type and only the size of
    // the element is at issue.
    QTest::newRow("an entry of 300,000 keys") << "[" + testsupport::wideJson(300000) + "]" << QStringList() << 1;
  }
  void load() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expectedIds);
    QFETCH(int, failureLines);
    writeFile(m_file, content);
    DeviceConnectionHistoryProvider provider(m_dir->path());
    // Connected before initialize(), because loading is what emits the signal.
    QSignalSpy changed(&provider, &DeviceConnectionHistoryProvider::changed);
    ConsoleCapture console;
    provider.initialize();
    QCOMPARE(ids(provider.history()), expectedIds);
    QCOMPARE(console.linesContaining("Failed to load device connection history: ").size(), failureLines);
    // A successful load signals once even when the array is empty; an empty file or a failed load
    // signals nothing.
    QCOMPARE(changed.count(), !content.isEmpty() && failureLines == 0 ? 1 : 0);
    if (expectedIds.size() == 2) {
      // The stored .123456 comes back as 123 ms, since QDateTime holds no finer unit.
      QCOMPARE(provider.history()[1].lastConnectedTime, QDateTime(QDate(2026, 12, 2), QTime(9, 10, 11, 123)));
      QCOMPARE(provider.history()[1].deviceName, QString("MB726 Pro"));
    }
    // A damaged file is not repaired by reading it.
    QCOMPARE(readFile(m_file), content);
  }

  // A FIFO in place of the file: an empty history at once (opening it would wait for a writer for ever); the
  // next save puts the file in its place.
  void fifoGivesAnEmptyHistory() {
    testsupport::makeFifo(m_file);
    DeviceConnectionHistoryProvider provider(m_dir->path());
    ConsoleCapture console;
    {
      // The guard covers just the call that would block if the FIFO were opened.
      testsupport::HangGuard guard;
      provider.initialize();
    }
    QVERIFY(provider.history().isEmpty());
    QCOMPARE(console.linesContaining("Failed to load device connection history: not a regular file: ").size(), 1);
    provider.saveDeviceConnection(entry("12"));
    // isFile() is false for a FIFO, so this shows that the save replaced it and did not write into
    // it.
    QVERIFY(QFileInfo(m_file).isFile());
    DeviceConnectionHistoryProvider reread(m_dir->path());
    reread.initialize();
    QCOMPARE(ids(reread.history()), QStringList({"12"}));
  }

  // Something other than a small lock file at the lock's place is never read: it counts as a lock that stays held,
  // so the entry stays in memory and the file is left as it was.
  void specialLockFileIsNeverRead_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("2 GiB file") << "huge";
  }
  void specialLockFileIsNeverRead() {
    QFETCH(QString, kind);
    // The lock path is the full history file name with .lock appended, so it has to follow any
    // change of that name.
    const QString lockPath = m_file + QStringLiteral(".lock");
    if (kind == QLatin1String("fifo")) {
      testsupport::makeFifo(lockPath);
    } else {
      QFile huge(lockPath);
      QVERIFY(huge.open(QIODevice::WriteOnly));
      // The cast comes before the shift because 2 << 30 is 2,147,483,648, one more than a 32-bit
      // int can hold.
      QVERIFY(huge.resize(qint64(2) << 30));  // sparse: no real disk
    }
    DeviceConnectionHistoryProvider provider(m_dir->path());
    ConsoleCapture console;
    {
      // Saving is guarded as well as loading, since a save needs the lock and could hang on the
      // FIFO or read through the huge file.
      testsupport::HangGuard guard;
      provider.initialize();
      provider.saveDeviceConnection(entry("12"));
    }
    // One line is expected for both calls together, not one for each.
    QCOMPARE(console.linesContaining("Cannot use the history's lock file: ").size(), 1);
    QCOMPARE(console.linesContaining("the history file stays locked").size(), 1);
    QCOMPARE(ids(provider.history()), QStringList({"12"}));
    QVERIFY(!QFile::exists(m_file));
  }

  void saveRightAfterTheStartKeepsEveryLoadedEntry() {
    writeFile(m_file, kTwoEntries);
    DeviceConnectionHistoryProvider provider(m_dir->path());
    // As the window's root does: start the load and save without waiting for anything.
    provider.initialize();
    // The save directly follows initialize(), so the load must be complete when that call returns;
    // otherwise the file could be rewritten with 31 alone and lose 12 and 27.
    provider.saveDeviceConnection(entry("31"));
    QCOMPARE(ids(provider.history()), QStringList({"12", "27", "31"}));
    DeviceConnectionHistoryProvider reread(m_dir->path());
    reread.initialize();
    QCOMPARE(ids(reread.history()), QStringList({"12", "27", "31"}));
  }

  // Two windows of the same user, each with the list it loaded at its start, save in turns: every save keeps what
  // the other saved since, and each window's list follows the file.
  void twoWindowsKeepEachOthersEntries() {
    DeviceConnectionHistoryProvider first(m_dir->path());
    DeviceConnectionHistoryProvider second(m_dir->path());
    first.initialize();
    second.initialize();
    for (int i = 1; i <= 4; ++i) {
      // From the first round on, each provider's list lacks the other's latest entry. Writing out
      // only its own list would erase that entry, so a save has to take in the file's current
      // content first.
      first.saveDeviceConnection(entry(QStringLiteral("A%1").arg(i)));
      second.saveDeviceConnection(entry(QStringLiteral("B%1").arg(i)));
    }
    const QStringList both{"A1", "B1", "A2", "B2", "A3", "B3", "A4", "B4"};
    // Only the second list is checked here: the first provider saved before B4 was written and
    // catches up with its next save.
    QCOMPARE(ids(second.history()), both);
    // A model saved again keeps its place; the other window's entries stay.
    first.saveDeviceConnection(entry("A1", "/dev/ttyACM3", 9600));
    QCOMPARE(ids(first.history()), both);
    DeviceConnectionHistoryProvider reread(m_dir->path());
    reread.initialize();
    QCOMPARE(ids(reread.history()), both);
    // The result can be dereferenced because the comparison above has already found A1 in the
    // list.
    QCOMPARE(reread.findDeviceConnection("A1")->baudRate, 9600);
    // Together they still keep the newest ten.
    for (int i = 5; i <= 6; ++i) second.saveDeviceConnection(entry(QStringLiteral("B%1").arg(i)));
    // The list holds ten after B6, so A5 pushes out A1. A1 was saved again after B4, but the place
    // in the list decides, not the latest save.
    first.saveDeviceConnection(entry("A5"));
    QCOMPARE(ids(first.history()), QStringList({"B1", "A2", "B2", "A3", "B3", "A4", "B4", "B5", "B6", "A5"}));
  }

  void saveBeforeInitializeIsDropped() {
    DeviceConnectionHistoryProvider provider(m_dir->path());
    ConsoleCapture console;
    // Without initialize() the entry goes neither into the list nor to disk; the log line is the
    // only trace.
    provider.saveDeviceConnection(entry("12"));
    QVERIFY(provider.history().isEmpty());
    QVERIFY(!QFile::exists(m_file));
    QCOMPARE(console.linesContaining("History file not initialized").size(), 1);
  }

  void failedWriteKeepsTheChangeInMemory() {
    DeviceConnectionHistoryProvider provider(m_dir->path());
    provider.initialize();
    provider.saveDeviceConnection(entry("12"));
    // Something that cannot be replaced by a file stands in the way.
    QVERIFY(QFile::remove(m_file));
    // A directory with the file's name makes the write fail. The file has to be removed first, or
    // mkdir could not use the name.
    QVERIFY(QDir(m_dir->path()).mkdir("device_connection_history.json"));
    QSignalSpy changed(&provider, &DeviceConnectionHistoryProvider::changed);
    ConsoleCapture console;
    provider.saveDeviceConnection(entry("31"));
    QCOMPARE(console.linesContaining("Failed to save device connection history: ").size(), 1);
    // No signal is sent although the list has grown, so a listener that relies on changed does not
    // learn of an entry that failed to reach the disk.
    QCOMPARE(changed.count(), 0);
    // Entry 12 survives although its file is gone, so an unreadable file must not empty the list
    // in memory.
    QCOMPARE(ids(provider.history()), QStringList({"12", "31"}));
  }

 private:
  // Owns the folder; destroying the QTemporaryDir deletes the folder and its content, so providers
  // must not be used beyond the test that made them.
  std::unique_ptr<QTemporaryDir> m_dir;
  QString m_file;
};

KORVANE_TEST_MAIN(TestDeviceConnectionHistory)
#include "test_device_connection_history.moc"
