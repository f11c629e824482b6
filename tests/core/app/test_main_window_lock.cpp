#include <sys/resource.h>
#include <unistd.h>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include "core/app/main_window_lock.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/child_process.h"
#include "support/harness.h"
#include "support/test_files.h"

using testsupport::identityOf;
using testsupport::writeFile;

// One main window per working folder and per preference file, whatever stands where a lock file goes.
class TestMainWindowLock : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup() { QDir::setCurrent(testsupport::workDir()); }
  void unusableLockFileIsKeptAsideAndTheLockHeld_data();
  void unusableLockFileIsKeptAsideAndTheLockHeld();
  void lockThatCannotBeTakenStopsTheStart_data();
  void lockThatCannotBeTakenStopsTheStart();
  void startWhileAnotherSetsTheLockAside_data();
  void startWhileAnotherSetsTheLockAside();
  void startsAtOnceOverAnUnusableLock_data();
  void startsAtOnceOverAnUnusableLock();
  void takeTheLockAsAChild();

 private:
  QString m_dir;
};

void TestMainWindowLock::init() {
  m_dir = testsupport::workDir() + QStringLiteral("/case");
  QDir(m_dir).removeRecursively();
  QVERIFY(QDir().mkpath(m_dir + QStringLiteral("/work")));
  QVERIFY(QDir().mkpath(m_dir + QStringLiteral("/prefs")));
  QDir::setCurrent(m_dir);
}

void TestMainWindowLock::unusableLockFileIsKeptAsideAndTheLockHeld_data() {
  QTest::addColumn<QString>("lock");     // relative to the case folder
  QTest::addColumn<QString>("kind");     // what stands there
  QTest::addColumn<bool>("earlierBad");  // a "<lock>.bad" kept by an earlier start is there already
  for (const char* lock : {"work/korvane.lock", "prefs/prefs.json.lock"}) {
    const QByteArray name = QFileInfo(QString::fromLatin1(lock)).fileName().toLatin1();
    QTest::addRow("%s: 2 GiB, sparse", name.constData()) << lock << "huge" << false;
    QTest::addRow("%s: a folder", name.constData()) << lock << "folder" << false;
    QTest::addRow("%s: a FIFO", name.constData()) << lock << "fifo" << false;
    QTest::addRow("%s: no holder named", name.constData()) << lock << "garbage" << false;
    // Left by a start killed right after creating it: nobody writes a name into it any more.
    QTest::addRow("%s: empty, just made", name.constData()) << lock << "empty" << false;
    QTest::addRow("%s: a link to a file elsewhere", name.constData()) << lock << "link" << false;
    QTest::addRow("%s: a link that leads nowhere", name.constData()) << lock << "dangling" << false;
    QTest::addRow("%s: a FIFO beside an earlier kept one", name.constData()) << lock << "fifo" << true;
    // A lock left by a process that has ended is taken over, which QLockFile does under "<lock>.rmlock": a FIFO
    // there would hold the start for good.
    QTest::addRow("%s: the take-over's lock a FIFO", name.constData()) << lock << "rmlock" << false;
  }
}

