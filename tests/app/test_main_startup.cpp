#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <csignal>

#include "core/app/preferences.h"
#include "core/startup/service_owner.h"
#include "support/await_task.h"
#include "support/child_process.h"
#include "support/harness.h"
#include "support/test_files.h"
#include "ui/shell/window_startup.h"

namespace {
// How long a start of the tool may take to reach a step: a bound on a hang, not a speed (a start in a busy suite,
// moving hundreds of files with every write synced, took over 15 s).
constexpr int kStartWaitMs = 60000;
// The real tool started in its own working directory and preference file.
class Run {
 public:
  explicit Run(const QString& dir, const QString& tempDir = QString(), const QString& preferences = QString())
      : m_dir(dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANE_PREFERENCES_FILE"),
               preferences.isEmpty() ? dir + QStringLiteral("/prefs.json") : preferences);
    if (!tempDir.isEmpty()) env.insert(QStringLiteral("TMPDIR"), tempDir);
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(dir);
    testsupport::endWithThisProgram(m_process);
    m_process.start(testsupport::binary(QStringLiteral("korvane")), {});
  }
  ~Run() {
    m_process.kill();
    m_process.waitForFinished();
  }
  QString log() const {
    QFile file(m_dir + QStringLiteral("/log/") + QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(".log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  QString console() { return m_console += QString::fromUtf8(m_process.readAllStandardOutput()); }
  bool running() const { return m_process.state() == QProcess::Running; }
  // How the process ended, with the end of what it wrote to its error output (for a failure's message).
  QString howItEnded() {
    return QStringLiteral("exit code %1, %2; %3")
        .arg(m_process.exitCode())
        .arg(m_process.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed") : QStringLiteral("exited"))
        .arg(QString::fromUtf8(m_process.readAllStandardError().right(2000)));
  }
  qint64 pid() const { return m_process.processId(); }
  // Sends the signal and waits (under the suite's time-out) until the process has ended.
  void signal(int number) {
    ::kill(pid_t(m_process.processId()), number);
    QVERIFY(m_process.waitForFinished(testsupport::kAwaitTimeoutMs));
  }

 private:
  QString m_dir;
  QProcess m_process;
  QString m_console;
};

QString freshDir(const QString& name) {
  const QString dir = testsupport::workDir() + QLatin1Char('/') + name;
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  return dir;
}

void writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(content);
}

const QString kLastLine = QStringLiteral("] Creating language provider instance\n");

// The calculator folder's entries in dir, without the move's lock files: a start killed while it took the lock
// leaves its lock, or the lock file Qt takes while removing a stale one ("….lock.rmlock"), for a later start.
QStringList calculatorEntries(const QString& dir) {
  QStringList entries = QDir(dir).entryList({QStringLiteral("CalcConfig*")}, QDir::AllEntries | QDir::Hidden);
  entries.removeIf([](const QString& name) {
    return name.endsWith(QLatin1String(".lock")) || name.endsWith(QLatin1String(".rmlock"));
  });
  return entries;
}

// The files below root, relative and sorted, each marked with its content.
QStringList listTree(const QString& root) {
  QStringList out;
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    file.open(QIODevice::ReadOnly);
    out << QDir(root).relativeFilePath(file.fileName()) + QLatin1Char('=') + QString::fromUtf8(file.readAll());
  }
  out.sort();
  return out;
}

// The window-host sockets of the given process in folder.
QStringList socketsOf(const QString& folder, qint64 pid) {
  return QDir(folder).entryList({QStringLiteral("korvane-%1-*").arg(pid)}, QDir::System);
}
}  // namespace

class TestMainStartup : public QObject {
  Q_OBJECT
 private slots:
  void logsTheStartUpInOrder();
  void resetsServerSettingsAndMovesCalculatorFolderAside();
  void commandFolderThatCannotBeMadeShowsAnError();
  void startsKilledDuringTheMoveKeepTheCalculatorFolderWhole();
  void lockWithoutAHolderIsTakenOver();
  void oneMainWindowPerFolderAndPreferenceFile();
  void killedHostsLeaveNoSocketBehind();
  void specialFilesNeverStopTheStart_data();
  void specialFilesNeverStopTheStart();
};

void TestMainStartup::logsTheStartUpInOrder() {
  const QString dir = freshDir(QStringLiteral("plain"));
  {
    Run run(dir);
    QTRY_VERIFY_WITH_TIMEOUT(run.log().contains(kLastLine), kStartWaitMs);
    const QString log = run.log();
    // The services are made before the log opens (after the window's lock): their lines come first.
    QStringList expected;
    for (const ServiceEntry& service : ServiceOwner::coreServices() + WindowStartup::services()) {
      expected << QStringLiteral("] Services: created ") + QLatin1String(service.name) + QLatin1Char('\n');
    }
    expected << QStringLiteral("] Starting application service initialization...\n")
             << QStringLiteral("] CalcConfig directory not found\n")
             << QStringLiteral("] Image cache manager initialized successfully\n")
             << QStringLiteral("] Application service initialization completed\n") << kLastLine;
    QVERIFY2(log.section(QLatin1Char('\n'), 0, 0).endsWith(QStringLiteral("] Services: created Logger")),
             qPrintable(log.left(200)));
    qsizetype at = 0;
    for (const QString& line : expected) {
      const qsizetype next = log.indexOf(line, at);
      QVERIFY2(next >= at, qPrintable(line));
      at = next;
    }
    QVERIFY(!log.contains(QStringLiteral("Window arguments: ")));
    QTRY_VERIFY(
        run.console().contains(QStringLiteral("Window arguments: WindowArguments(businessId: main, data: {})")));
    QVERIFY(QFileInfo(dir + QStringLiteral("/imageCache")).isDir());
    QVERIFY(QFileInfo(dir + QStringLiteral("/korvane_configs")).isDir());
  }
  Run second(dir);  // the same day: appended to the same file
  QTRY_VERIFY_WITH_TIMEOUT(second.log().count(kLastLine) == 2, kStartWaitMs);
  QCOMPARE(QDir(dir + QStringLiteral("/log")).entryList(QDir::Files).size(), 1);
}

void TestMainStartup::resetsServerSettingsAndMovesCalculatorFolderAside() {
  const QString dir = freshDir(QStringLiteral("reset"));
  writeFile(dir + QStringLiteral("/resetapi.txt"), "");
  writeFile(dir + QStringLiteral("/CalcConfig/formulas/a.json"), "{}");
  writeFile(dir + QStringLiteral("/CalcConfigBackup/stale.json"), "{}");
  writeFile(dir + QStringLiteral("/prefs.json"),
            R"({"api_base_url":"http://elsewhere","api_debug_mode":true,"api_connect_timeout":"x"})");
  {
    Run run(dir);
    QTRY_VERIFY_WITH_TIMEOUT(run.log().contains(kLastLine), kStartWaitMs);
    const QString log = run.log();
    QVERIFY(
        log.contains(QStringLiteral("resetapi.txt detected, API configuration reset triggered and flag file deleted")));
    QVERIFY(log.contains(QStringLiteral("Backup CalcConfig directory successfully")));
    QVERIFY(log.contains(QStringLiteral("Delete CalcConfig directory successfully")));
  }
  QVERIFY(!QFile::exists(dir + QStringLiteral("/resetapi.txt")));
  QVERIFY(!QFile::exists(dir + QStringLiteral("/CalcConfig")));
  QVERIFY(QFile::exists(dir + QStringLiteral("/CalcConfigBackup/formulas/a.json")));
  QVERIFY(!QFile::exists(dir + QStringLiteral("/CalcConfigBackup/stale.json")));

  Preferences& prefs = Preferences::instance();
  prefs.setFilePath(dir + QStringLiteral("/prefs.json"));
  QCOMPARE(prefs.getString(QStringLiteral("api_base_url")), QStringLiteral(KORVANE_DEFAULT_BASE_URL));
  QCOMPARE(prefs.getString(QStringLiteral("api_prefix")), QStringLiteral("/client"));
  QCOMPARE(prefs.getInt(QStringLiteral("api_connect_timeout")), 15000);
  QCOMPARE(prefs.getInt(QStringLiteral("api_receive_timeout")), 15000);
  QCOMPARE(prefs.getBool(QStringLiteral("api_enable_logging")), true);
  QCOMPARE(prefs.getBool(QStringLiteral("api_offline_mode")), false);
  QCOMPARE(prefs.getBool(QStringLiteral("api_debug_mode")), true);  // written only by updateDebugMode
  testsupport::renewServices();                                     // the test's own preference file again
}

void TestMainStartup::commandFolderThatCannotBeMadeShowsAnError() {
  const QString dir = freshDir(QStringLiteral("blocked"));
  writeFile(dir + QStringLiteral("/korvane_configs"), "a file where the folder belongs");
  Run run(dir);
  QTRY_VERIFY_WITH_TIMEOUT(run.log().contains(QStringLiteral("] Start-up failed: Cannot create the command folder ")),
                           kStartWaitMs);
  QVERIFY(!run.log().contains(kLastLine));
  QVERIFY2(run.running(), qPrintable(run.howItEnded()));  // the error dialog is open, waiting for the user
}

void TestMainStartup::startsKilledDuringTheMoveKeepTheCalculatorFolderWhole() {
  // A start killed at a different point each round (before the settings, at the move, or after it), then the
  // next start: every round the backup holds exactly the calculator folder of that round, nothing half-moved.
  const QString dir = freshDir(QStringLiteral("killed-starts"));
  for (int i = 0; i < 150; ++i) writeFile(dir + QStringLiteral("/CalcConfigBackup/old/%1.json").arg(i), "old");
  for (int round = 0; round < 4; ++round) {
    const QByteArray content = "round " + QByteArray::number(round);
    for (int i = 0; i < 201; ++i) writeFile(dir + QStringLiteral("/CalcConfig/records/%1.json").arg(i), content);
    const QStringList expected = listTree(dir + QStringLiteral("/CalcConfig"));
    {
      Run killed(dir);
      const QString killAt = round % 2 == 0 ? QStringLiteral("API configuration manager initialized successfully")
                                            : QStringLiteral("Window arguments: ");
      QTRY_VERIFY_WITH_TIMEOUT(killed.console().contains(killAt), kStartWaitMs);
      killed.signal(SIGKILL);
      Run next(dir);
      QTRY_VERIFY_WITH_TIMEOUT(next.console().contains(QStringLiteral("Creating language provider instance")),
                               kStartWaitMs);
    }
    QCOMPARE(listTree(dir + QStringLiteral("/CalcConfigBackup")), expected);
    // Nothing half-moved. A start killed while it took the lock may leave its lock file behind, which the next
    // start takes over.
    QCOMPARE(calculatorEntries(dir), QStringList{QStringLiteral("CalcConfigBackup")});
  }
  Run next(dir);
  QTRY_VERIFY_WITH_TIMEOUT(next.console().contains(QStringLiteral("Creating language provider instance")),
                           kStartWaitMs);
  QCOMPARE(calculatorEntries(dir), QStringList{QStringLiteral("CalcConfigBackup")});
  QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/CalcConfigBackup.lock")));
}

// A start killed between creating the lock and writing its name into it leaves a lock that names no holder: the
// next start takes it over (instead of waiting for a holder that will never come) and moves the calculator folder.
void TestMainStartup::lockWithoutAHolderIsTakenOver() {
  const QString dir = freshDir(QStringLiteral("empty-lock"));
  writeFile(dir + QStringLiteral("/CalcConfig/records/a.json"), "a");
  writeFile(dir + QStringLiteral("/CalcConfigBackup.lock"), QByteArray());
  {
    QFile lock(dir + QStringLiteral("/CalcConfigBackup.lock"));
    QVERIFY(lock.open(QIODevice::ReadWrite));
    QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
  }
  Run run(dir);
  QTRY_VERIFY_WITH_TIMEOUT(run.log().contains(QStringLiteral("Delete CalcConfig directory successfully")),
                           kStartWaitMs);
  QVERIFY(run.log().contains(QStringLiteral("Removed a lock that names no holder: ")));
  QCOMPARE(listTree(dir + QStringLiteral("/CalcConfigBackup")), QStringList{QStringLiteral("records/a.json=a")});
  QCOMPARE(QDir(dir).entryList({QStringLiteral("CalcConfig*")}, QDir::AllEntries | QDir::Hidden),
           QStringList{QStringLiteral("CalcConfigBackup")});
}

void TestMainStartup::oneMainWindowPerFolderAndPreferenceFile() {
  const QString dir = freshDir(QStringLiteral("first-window"));
  const QString other = freshDir(QStringLiteral("other-folder"));
  Run first(dir);
  QTRY_VERIFY_WITH_TIMEOUT(first.log().contains(kLastLine), kStartWaitMs);
  {
    // The same working folder with preferences of its own, and a folder of its own with the same preferences.
    Run sameFolder(dir, QString(), other + QStringLiteral("/prefs.json"));
    Run samePreferences(other, QString(), dir + QStringLiteral("/prefs.json"));
    const QString refused = QStringLiteral("Start-up failed: Korvane is already running on the %1 (process %2).");
    QTRY_VERIFY_WITH_TIMEOUT(
        sameFolder.console().contains(refused.arg(QStringLiteral("working folder ") + dir).arg(first.pid())),
        kStartWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        samePreferences.console().contains(
            refused.arg(QStringLiteral("preference file ") + dir + QStringLiteral("/prefs.json")).arg(first.pid())),
        15000);
    // Their dialogs wait for the user; neither wrote anything (no log, no lock, no store).
    QVERIFY(sameFolder.running() && samePreferences.running());
    QCOMPARE(QDir(other).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QCOMPARE(first.log().count(kLastLine), 1);
  }
  QVERIFY(first.running());
  first.signal(SIGKILL);  // its lock files stay behind
  QVERIFY(QFile::exists(dir + QStringLiteral("/korvane.lock")));
  Run next(dir);
  QTRY_VERIFY_WITH_TIMEOUT(next.log().count(kLastLine) == 2, kStartWaitMs);
}

void TestMainStartup::killedHostsLeaveNoSocketBehind() {
  const QString dir = freshDir(QStringLiteral("sockets"));
  const QString temp = dir + QStringLiteral("/tmp");
  QDir().mkpath(temp);
  qint64 killedPid = 0;
  {
    Run run(dir, temp);
    QTRY_VERIFY_WITH_TIMEOUT(run.log().contains(kLastLine), kStartWaitMs);
    killedPid = run.pid();
    QCOMPARE(socketsOf(temp, killedPid).size(), 1);
    run.signal(SIGKILL);  // nothing runs in the process: its socket stays
    QCOMPARE(socketsOf(temp, killedPid).size(), 1);
  }
  {
    Run run(dir, temp);
    QTRY_VERIFY_WITH_TIMEOUT(socketsOf(temp, run.pid()).size() == 1, kStartWaitMs);
    QVERIFY(socketsOf(temp, killedPid).isEmpty());  // a dead process's socket is removed at start
    const qint64 pid = run.pid();
    run.signal(SIGTERM);
    QVERIFY(socketsOf(temp, pid).isEmpty());  // and the host's own when it is ended
  }
}

// A FIFO where the start opens a file (the day's log, a lock) would keep the window from ever starting, a huge
// lock would hold it while read whole (half a minute for 2 GiB), and a link would take the log's lines, or its
// clean-up, elsewhere: the start goes on without that file (a main window's lock file is kept aside and a fresh
// lock taken), says why, and leaves what lies outside as it was.
void TestMainStartup::specialFilesNeverStopTheStart_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("kind");  // "fifo", "huge" (2 GiB, sparse), "link" (to outside/<name>)
  QTest::addColumn<QString>("line");  // what the console says of it
  const QString todaysLog = QStringLiteral("log/") + QDate::currentDate().toString(Qt::ISODate) + ".log";
  QTest::newRow("today's log") << todaysLog << "fifo"
                               << "Failed to write log to file: not a regular file: ";
  QTest::newRow("working folder's lock") << "korvane.lock"
                                         << "fifo"
                                         << "/korvane.lock.bad (not a regular file: ";
  QTest::newRow("preference file's lock") << "prefs.json.lock"
                                          << "fifo"
                                          << "/prefs.json.lock.bad (not a regular file: ";
  QTest::newRow("calculator folder's lock") << "CalcConfigBackup.lock"
                                            << "fifo"
                                            << "Cannot use the lock file (not a regular file: ./CalcConfigBackup.lock)";
  QTest::newRow("working folder's lock of 2 GiB") << "korvane.lock"
                                                  << "huge"
                                                  << "/korvane.lock.bad (larger than 65536 bytes (2147483648 bytes): ";
  QTest::newRow("preference file's lock of 2 GiB")
      << "prefs.json.lock"
      << "huge"
      << "/prefs.json.lock.bad (larger than 65536 bytes (2147483648 bytes): ";
  QTest::newRow("calculator folder's lock of 2 GiB")
      << "CalcConfigBackup.lock"
      << "huge"
      << "Cannot use the lock file (larger than 65536 bytes (2147483648 bytes): ./CalcConfigBackup.lock)";
  QTest::newRow("today's log a link to a file outside") << todaysLog << "link"
                                                        << "Failed to write log to file: a link, not a file: ";
  QTest::newRow("the log folder a link to a folder outside")
      << "log"
      << "link"
      << "Log system initialization failed: a link, not a folder: ";
}

void TestMainStartup::specialFilesNeverStopTheStart() {
  QFETCH(QString, path);
  QFETCH(QString, kind);
  QFETCH(QString, line);
  const QString dir = freshDir(QStringLiteral("special"));
  const QString outside = freshDir(QStringLiteral("special-outside"));
  const QString target = dir + QLatin1Char('/') + path;
  if (kind == QLatin1String("fifo")) {
    testsupport::makeFifo(target);
  } else if (kind == QLatin1String("huge")) {
    writeFile(target, QByteArray());
    QVERIFY(QFile(target).resize(qint64(2) * 1024 * 1024 * 1024));  // sparse: no disk room needed
  } else {
    // Outside: a file the log would append to, and a log old enough to be cleaned away.
    writeFile(outside + QStringLiteral("/notes.txt"), "mine");
    writeFile(outside + QStringLiteral("/2020-01-01.log"), "old");
    QDir().mkpath(QFileInfo(target).path());
    QVERIFY(QFile::link(path == QLatin1String("log") ? outside : outside + QStringLiteral("/notes.txt"), target));
  }
  const QStringList outsideBefore = listTree(outside);
  Run run(dir);
  QTRY_VERIFY_WITH_TIMEOUT(run.console().contains(kLastLine), kStartWaitMs);
  QVERIFY2(run.console().contains(line), qPrintable(run.console()));
  QCOMPARE(listTree(outside), outsideBefore);
}

KORVANE_TEST_MAIN(TestMainStartup)
#include "test_main_startup.moc"
