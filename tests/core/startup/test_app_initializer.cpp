#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLockFile>
#include <QTimer>
#include <csignal>
#include <sys/resource.h>

#include "core/startup/app_initializer.h"
#include "core/app/preferences.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/test_files.h"

namespace {
void writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(content);
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A folder holding the given files (relative paths), each with its own name as content.
void makeTree(const QString& root, const QStringList& files) {
  for (const QString& file : files) writeFile(root + QLatin1Char('/') + file, file.toUtf8());
}

// The files below root, relative and sorted; a file whose content is not its own name is marked.
QStringList listTree(const QString& root) {
  QStringList out;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString relative = QDir(root).relativeFilePath(it.fileInfo().absoluteFilePath());
    out << (readFile(path) == relative.toUtf8() ? relative : relative + QStringLiteral(" (changed)"));
  }
  out.sort();
  return out;
}

QStringList numbered(const QString& prefix, int count) {
  QStringList out;
  for (int i = 0; i < count; ++i) out << QStringLiteral("%1/%2.json").arg(prefix).arg(i, 3, 10, QLatin1Char('0'));
  out.sort();
  return out;
}

// Files larger than limit cannot be written while alive (the way a full disk fails a copy).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_saved);
    rlimit lowered = m_saved;
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }

 private:
  rlimit m_saved{};
};
}  // namespace

class TestAppInitializer : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void copiesTreesSkippingLinks();
  void fullDiskDoesNotStopTheMove();
  void finishesAMoveThatWasKilled_data();
  void finishesAMoveThatWasKilled();
  void waitsForAnotherInstanceMoving();
  void wrongTypedSettingIsRemovedAtLoad();
  void removesWhatInterruptedSavesLeft();
};

void TestAppInitializer::init() {
  const QString dir = testsupport::workDir() + QStringLiteral("/case");
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  QDir::setCurrent(dir);
  Preferences::instance().setFilePath(dir + QStringLiteral("/prefs.json"));
}

void TestAppInitializer::cleanup() { QDir::setCurrent(testsupport::workDir()); }

void TestAppInitializer::copiesTreesSkippingLinks() {
  writeFile(QStringLiteral("src/a.txt"), "A");
  writeFile(QStringLiteral("src/deep/er/b.txt"), "B");
  QVERIFY(QFile::link(QStringLiteral("/etc/hostname"), QStringLiteral("src/link")));
  writeFile(QStringLiteral("dst/a.txt"), "old");
  QString error;
  QVERIFY2(AppInitializer::copyDirectory(QStringLiteral("src"), QStringLiteral("dst"), &error), qPrintable(error));
  QCOMPARE(readFile(QStringLiteral("dst/a.txt")), QByteArray("A"));
  QCOMPARE(readFile(QStringLiteral("dst/deep/er/b.txt")), QByteArray("B"));
  QVERIFY(!QFileInfo::exists(QStringLiteral("dst/link")) && !QFileInfo(QStringLiteral("dst/link")).isSymLink());
}

void TestAppInitializer::fullDiskDoesNotStopTheMove() {
  // The move renames: nothing is written, so a disk that takes no more data still gets a whole backup.
  writeFile(QStringLiteral("CalcConfig/small.json"), "{}");
  writeFile(QStringLiteral("CalcConfig/large.bin"), QByteArray(64 * 1024, 'x'));
  writeFile(QStringLiteral("CalcConfigBackup/previous.json"), "previous");
  testsupport::DiagCapture diag;
  {
    FileSizeLimit limit(4096);
    testsupport::await(AppInitializer::initializeAll());
  }
  QVERIFY(diag.indexOf(QStringLiteral("Backup CalcConfig directory successfully")) <
          diag.indexOf(QStringLiteral("Delete CalcConfig directory successfully")));
  QVERIFY(diag.indexOf(QStringLiteral("Delete CalcConfig directory successfully")) <
          diag.indexOf(QStringLiteral("Image cache manager initialized successfully")));
  QVERIFY(!QFile::exists(QStringLiteral("CalcConfigBackup/previous.json")));
  QCOMPARE(readFile(QStringLiteral("CalcConfigBackup/large.bin")).size(), 64 * 1024);
  QVERIFY(!QFile::exists(QStringLiteral("CalcConfig")));
  QCOMPARE(QDir::current().entryList({QStringLiteral("CalcConfig*")}, QDir::AllEntries | QDir::Hidden),
           QStringList{QStringLiteral("CalcConfigBackup")});
}