void TestMainWindowLock::unusableLockFileIsKeptAsideAndTheLockHeld() {
  QFETCH(QString, lock);
  QFETCH(QString, kind);
  QFETCH(bool, earlierBad);
  const QString outside = m_dir + QStringLiteral("/outside.txt");
  writeFile(outside, "mine");
  QString unusable = lock;  // what the start must keep aside
  if (kind == QLatin1String("huge")) {
    writeFile(lock, QByteArray());
    QVERIFY(QFile(lock).resize(qint64(2) * 1024 * 1024 * 1024));
  } else if (kind == QLatin1String("folder")) {
    writeFile(lock + QStringLiteral("/inside.txt"), "inside");
  } else if (kind == QLatin1String("fifo")) {
    testsupport::makeFifo(lock);
  } else if (kind == QLatin1String("garbage")) {
    writeFile(lock, QByteArray("\x7f\x01 not a holder\n", 16));
    QFile file(lock);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-5), QFileDevice::FileModificationTime));
  } else if (kind == QLatin1String("empty")) {
    writeFile(lock, QByteArray());
  } else if (kind == QLatin1String("link")) {
    QVERIFY(QFile::link(outside, lock));
  } else if (kind == QLatin1String("dangling")) {
    QVERIFY(QFile::link(m_dir + QStringLiteral("/nowhere/lock"), lock));
  } else {
    // An ended process's lock: "<pid>\n<application>\n<host>\n", as QLockFile writes it.
    writeFile(lock, QByteArray::number(testsupport::endedProcessId()) + "\nkorvane\n" +
                        QSysInfo::machineHostName().toUtf8() + "\n");
    unusable = lock + QStringLiteral(".rmlock");
    testsupport::makeFifo(unusable);
  }
  const QString earlier = unusable + QStringLiteral(".bad");
  if (earlierBad) writeFile(earlier, "kept by an earlier start");
  const QString kept = earlierBad ? earlier + QStringLiteral(".1") : earlier;
  const QString before = identityOf(unusable);
  const QString work = m_dir + QStringLiteral("/work");
  const QString prefs = m_dir + QStringLiteral("/prefs/prefs.json");

  MainWindowLock first;
  {
    testsupport::HangGuard guard;
    QCOMPARE(first.acquire(work, prefs), QString());
  }
  // A second main window on the same folder, or with the same preferences, is refused.
  MainWindowLock sameFolder;
  const QString refused = sameFolder.acquire(work, m_dir + QStringLiteral("/other-prefs.json"));
  QVERIFY2(refused.startsWith(QStringLiteral("Korvane is already running on the working folder ") + work),
           qPrintable(refused));
  MainWindowLock samePreferences;
  const QString other = m_dir + QStringLiteral("/other-work");
  QVERIFY(QDir().mkpath(other));
  const QString refusedToo = samePreferences.acquire(other, prefs);
  QVERIFY2(refusedToo.startsWith(QStringLiteral("Korvane is already running on the preference file ") + prefs),
           qPrintable(refusedToo));
  // Kept aside whole under a free name, the lock file itself now a lock of this process.
  QCOMPARE(identityOf(kept), before);
  if (earlierBad) QCOMPARE(testsupport::readFile(earlier), QByteArray("kept by an earlier start"));
  QCOMPARE(testsupport::readFile(outside), QByteArray("mine"));
  QVERIFY2(QFileInfo(lock).isFile() && !QFileInfo(lock).isSymLink(), qPrintable(identityOf(lock)));
  QVERIFY2(testsupport::readFile(lock).startsWith(QByteArray::number(qint64(::getpid())) + '\n'),
           testsupport::readFile(lock).constData());
}

void TestMainWindowLock::lockThatCannotBeTakenStopsTheStart_data() {
  QTest::addColumn<QString>("blocked");  // what keeps the lock from being taken
  QTest::addColumn<QString>("refusal");  // the start of the refusal, after "Korvane cannot lock "
  // Its name and every free name beside it taken by folders the lock cannot replace.
  QTest::newRow("every name beside the lock taken")
      << "names"
      << "the working folder %1/work (not a regular file: %1/work/korvane.lock; no free name left beside ";
  // The lock cannot even be created (not "held by another window"): a file where a folder must be.
  QTest::newRow("the working folder a file")
      << "work"
      << "the working folder %1/work (cannot create %1/work/korvane.lock: Not a directory)";
  QTest::newRow("the preference file's folder a file")
      << "prefs"
      << "the preference file %1/prefs/prefs.json (cannot create %1/prefs/prefs.json.lock: Not a directory)";
  // No file can take a byte: the lock is made but its holder cannot be written (as on a full disk).
  QTest::newRow("no room for the lock's content")
      << "full"
      << "the working folder %1/work (cannot create %1/work/korvane.lock: File too large)";
}

// A lock that cannot be taken stops the start with the reason, instead of a start without it.
void TestMainWindowLock::lockThatCannotBeTakenStopsTheStart() {
  QFETCH(QString, blocked);
  QFETCH(QString, refusal);
  const QString work = m_dir + QStringLiteral("/work");
  const QString lock = work + QStringLiteral("/korvane.lock");
  const QString prefs = m_dir + QStringLiteral("/prefs/prefs.json");
  if (blocked == QLatin1String("names")) {
    QVERIFY(QDir().mkpath(lock));
    QVERIFY(QDir().mkpath(lock + QStringLiteral(".bad")));
    for (int i = 1; i < 1000; ++i) QVERIFY(QDir().mkpath(lock + QStringLiteral(".bad.%1").arg(i)));
  } else if (blocked != QLatin1String("full")) {
    const QString folder = blocked == QLatin1String("work") ? work : QFileInfo(prefs).path();
    QVERIFY(QDir(folder).removeRecursively());
    writeFile(folder, "a file, not a folder");
  }
  MainWindowLock window;
  QString said;
  {
    std::optional<std::pair<rlimit, sighandler_t>> saved;
    if (blocked == QLatin1String("full")) {
      QDir().mkpath(work);
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      saved.emplace(limit, std::signal(SIGXFSZ, SIG_IGN));
      limit.rlim_cur = 0;
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    said = window.acquire(work, prefs);
    if (saved) {
      setrlimit(RLIMIT_FSIZE, &saved->first);
      std::signal(SIGXFSZ, saved->second);
    }
  }
  QVERIFY2(said.startsWith(QStringLiteral("Korvane cannot lock ") + refusal.arg(m_dir)), qPrintable(said));
  QVERIFY2(said.endsWith(QStringLiteral("It does not start without that lock, which keeps a second main window "
                                        "from saving over this one's files.")),
           qPrintable(said));
  if (blocked == QLatin1String("names")) QVERIFY(QFileInfo(lock).isDir());
  // Nothing more taken, and what was taken is given back.
  if (blocked != QLatin1String("work")) QVERIFY(!QFile::exists(lock) || QFileInfo(lock).isDir());
  QVERIFY(!QFile::exists(prefs + QStringLiteral(".lock")));
}

void TestMainWindowLock::startWhileAnotherSetsTheLockAside_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::newRow("empty") << QByteArray();
  QTest::newRow("names no holder") << QByteArray("\x7f\x01 not a holder\n", 16);
}

