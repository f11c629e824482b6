/*
 * Checks what CommandProvider::init() makes of the last device id in the preferences and of that
 * device's command file. Each data row seeds both, and the test body then compares the signal
 * count, the two lists, the diagnostic line and the folder's content with the row. The test's own
 * init() clears the folder and the id before each row, so a row starts with just what the body
 * puts there.
 */
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "core/app/preferences.h"
#include "core/debug/command_provider.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/test_files.h"

namespace {
const QString kLastDeviceId = QStringLiteral("lastDeviceId");
// Compared byte for byte with the created file, so key order and the lack of spaces count as much
// as the two commands.
const QByteArray kDefaultFile = R"({"deviceId":"dev1","customCommands":[{"name":"查询设备状态","command":"#Status"},)"
                                R"({"name":"重启设备","command":"#Reboot"}],"quickCommands":[]})";

// Marks a row in the "file" column whose path gets a FIFO; the text itself is not written to a
// file.
const char* const kFifo = "<a FIFO>";

QString documents() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

QString configFile(const QString& id) {
  return documents() + QStringLiteral("/config_") + id + QStringLiteral(".json");
}

// A file's bytes; null when it does not exist.
QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every command file in the documents folder, by name, with its content.
QMap<QString, QByteArray> commandFiles() {
  // QDir::Files without QDir::System leaves FIFOs out, so contentOf() does not open one, which
  // would wait for a writer.
  QMap<QString, QByteArray> files;
  for (const QFileInfo& info : QDir(documents()).entryInfoList({QStringLiteral("config_*.json")}, QDir::Files)) {
    files.insert(info.fileName(), contentOf(info.filePath()));
  }
  return files;
}
}  // namespace

class TestCommandProvider : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void startLoadsTheLastDevice_data();
  void startLoadsTheLastDevice();
};

void TestCommandProvider::init() {
  QDir(documents()).removeRecursively();
  Preferences::instance().remove(kLastDeviceId);
}

void TestCommandProvider::startLoadsTheLastDevice_data() {
  QTest::addColumn<QVariant>("lastDeviceId");  // invalid: never set
  QTest::addColumn<QByteArray>("file");        // null: no file for that id
  QTest::addColumn<int>("notified");
  QTest::addColumn<int>("custom");
  QTest::addColumn<int>("quick");
  QTest::addColumn<QByteArray>("fileAfter");  // null: the file as it was (or still none)
  QTest::addColumn<QString>("diagLine");      // "" when none is expected

  QTest::newRow("no lastDeviceId: nothing at all") << QVariant() << QByteArray() << 0 << 0 << 0 << QByteArray() << "";
  QTest::newRow("empty lastDeviceId: nothing at all")
      << QVariant(QString()) << QByteArray() << 0 << 0 << 0 << QByteArray() << "";
  QTest::newRow("no file: created with the two built-in commands")
      << QVariant("dev1") << QByteArray() << 1 << 2 << 0 << kDefaultFile << "";
  QTest::newRow("no quickCommands: empty quick list, file unchanged")
      << QVariant("dev1") << QByteArray(R"({"deviceId":"dev1","customCommands":[{"name":"a","command":"b"}]})") << 1
      << 1 << 0 << QByteArray() << "";
  // A null list counts as empty, and an empty object still counts as an entry: custom 0, quick 2.
  QTest::newRow("both lists")
      << QVariant("dev1")
      << QByteArray(R"({"deviceId":"dev1","customCommands":null,"quickCommands":[{"name":"q","command":"Q"},{}]})") << 1
      << 0 << 2 << QByteArray() << "";
  QTest::newRow("not JSON: defaults in memory only")
      << QVariant("dev1") << QByteArray("{broken") << 1 << 2 << 0 << QByteArray() << "Error loading configuration: ";
  // One wrong value drops the whole file: the quick list ends empty instead of holding "q", and
  // the two built-in custom commands are used.
  QTest::newRow("a value that is not a text: defaults in memory only")
      << QVariant("dev1") << QByteArray(R"({"quickCommands":[{"name":"q","command":7}]})") << 1 << 2 << 0
      << QByteArray() << "Error loading configuration: ";
  QTest::newRow("a FIFO in place of the file: defaults in memory only")
      << QVariant("dev1") << QByteArray(kFifo) << 1 << 2 << 0 << QByteArray()
      << "Error loading configuration: not a regular file: ";
}

void TestCommandProvider::startLoadsTheLastDevice() {
  QFETCH(QVariant, lastDeviceId);
  QFETCH(QByteArray, file);
  QFETCH(int, notified);
  QFETCH(int, custom);
  QFETCH(int, quick);
  QFETCH(QByteArray, fileAfter);
  QFETCH(QString, diagLine);

  Preferences& prefs = Preferences::instance();
  // An invalid variant leaves the key unset, while a valid empty string is stored, so the first
  // two rows differ here.
  if (lastDeviceId.isValid()) prefs.setString(kLastDeviceId, lastDeviceId.toString());
  if (file == kFifo) {
    testsupport::makeFifo(configFile(lastDeviceId.toString()));
  } else if (!file.isNull()) {
    QVERIFY(QDir().mkpath(documents()));
    QFile out(configFile(lastDeviceId.toString()));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
  }
  // Both snapshots come after the seeding and before init(), so a later difference is the
  // provider's doing.
  const QMap<QString, QByteArray> before = commandFiles();
  const QByteArray prefsBefore = contentOf(prefs.filePath());

  CommandProvider provider(Preferences::instance());
  // The spy must be connected before init(), or a signal sent during loading would be missed.
  QSignalSpy changed(&provider, &CommandProvider::changed);
  testsupport::DiagCapture diag;
  {
    testsupport::HangGuard guard;
    testsupport::await(provider.init());
  }

  QCOMPARE(changed.count(), notified);
  QCOMPARE(int(provider.customCommands().size()), custom);
  QCOMPARE(int(provider.quickCommands().size()), quick);
  if (!diagLine.isEmpty()) QVERIFY(diag.contains(diagLine));
  // The whole folder is compared, so a stray extra file fails too. For "no file", the empty map
  // gains config_dev1.json with the default content; for "{broken", the map stays as it was.
  QMap<QString, QByteArray> expected = before;
  if (!fileAfter.isNull()) expected.insert(QFileInfo(configFile(lastDeviceId.toString())).fileName(), fileAfter);
  QCOMPARE(commandFiles(), expected);
  if (notified == 0) {
    // Neither the id nor anything else was written back.
    QCOMPARE(contentOf(prefs.filePath()), prefsBefore);
    QVERIFY(!provider.deviceId());
  } else {
    QCOMPARE(prefs.getString(kLastDeviceId), std::optional<QString>(lastDeviceId.toString()));
  }
}

KORVANE_TEST_MAIN(TestCommandProvider)
#include "test_command_provider.moc"
