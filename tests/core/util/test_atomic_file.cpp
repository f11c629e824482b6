/*
 * Exercises the atomic save of a file and the clean-up of its leftovers, against a real file
 * system, with real signals, links, sockets and child processes. Each case sets up files, calls
 * into atomic_file, then checks three things: the reported result, the content left on disk, and
 * that no temporary file stays behind. Failures are forced through the process file-size limit,
 * either as a failed write in this process or as a fatal signal in a forked child. Relative names
 * resolve in the current directory, which the cases share, so limits and signal settings changed
 * by one case matter to later ones.
 */
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <csignal>

#include "core/util/atomic_file.h"
#include "support/harness.h"
#include "support/test_files.h"

namespace {
// An unreadable file gives a marker text instead of an empty array, so a comparison can tell a
// lost file from one that was truncated to nothing.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The names begin with a dot, so without the Hidden filter the list would be empty whatever was
// left behind.
QStringList temporaries() { return QDir().entryList({QStringLiteral(".korvane-save-*")}, QDir::Files | QDir::Hidden); }
}  // namespace

// Qt Test runs the private slots in declaration order, with initTestCase first. A slot ending in
// _data supplies the rows for the slot of the same name, which then runs once per row.
class TestAtomicFile : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // The node is made only to learn which kind this user may create. The rows of
    // savesOnlyOverAFile_data build an expected message from the answer, so it must be known
    // before they are.
    m_device = testsupport::makeDeviceOrFifo(QStringLiteral("probe/zero"));
    QDir(QStringLiteral("probe")).removeRecursively();
  }

  // A write that stops short (here a file-size limit, as with a full disk) must fail and keep the old file.
  void shortWriteFailsAndKeepsTheOldFile() {
    QVERIFY(atomic_file::write(QStringLiteral("list.json"), "[1]"));
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    // By default this signal would kill the test program at the limit. Ignored, it lets the write
    // fail with an error that the save can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = previous;
    // Only the soft limit drops, since an unprivileged process could not raise a lowered hard
    // limit again. With 8 bytes allowed, the 100-byte save must stop short.
    tiny.rlim_cur = 8;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    QString error;
    const bool written = atomic_file::write(QStringLiteral("list.json"), QByteArray(100, 'x'), &error);
    // The limit is restored before any check, because a failing QVERIFY returns at once and would
    // leave the rest of the run unable to write more than 8 bytes to a file.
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

  // Only a file is ever replaced (the tool may run as root): a link is followed to a regular file, or to a missing
  // one in its own folder; anything else is refused with its reason, and nothing is written there or beside it.
  void savesOnlyOverAFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("refuseLinks");
    QTest::addColumn<QString>("why");  // "" when the save goes through
    QTest::newRow("link to a device") << "link to device" << false << "a link to " + m_device;
    QTest::newRow("link to a FIFO") << "link to fifo" << false << "a link to a FIFO";
    QTest::newRow("link to a socket") << "link to socket" << false << "a link to a socket";
    QTest::newRow("link to a folder") << "link to folder" << false << "a link to a folder";
    QTest::newRow("link to a missing file elsewhere")
        << "link to missing elsewhere" << false << "a link to a missing file outside its folder";
    QTest::newRow("links in a loop") << "loop" << false << "a chain of links";
    QTest::newRow("a folder in the file's place") << "folder" << false << "a folder, not a file";
    QTest::newRow("link to a file, links refused") << "link to file" << true << "a link, not a file";
    QTest::newRow("link to a file") << "link to file" << false << "";
    QTest::newRow("link to a missing file beside it") << "link to missing beside" << false << "";
    QTest::newRow("a FIFO in the file's place (it holds nothing)") << "fifo" << false << "";
  }
  void savesOnlyOverAFile() {
    QFETCH(QString, kind);
    QFETCH(bool, refuseLinks);
    QFETCH(QString, why);
    const QDir here(QDir::current().absoluteFilePath(QStringLiteral("only-files/%1").arg(m_row)));
    // Each row gets its own pair of folders, and the counter moves on only after both names are
    // built: the first row uses only-files/0 and only-files/0-elsewhere.
    const QDir elsewhere(QDir::current().absoluteFilePath(QStringLiteral("only-files/%1-elsewhere").arg(m_row++)));
    QVERIFY(here.mkpath(QStringLiteral(".")) && elsewhere.mkpath(QStringLiteral(".")));
    const QString path = here.filePath(QStringLiteral("store.json"));
    const auto linkTo = [&path](const QString& target) { QVERIFY(QFile::link(target, path)); };
    testsupport::makeDeviceOrFifo(elsewhere.filePath(QStringLiteral("zero")));
    testsupport::makeFifo(elsewhere.filePath(QStringLiteral("pipe")));
    testsupport::writeFile(elsewhere.filePath(QStringLiteral("real.json")), "old");
    QVERIFY(elsewhere.mkpath(QStringLiteral("folder")));
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(elsewhere.filePath(QStringLiteral("socket")));
    qstrncpy(address.sun_path, socketPath.constData(), sizeof(address.sun_path));
    // Binding is what creates the socket's entry in the folder. Nothing has to listen or connect,
    // as only the type of the entry matters here.
    QCOMPARE(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    if (kind == QLatin1String("link to device")) linkTo(elsewhere.filePath(QStringLiteral("zero")));
    if (kind == QLatin1String("link to fifo")) linkTo(elsewhere.filePath(QStringLiteral("pipe")));
    if (kind == QLatin1String("link to socket")) linkTo(elsewhere.filePath(QStringLiteral("socket")));
    if (kind == QLatin1String("link to folder")) linkTo(elsewhere.filePath(QStringLiteral("folder")));
    if (kind == QLatin1String("link to missing elsewhere")) linkTo(elsewhere.filePath(QStringLiteral("new.json")));
    if (kind == QLatin1String("link to file")) linkTo(elsewhere.filePath(QStringLiteral("real.json")));
    if (kind == QLatin1String("link to missing beside")) linkTo(here.filePath(QStringLiteral("new.json")));
    if (kind == QLatin1String("loop")) {
      // The two links name each other: store.json leads to other.json, which leads back to
      // store.json, so following them never reaches a file.
      linkTo(here.filePath(QStringLiteral("other.json")));
      QVERIFY(QFile::link(path, here.filePath(QStringLiteral("other.json"))));
    }
    if (kind == QLatin1String("folder")) QVERIFY(here.mkpath(QStringLiteral("store.json")));
    if (kind == QLatin1String("fifo")) testsupport::makeFifo(path);
    // Pairs every entry name with its identity, so a comparison notices entries added, removed or
    // changed. The System filter is needed for FIFOs, sockets, devices and dangling links, which
    // QDir otherwise leaves out.
    const auto identities = [](const QDir& folder) {
      QStringList all;
      for (const QString& name :
           folder.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        all << name + QStringLiteral(": ") + testsupport::identityOf(folder.filePath(name));
      }
      return all;
    };
    const QStringList before = identities(elsewhere);
    const QStringList beforeHere = identities(here);

    QString error;
    // Opening a FIFO with no process at the other end can block for good, so the guard exists
    // before the save starts.
    testsupport::HangGuard guard;
    const bool written = atomic_file::write(path, "new", &error,
                                            refuseLinks ? regular_file::Links::refuse : regular_file::Links::follow);
    ::close(listening);

    if (why.isEmpty()) {
      QVERIFY2(written, qPrintable(error));
      QCOMPARE(readAll(path), QByteArray("new"));
      if (kind.startsWith(QLatin1String("link"))) QVERIFY(QFileInfo(path).isSymLink());
      if (kind == QLatin1String("link to missing beside")) QCOMPARE(readAll(here.filePath("new.json")), "new");
    } else {
      QVERIFY(!written);
      // The message must open with the reason and close with the path the caller passed, not the
      // link's target: "a link to a socket", for example, then at the end ": " and the path of
      // store.json.
      QVERIFY2(error.startsWith(why) && error.endsWith(QStringLiteral(": ") + path), qPrintable(error));
      QCOMPARE(identities(here), beforeHere);
    }
    // The other folder may change only when a link to real.json is followed. The row that refuses
    // links has the same kind but a non-empty reason, so it is still compared.
    if (kind != QLatin1String("link to file") || !why.isEmpty()) QCOMPARE(identities(elsewhere), before);
    // A successful save alters this folder, so the snapshot cannot serve for those rows and
    // leftovers are looked for by name.
    QCOMPARE(here.entryList({QStringLiteral(".korvane-save-*")}, QDir::AllEntries | QDir::Hidden), QStringList());
    QCOMPARE(elsewhere.entryList({QStringLiteral(".korvane-save-*")}, QDir::AllEntries | QDir::Hidden), QStringList());
  }

  // A process killed inside a save leaves the old file whole, and nothing that the next start does not remove.
  void aSaveKilledMidwayLeavesTheOldFileWhole() {
    QVERIFY(atomic_file::write(QStringLiteral("store.json"), "[1]"));
    const pid_t child = fork();
    if (child == 0) {
      // The file-size signal ends the child in the middle of the write, as a kill would.
      rlimit none{0, 0};
      // The signal's default action also dumps core, and a zero limit keeps a core file from being
      // written.
      setrlimit(RLIMIT_CORE, &none);
      rlimit tiny{8, 8};
      setrlimit(RLIMIT_FSIZE, &tiny);
      // A child inherits ignored signals, and shortWriteFailsAndKeepsTheOldFile leaves this one
      // ignored. Without the reset the write would merely fail and the child would live on.
      std::signal(SIGXFSZ, SIG_DFL);
      atomic_file::write(QStringLiteral("store.json"), QByteArray(100, 'x'));
      // Reached only if the signal did not end the child. The plain exit status then fails the
      // WIFSIGNALED check below, and _exit keeps the child from running the parent's exit
      // handlers.
      _exit(0);
    }
    int status = 0;
    // Waiting also reaps the child, so its process id is no longer held by a zombie when the stale
    // files are looked for.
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
    // Each name misses the pattern in one way: a process still running, no number, another naming,
    // an added suffix, capital letters, seven characters instead of eight at the end, an empty
    // process id, and digits outside ASCII.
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
    // The whole returned list is compared, so an extra removal fails as surely as a missed one.
    // The loop after it checks the disk itself rather than relying on that report.
    QCOMPARE(atomic_file::removeStaleTemporaries(QDir::currentPath()), QStringList{QDir::current().filePath(stale)});
    for (const QString& name : others) QVERIFY2(QFile::exists(name), qPrintable(name));
  }

 private:
  QString m_device;  // what the test can make: "a character device" (as root), else "a FIFO"
  int m_row = 0;
};

KORVANE_TEST_MAIN(TestAtomicFile)
#include "test_atomic_file.moc"