// A second start that runs whole while the first has judged the unusable lock but not yet moved it (here inside
// the first's reading of the clock): one of them holds the folder, the other is told it is taken, and only the
// unusable file is kept aside, never the other's fresh lock.
void TestMainWindowLock::startWhileAnotherSetsTheLockAside() {
  QFETCH(QByteArray, content);
  const QString work = m_dir + QStringLiteral("/work");
  const QString lock = work + QStringLiteral("/korvane.lock");
  writeFile(lock, content);
  {
    QFile file(lock);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
  }
  const QString before = identityOf(lock);
  MainWindowLock first;
  MainWindowLock second;
  QString secondSaid = QStringLiteral("<never ran>");
  bool ran = false;
  clock_source::setNowFunction([&] {
    if (!ran) {
      ran = true;
      secondSaid = second.acquire(work, m_dir + QStringLiteral("/prefs/second.json"));
    }
    return QDateTime::currentDateTime();
  });
  QString firstSaid;
  {
    testsupport::HangGuard guard;
    firstSaid = first.acquire(work, m_dir + QStringLiteral("/prefs/first.json"));
  }
  clock_source::setNowFunction({});
  QVERIFY2(ran, "the second start never ran while the first judged the lock");
  const QString saids = QStringLiteral("first: \"%1\", second: \"%2\"").arg(firstSaid, secondSaid);
  QVERIFY2(firstSaid.isEmpty() != secondSaid.isEmpty(), qPrintable(saids));
  const QString refused = firstSaid.isEmpty() ? secondSaid : firstSaid;
  QVERIFY2(refused.startsWith(QStringLiteral("Korvane is already running on the working folder ") + work),
           qPrintable(saids));
  QCOMPARE(identityOf(lock + QStringLiteral(".bad")), before);
  QCOMPARE(identityOf(lock + QStringLiteral(".bad.1")), identityOf(m_dir + QStringLiteral("/nothing")));
  QVERIFY2(testsupport::readFile(lock).startsWith(QByteArray::number(qint64(::getpid())) + '\n'),
           testsupport::readFile(lock).constData());
}

namespace {
// Children started at once per round, and rounds per case: each round a fresh unusable lock.
constexpr int kChildren = 5;
constexpr int kRounds = 3;
const char* const kChildWork = "KORVANE_LOCK_CHILD_WORK";
const char* const kChildPrefs = "KORVANE_LOCK_CHILD_PREFS";

// The first line the child wrote that starts with one of these words (Qt Test may write lines of its own), waiting
// for it up to the deadline; "" when none came.
QString lineFrom(QProcess& child, const QDeadlineTimer& deadline, const QStringList& words) {
  for (;;) {
    while (child.canReadLine()) {
      const QString line = QString::fromUtf8(child.readLine()).trimmed();
      for (const QString& word : words) {
        if (line.startsWith(word)) return line;
      }
    }
    if (deadline.hasExpired() || !child.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
      if (!child.canReadLine()) return QString();
    }
  }
}
}  // namespace

void TestMainWindowLock::startsAtOnceOverAnUnusableLock_data() {
  QTest::addColumn<QString>("kind");
  // Just made and nameless: every start waits until it is old enough, and all of them look again at one moment.
  QTest::newRow("nameless, just made") << "young";
  QTest::newRow("nameless, old") << "old";
  QTest::newRow("a folder") << "folder";
  QTest::newRow("a FIFO") << "fifo";
  QTest::newRow("a link that leads nowhere") << "dangling";
  QTest::newRow("2 GiB, sparse") << "huge";
}