void TestAppInitializer::finishesAMoveThatWasKilled_data() {
  // What a start killed at each step of the move leaves; the next start ends with one whole backup.
  QTest::addColumn<QStringList>("calcConfig");  // files of "./CalcConfig"; empty: no folder
  QTest::addColumn<QStringList>("backup");
  QTest::addColumn<QStringList>("newBackup");
  QTest::addColumn<QStringList>("oldBackup");
  QTest::addColumn<QStringList>("partialCopy");
  QTest::addColumn<bool>("sourceCopied");
  QTest::addColumn<QStringList>("expected");

  const QStringList previous = numbered(QStringLiteral("old"), 20);
  const QStringList latest = numbered(QStringLiteral("new"), 30);
  const QStringList some = latest.mid(0, 12);
  QTest::newRow("killed after the rename") << QStringList() << previous << latest << QStringList() << QStringList()
                                           << false << latest;
  QTest::newRow("killed with the previous backup set aside")
      << QStringList() << QStringList() << latest << previous << QStringList() << false << latest;
  QTest::newRow("killed while the previous backup was deleted")
      << QStringList() << latest << QStringList() << previous.mid(5) << QStringList() << false << latest;
  QTest::newRow("killed during a copy") << latest << previous << QStringList() << QStringList() << some << false
                                        << latest;
  QTest::newRow("killed while the copied folder was deleted")
      << some << latest << QStringList() << QStringList() << QStringList() << true << latest;
  QTest::newRow("killed after a copy finished") << latest << previous << latest << QStringList() << QStringList()
                                                << true << latest;
}

void TestAppInitializer::finishesAMoveThatWasKilled() {
  QFETCH(QStringList, calcConfig);
  QFETCH(QStringList, backup);
  QFETCH(QStringList, newBackup);
  QFETCH(QStringList, oldBackup);
  QFETCH(QStringList, partialCopy);
  QFETCH(bool, sourceCopied);
  QFETCH(QStringList, expected);
  makeTree(QStringLiteral("CalcConfig"), calcConfig);
  makeTree(QStringLiteral("CalcConfigBackup"), backup);
  makeTree(QStringLiteral("CalcConfigBackup.new"), newBackup);
  makeTree(QStringLiteral("CalcConfigBackup.old"), oldBackup);
  makeTree(QStringLiteral("CalcConfigBackup.partial"), partialCopy);
  if (sourceCopied) writeFile(QStringLiteral("CalcConfigBackup.copied"), "");
  testsupport::DiagCapture diag;
  testsupport::await(AppInitializer::initializeAll());
  QVERIFY(!diag.contains(QStringLiteral("initialization failed")));
  QCOMPARE(listTree(QStringLiteral("CalcConfigBackup")), expected);
  QCOMPARE(QDir::current().entryList({QStringLiteral("CalcConfig*")}, QDir::AllEntries | QDir::Hidden),
           QStringList{QStringLiteral("CalcConfigBackup")});
}

void TestAppInitializer::waitsForAnotherInstanceMoving() {
  const QStringList files = numbered(QStringLiteral("records"), 5);
  makeTree(QStringLiteral("CalcConfig"), files);
  auto* other = new QLockFile(QStringLiteral("CalcConfigBackup.lock"));
  QVERIFY(other->tryLock(0));
  bool movedWhileHeld = true;
  QTimer::singleShot(300, this, [&] {
    movedWhileHeld = !QFileInfo::exists(QStringLiteral("CalcConfig"));
    delete other;
  });
  testsupport::await(AppInitializer::initializeAll());
  QVERIFY(!movedWhileHeld);
  QCOMPARE(listTree(QStringLiteral("CalcConfigBackup")), files);
}

void TestAppInitializer::wrongTypedSettingIsRemovedAtLoad() {
  Preferences& prefs = Preferences::instance();
  prefs.setString(QStringLiteral("api_connect_timeout"), QStringLiteral("soon"));
  prefs.setBool(QStringLiteral("api_debug_mode"), true);
  testsupport::DiagCapture diag;
  testsupport::await(AppInitializer::initializeAll());
  QVERIFY(!prefs.contains(QStringLiteral("api_connect_timeout")));
  QCOMPARE(prefs.getBool(QStringLiteral("api_debug_mode")), true);
  QVERIFY(diag.contains(QStringLiteral("ApiConfigurator: Removed corrupted int key: api_connect_timeout")));
  QVERIFY(diag.contains(QStringLiteral("ApiConfigurator: Initialization completed")));
}

KORVANE_TEST_MAIN(TestAppInitializer)
#include "test_app_initializer.moc"

void TestAppInitializer::removesWhatInterruptedSavesLeft() {
  const qint64 gone = testsupport::endedProcessId();
  QVERIFY(gone > 0);
  const QString stale = QStringLiteral(".korvane-save-%1-0123abcd").arg(gone);
  // Left by a killed save in folders the tool writes, the preference file's among them.
  const QStringList leftovers = {QStringLiteral("korvane_configs/QS600/") + stale, QStringLiteral("dataCache/") + stale,
                                 QStringLiteral("configs/") + stale, stale};
  // A folder the tool does not save to, and a file of another name.
  const QStringList kept = {QStringLiteral("CalcConfigBackup/") + stale, QStringLiteral("configs/notes.json.backup")};
  for (const QString& path : leftovers + kept) writeFile(path, "x");
  testsupport::DiagCapture diag;
  testsupport::await(AppInitializer::initializeAll());
  for (const QString& path : leftovers) QVERIFY2(!QFile::exists(path), qPrintable(path));
  for (const QString& path : kept) QVERIFY2(QFile::exists(path), qPrintable(path));
  QVERIFY(diag.contains(QStringLiteral("Removed the temporary file of an interrupted save: ") +
                        QDir::current().filePath(QStringLiteral("dataCache/")) + stale));
}
