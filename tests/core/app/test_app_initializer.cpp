/*
 * Tests the start-up work of AppInitializer on real files: copying a directory tree, replacing
 * CalcConfigBackup from CalcConfig, and dropping settings stored with the wrong type. Before a
 * case runs, init makes an empty directory current and points the preferences at a file in it, so
 * the relative paths used by the cases resolve there. A case then builds its starting state,
 * awaits the initializer and compares files, preferences and captured log lines.
 */
#include <QDir>
#include <QFile>
#include <csignal>
#include <sys/resource.h>

#include "core/app/app_initializer.h"
#include "core/app/preferences.h"
#include "support/await_task.h"
#include "support/harness.h"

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

// Files larger than limit cannot be written while alive (the way a full disk fails a copy).
class FileSizeLimit {
 public:
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
  // process. Only the soft limit is lowered, because an unprivileged process may raise that again
  // up to the hard limit, which the destructor relies on.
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
  void failedCopyKeepsThePreviousBackup();
  void wrongTypedSettingIsRemovedAtLoad();
};

void TestAppInitializer::init() {
  const QString dir = testsupport::workDir() + QStringLiteral("/case");
  // The old directory goes before the preferences are pointed into the new one, so settings saved
  // by an earlier case are not there to be loaded.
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
  // exists() follows links and is false for a dangling one, so isSymLink() is needed to catch a
  // copied link whose target is missing.
  QVERIFY(!QFileInfo::exists(QStringLiteral("dst/link")) && !QFileInfo(QStringLiteral("dst/link")).isSymLink());
}

void TestAppInitializer::failedCopyKeepsThePreviousBackup() {
  writeFile(QStringLiteral("CalcConfig/small.json"), "{}");
  // 65536 bytes against the limit of 4096 set below: the 2-byte small.json fits, this file does
  // not, so the copy of the tree cannot complete.
  writeFile(QStringLiteral("CalcConfig/large.bin"), QByteArray(64 * 1024, 'x'));
  writeFile(QStringLiteral("CalcConfigBackup/previous.json"), "previous");
  testsupport::DiagCapture diag;
  {
    FileSizeLimit limit(4096);
    testsupport::await(AppInitializer::initializeAll());
  }
  QVERIFY(diag.contains(QStringLiteral("API configuration manager initialization failed: ")));
  QVERIFY(!diag.contains(QStringLiteral("Backup CalcConfig directory successfully")));
  QVERIFY(diag.indexOf(QStringLiteral("Image cache manager initialized successfully")) <
          diag.indexOf(QStringLiteral("Application service initialization completed")));
  QCOMPARE(readFile(QStringLiteral("CalcConfigBackup/previous.json")), QByteArray("previous"));
  QVERIFY(QFile::exists(QStringLiteral("CalcConfig/large.bin")));
  // The pattern matches longer names too, so a partial copy left beside the backup under such a
  // name would fail this check.
  QCOMPARE(QDir::current().entryList({QStringLiteral("CalcConfigBackup*")}, QDir::AllEntries),
           QStringList{QStringLiteral("CalcConfigBackup")});

  // Once the copy can be made the backup is replaced as a whole.
  diag.clear();
  testsupport::await(AppInitializer::initializeAll());
  QVERIFY(diag.contains(QStringLiteral("Delete CalcConfig directory successfully")));
  // A merge into the old backup would have left this file behind.
  QVERIFY(!QFile::exists(QStringLiteral("CalcConfigBackup/previous.json")));
  QCOMPARE(readFile(QStringLiteral("CalcConfigBackup/large.bin")).size(), 64 * 1024);
  QVERIFY(!QFile::exists(QStringLiteral("CalcConfig")));
}

void TestAppInitializer::wrongTypedSettingIsRemovedAtLoad() {
  Preferences& prefs = Preferences::instance();
  // Text under a key that is expected to hold an integer; the well-typed api_debug_mode beside it
  // must survive the removal.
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
