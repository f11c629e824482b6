#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <csignal>

#include "core/util/atomic_file.h"
#include "support/harness.h"
#include "support/test_files.h"

namespace {
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList temporaries() { return QDir().entryList({QStringLiteral(".korvane-save-*")}, QDir::Files | QDir::Hidden); }
}  // namespace

class TestAtomicFile : public QObject {
  Q_OBJECT
 private slots:
  // A write that stops short (here a file-size limit, as with a full disk) must fail and keep the old file.
  void shortWriteFailsAndKeepsTheOldFile() {
    QVERIFY(atomic_file::write(QStringLiteral("list.json"), "[1]"));
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = previous;
    tiny.rlim_cur = 8;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    QString error;
    const bool written = atomic_file::write(QStringLiteral("list.json"), QByteArray(100, 'x'), &error);
    setrlimit(RLIMIT_FSIZE, &previous);
    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(QStringLiteral("list.json")), QByteArray("[1]"));
    QCOMPARE(temporaries(), QStringList());
  }

  // A save through a link replaces the file it names and keeps the link.
  void writesThroughALink() {
    QVERIFY(atomic_file::write(QStringLiteral("real.json"), "old"));
    QVERIFY(QFile::link(QStringLiteral("real.json"), QStringLiteral("link.json")));
    QVERIFY(atomic_file::write(QStringLiteral("link.json"), "new"));
    QVERIFY(QFileInfo(QStringLiteral("link.json")).isSymLink());
    QCOMPARE(readAll(QStringLiteral("real.json")), QByteArray("new"));
  }

  // A process killed inside a save leaves the old file whole, and nothing that the next start does not remove.
  void aSaveKilledMidwayLeavesTheOldFileWhole() {
    QVERIFY(atomic_file::write(QStringLiteral("store.json"), "[1]"));
    const pid_t child = fork();
    if (child == 0) {
      // The file-size signal ends the child in the middle of the write, as a kill would.
      rlimit none{0, 0};
      setrlimit(RLIMIT_CORE, &none);
      rlimit tiny{8, 8};
      setrlimit(RLIMIT_FSIZE, &tiny);
      std::signal(SIGXFSZ, SIG_DFL);
      atomic_file::write(QStringLiteral("store.json"), QByteArray(100, 'x'));
      _exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
    QCOMPARE(readAll(QStringLiteral("store.json")), QByteArray("[1]"));
    atomic_file::removeStaleTemporaries(QDir::currentPath());
    QCOMPARE(temporaries(), QStringList());
  }

  // Only temporary files of the tool's naming whose process no longer runs are removed.
  void removesOnlyTheTemporaryFilesOfEndedProcesses() {
    const qint64 gone = testsupport::endedProcessId();
    QVERIFY(gone > 0);
    const QString stale = QStringLiteral(".korvane-save-%1-0123abcd").arg(gone);
    const QStringList others = {QStringLiteral(".korvane-save-%1-0123abcd").arg(QCoreApplication::applicationPid()),
                                QStringLiteral(".korvane-save-notes"),
                                QStringLiteral("store.json.Ab12Cd"),
                                QStringLiteral(".korvane-save-%1-0123abcd.json").arg(gone),
                                QStringLiteral(".korvane-save-%1-0123ABCD").arg(gone),
                                QStringLiteral(".korvane-save-%1-0123abc").arg(gone),
                                QStringLiteral(".korvane-save--0123abcd"),
                                QStringLiteral(".korvane-save-\u0661\u0662-0123abcd")};
    for (const QString& name : others + QStringList{stale}) {
      QFile file(name);
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(atomic_file::removeStaleTemporaries(QDir::currentPath()), QStringList{QDir::current().filePath(stale)});
    for (const QString& name : others) QVERIFY2(QFile::exists(name), qPrintable(name));
  }
};

KORVANE_TEST_MAIN(TestAtomicFile)
#include "test_atomic_file.moc"