// Several main windows started at the same moment over one unusable lock, as separate processes: in every round
// exactly one holds the folder, the others are told which process does, and only the unusable file is kept aside.
void TestMainWindowLock::startsAtOnceOverAnUnusableLock() {
  QFETCH(QString, kind);
  for (int round = 0; round < kRounds; ++round) {
    const QString work = m_dir + QStringLiteral("/round%1").arg(round);
    const QString lock = work + QStringLiteral("/korvane.lock");
    QVERIFY(QDir().mkpath(work));
    if (kind == QLatin1String("folder")) {
      QVERIFY(QDir().mkpath(lock));
    } else if (kind == QLatin1String("fifo")) {
      testsupport::makeFifo(lock);
    } else if (kind == QLatin1String("dangling")) {
      QVERIFY(QFile::link(m_dir + QStringLiteral("/nowhere/lock"), lock));
    } else {
      writeFile(lock, QByteArray());
      QFile file(lock);
      QVERIFY(file.open(QIODevice::ReadWrite));
      if (kind == QLatin1String("huge")) QVERIFY(file.resize(qint64(2) * 1024 * 1024 * 1024));
      if (kind != QLatin1String("young")) {
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
      }
    }
    const QString before = identityOf(lock);
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < kChildren; ++i) {
      auto child = std::make_unique<QProcess>();
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QString::fromLatin1(kChildWork), work);
      env.insert(QString::fromLatin1(kChildPrefs), work + QStringLiteral("/prefs%1.json").arg(i));
      child->setProcessEnvironment(env);
      testsupport::endWithThisProgram(*child);
      child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("takeTheLockAsAChild"), "-silent"});
      children.push_back(std::move(child));
    }
    const QDeadlineTimer deadline(testsupport::kAwaitTimeoutMs);
    for (auto& child : children) {
      const QString ready = lineFrom(*child, deadline, {QStringLiteral("READY")});
      QVERIFY2(ready == QLatin1String("READY"),
               qPrintable(QStringLiteral("round %1: a child said \"%2\"; %3")
                              .arg(round)
                              .arg(ready, QString::fromUtf8(child->readAllStandardError().right(2000)))));
    }
    for (auto& child : children) child->write("go\n");
    for (auto& child : children) child->waitForBytesWritten();
    QStringList said;
    qint64 holder = 0;
    for (auto& child : children) {
      const QString line = lineFrom(*child, deadline, {QStringLiteral("HELD"), QStringLiteral("REFUSED")});
      said << QStringLiteral("%1: %2").arg(child->processId()).arg(line);
      if (line == QLatin1String("HELD")) holder = holder == 0 ? child->processId() : -1;
    }
    const QString seen = QStringLiteral("round %1: ").arg(round) + said.join(QStringLiteral("; "));
    QVERIFY2(holder > 0, qPrintable(seen));
    for (const QString& line : said) {
      const QString refused =
          QStringLiteral(": REFUSED Korvane is already running on the working folder %1 (process %2)")
              .arg(work)
              .arg(holder);
      QVERIFY2(line.endsWith(QLatin1String(": HELD")) || line.contains(refused), qPrintable(seen));
    }
    // The lock is the holder's own, and only the unusable file went aside.
    QVERIFY2(testsupport::readFile(lock).startsWith(QByteArray::number(holder) + '\n'),
             qPrintable(seen + QStringLiteral("; lock: ") + QString::fromUtf8(testsupport::readFile(lock))));
    QVERIFY2(identityOf(lock + QStringLiteral(".bad")) == before, qPrintable(seen));
    QVERIFY2(identityOf(lock + QStringLiteral(".bad.1")) == identityOf(m_dir + QStringLiteral("/nothing")),
             qPrintable(seen + QStringLiteral("; kept also: ") + identityOf(lock + QStringLiteral(".bad.1"))));
    for (auto& child : children) child->closeWriteChannel();
    for (auto& child : children) {
      QVERIFY(child->waitForFinished(testsupport::kAwaitTimeoutMs));
      QCOMPARE(child->exitCode(), 0);
    }
  }
}

// Runs only as a child of the case above: takes the locks of its folder when told to, says whether it holds them,
// and holds them until its input closes.
void TestMainWindowLock::takeTheLockAsAChild() {
  const QString work = qEnvironmentVariable(kChildWork);
  if (work.isEmpty()) QSKIP("helper of startsAtOnceOverAnUnusableLock");
  std::fputs("READY\n", stdout);
  std::fflush(stdout);
  char line[16];
  if (!std::fgets(line, sizeof line, stdin)) return;
  MainWindowLock window;
  const QString said = window.acquire(work, qEnvironmentVariable(kChildPrefs));
  const QByteArray report = said.isEmpty() ? QByteArray("HELD\n") : "REFUSED " + said.toUtf8() + '\n';
  std::fputs(report.constData(), stdout);
  std::fflush(stdout);
  while (std::fgets(line, sizeof line, stdin)) {
  }
}

KORVANE_TEST_MAIN(TestMainWindowLock)
#include "test_main_window_lock.moc"
