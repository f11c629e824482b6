#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/app/main_window_lock.h"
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
  void lockThatCannotBeTakenStopsTheStart();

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

// A lock that cannot be taken at all (here: its name and every free name beside it taken by folders the lock
// cannot replace) stops the start with the reason, instead of a start without it.
void TestMainWindowLock::lockThatCannotBeTakenStopsTheStart() {
  const QString work = m_dir + QStringLiteral("/work");
  const QString lock = work + QStringLiteral("/korvane.lock");
  QVERIFY(QDir().mkpath(lock));
  QVERIFY(QDir().mkpath(lock + QStringLiteral(".bad")));
  for (int i = 1; i < 1000; ++i) QVERIFY(QDir().mkpath(lock + QStringLiteral(".bad.%1").arg(i)));
  MainWindowLock window;
  const QString refusal = window.acquire(work, m_dir + QStringLiteral("/prefs/prefs.json"));
  QVERIFY2(refusal.startsWith(QStringLiteral("Korvane cannot lock the working folder ") + work +
                              QStringLiteral(" (not a regular file: ") + lock),
           qPrintable(refusal));
  QVERIFY2(refusal.contains(QStringLiteral("no free name left beside ") + lock), qPrintable(refusal));
  QVERIFY(QFileInfo(lock).isDir());
  QVERIFY(!QFile::exists(m_dir + QStringLiteral("/prefs/prefs.json.lock")));  // nothing more taken
}

KORVANE_TEST_MAIN(TestMainWindowLock)
#include "test_main_window_lock.moc"
