#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTimer>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/image_cache_manager.h"
#include "core/app/logger.h"
#include "core/app/preferences.h"
#include "core/calculator/calc_config_backup.h"
#include "core/calculator/records_file.h"
#include "core/config/config_manager.h"
#include "core/connection/driver_service.h"
#include "core/link/communication_manager.h"
#include "core/link/serial_port_provider.h"
#include "core/startup/app_initializer.h"
#include "core/startup/service_owner.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/test_files.h"
#include "ui/kit/velk_tooltip.h"
#include "ui/shell/window_core_ui.h"
#include "ui/shell/window_startup.h"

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

// The log lines of the owner's steps: each service made in order, then each freed in reverse order.
QStringList ownerSteps() {
  QStringList created;
  QStringList freed;
  for (const ServiceEntry& service : ServiceOwner::coreServices() + WindowStartup::services()) {
    created << QStringLiteral("Services: created ") + QLatin1String(service.name);
    freed.prepend(QStringLiteral("Services: freed ") + QLatin1String(service.name));
  }
  return created + freed;
}

// Objects that the freed services left for deletion go while the application is whole.
void deletePendingObjects() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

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

// Where this machine mounts no file system (a container without the capability, or KORVANE_TEST_NO_MOUNT set),
// mount points are stood in for at the calls that meet one: renaming a point, or anything across one, fails as it
// fails across file systems (EBUSY, EXDEV), and so does removing a point (EBUSY); what is inside stays free to
// change. The calls are the C library's, which the program's own definitions below take the place of.
namespace stand_in_mount {
std::vector<std::string> g_points;  // absolute paths

// The index of the point that holds path (or is it), and whether it is the point itself; -1 when none.
std::pair<int, bool> placeOf(const char* path) {
  const std::string absolute =
      QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(QFile::decodeName(path)))).toStdString();
  for (size_t i = 0; i < g_points.size(); ++i) {
    const std::string& point = g_points[i];
    if (absolute == point) return {int(i), true};
    if (absolute.size() > point.size() && absolute.compare(0, point.size(), point) == 0 &&
        absolute[point.size()] == '/') {
      return {int(i), false};
    }
  }
  return {-1, false};
}

// The error a rename or link from one path to the other meets at a point; 0 when none.
int across(int fromDir, const char* from, int toDir, const char* to) {
  if (g_points.empty() || fromDir != AT_FDCWD || toDir != AT_FDCWD) return 0;
  const auto [fromPoint, fromIsPoint] = placeOf(from);
  const auto [toPoint, toIsPoint] = placeOf(to);
  if (fromIsPoint || toIsPoint) return EBUSY;
  return fromPoint != toPoint ? EXDEV : 0;
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

int failWith(int error) {
  errno = error;
  return -1;
}
}  // namespace stand_in_mount

extern "C" {
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  if (const int error = stand_in_mount::across(fromDir, from, toDir, to)) return stand_in_mount::failWith(error);
  static const auto next = stand_in_mount::real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  return next(fromDir, from, toDir, to, flags);
}
int renameat(int fromDir, const char* from, int toDir, const char* to) {
  if (const int error = stand_in_mount::across(fromDir, from, toDir, to)) return stand_in_mount::failWith(error);
  static const auto next = stand_in_mount::real<int (*)(int, const char*, int, const char*)>("renameat");
  return next(fromDir, from, toDir, to);
}
int rename(const char* from, const char* to) {
  if (const int error = stand_in_mount::across(AT_FDCWD, from, AT_FDCWD, to)) return stand_in_mount::failWith(error);
  static const auto next = stand_in_mount::real<int (*)(const char*, const char*)>("rename");
  return next(from, to);
}
int link(const char* from, const char* to) {
  if (const int error = stand_in_mount::across(AT_FDCWD, from, AT_FDCWD, to)) return stand_in_mount::failWith(error);
  static const auto next = stand_in_mount::real<int (*)(const char*, const char*)>("link");
  return next(from, to);
}
int rmdir(const char* path) {
  if (!stand_in_mount::g_points.empty() && stand_in_mount::placeOf(path).second) {
    return stand_in_mount::failWith(EBUSY);
  }
  static const auto next = stand_in_mount::real<int (*)(const char*)>("rmdir");
  return next(path);
}
}

// Makes a folder that cannot be renamed nor removed whole, as root too, while alive: "mount", a file system of its
// own mounted there (in a mount namespace of the test's thread, so nothing outside sees it), or where none can be
// mounted its stand-in (stand_in_mount); "immutable", the file system's immutable attribute on it (nothing
// directly in it can be added, deleted or renamed; its own sub-folders stay writable). failure() says why when it
// could not be made.
class UnmovableFolder {
 public:
  UnmovableFolder(const QString& kind, const QString& path) : m_path(path), m_name(QFile::encodeName(path)) {
    QDir().mkpath(path);
    if (kind == QLatin1String("mount")) {
      if (qEnvironmentVariableIsSet("KORVANE_TEST_NO_MOUNT") || ::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", m_name.constData(), "tmpfs", 0, "size=8m") != 0) {
        standIn();
        return;
      }
      m_mounted = true;
    } else {
      m_immutable = true;  // set by seal(), once the content is in place
    }
  }
  ~UnmovableFolder() {
    if (m_sealed) setImmutable(false);
    if (m_mounted) ::umount2(m_name.constData(), MNT_DETACH);
    if (m_standIn) stand_in_mount::g_points.pop_back();
  }
  // The folder's content is in place: it is sealed now (the immutable kind).
  void seal() {
    if (m_immutable && !setImmutable(true)) {
      m_failure = QStringLiteral("cannot set the immutable attribute: ") + qt_error_string(errno);
    }
    m_sealed = m_immutable && m_failure.isEmpty();
  }
  QString failure() const { return m_failure; }

 private:
  void standIn() {
    stand_in_mount::g_points.push_back(
        QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(m_path))).toStdString());
    m_standIn = true;
    // Qt's own calls must meet it too, or the cases would pass without their guard being tried.
    if (QDir().rename(m_path, m_path + QStringLiteral(".probe"))) {
      QDir().rename(m_path + QStringLiteral(".probe"), m_path);
      m_failure = QStringLiteral("neither a mount nor its stand-in: the C library's rename is not replaced");
    }
  }

  bool setImmutable(bool on) {
    const int fd = ::open(m_name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }

  QString m_path;
  QByteArray m_name;
  QString m_failure;
  bool m_mounted = false;
  bool m_standIn = false;
  bool m_immutable = false;
  bool m_sealed = false;
};

// A records file of count records of device, newest first, the newest with the id newest.
QByteArray recordsText(qint64 newest, int count, const QString& device = QStringLiteral("QS600")) {
  QByteArray text = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += QStringLiteral(R"({"id":"%1","deviceName":"%2","modeName":"Smart","timestamp":"2026-12-01T10:00:00.000",)"
                           R"("inputValues":{"interval":"%3"},"inputUnits":{},"results":{}})")
                .arg(newest - i)
                .arg(device)
                .arg(i)
                .toUtf8();
  }
  return text + ']';
}

// The ids of the records file at path in file order; {"unreadable: <why>"} when it is no list of records.
QStringList recordIds(const QString& path) {
  const QByteArray text = readFile(path);
  if (text.trimmed().isEmpty()) return {};
  const records_file::Decoded decoded = records_file::decode(text);
  if (!decoded.error.isEmpty()) return {QStringLiteral("unreadable: ") + decoded.error};
  QStringList ids;
  for (const CalculationRecord& record : decoded.records) ids << record.id;
  return ids;
}

QStringList idsFrom(qint64 newest, int count) {
  QStringList ids;
  for (int i = 0; i < count; ++i) ids << QString::number(newest - i);
  return ids;
}

// What stands at path, told so that two entries compare equal only when they are the same kind with the same
// content: "nothing", "link to <target>", "FIFO", "folder", or "file of <n> bytes" with the content when short.
QString entryAt(const QString& path) {
  struct stat status {};
  if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return QStringLiteral("nothing");
  if (S_ISLNK(status.st_mode)) return QStringLiteral("link to ") + QFileInfo(path).symLinkTarget();
  if (S_ISFIFO(status.st_mode)) return QStringLiteral("FIFO");
  if (S_ISDIR(status.st_mode)) return QStringLiteral("folder");
  const QString size = QStringLiteral("file of %1 bytes").arg(qint64(status.st_size));
  return status.st_size > 100 ? size : size + QStringLiteral(" \"") + QString::fromUtf8(readFile(path)) + '"';
}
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
  void recordsStayWhereTheFolderCannotBeRemoved_data();
  void recordsStayWhereTheFolderCannotBeRemoved();
  void hugeFilesAreNeitherReadNorCopied_data();
  void hugeFilesAreNeitherReadNorCopied();
  void backupKeepsWhatDoesNotComeBack_data();
  void backupKeepsWhatDoesNotComeBack();
  void recordsComeBackWhenTheMoveStops_data();
  void recordsComeBackWhenTheMoveStops();
  void copyIsMarkedOnlyOnceWhole();
  void recordsFileWrittenAnewIsNoCopyOfTheBackups_data();
  void recordsFileWrittenAnewIsNoCopyOfTheBackups();
  void backupRecordsThatAreNoFolderStay_data();
  void backupRecordsThatAreNoFolderStay();
  void subFolderThatCannotBeMadeStaysInTheBackup();
  void recordsTheCalculatorRemovedStayRemoved();
  void recordsLeftInTheBackupComeBackAtTheNextStart_data();
  void recordsLeftInTheBackupComeBackAtTheNextStart();
  void wrongTypedSettingIsRemovedAtLoad();
  void removesWhatInterruptedSavesLeft();
  void cleanUpsNeverGoThroughLinks_data();
  void cleanUpsNeverGoThroughLinks();
  void linkedRecordsAreNeverCopiedIntoTheBackup();
  void servicesAreMadeInOrderAndFreedInReverse();
  void wholeServiceSetStartsAndTearsDownTwice();
  void serviceUsedWithoutItsOwnerEndsTheProcess();
};

void TestAppInitializer::init() {
  // Each case is a start of its own (the image cache, for one, prepares its folder once per process).
  testsupport::renewServices();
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
  QVERIFY2(calc_config_backup::copyDirectory(QStringLiteral("src"), QStringLiteral("dst"), &error), qPrintable(error));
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
  QTest::newRow("killed after the rename")
      << QStringList() << previous << latest << QStringList() << QStringList() << false << latest;
  QTest::newRow("killed with the previous backup set aside")
      << QStringList() << QStringList() << latest << previous << QStringList() << false << latest;
  QTest::newRow("killed while the previous backup was deleted")
      << QStringList() << latest << QStringList() << previous.mid(5) << QStringList() << false << latest;
  QTest::newRow("killed during a copy") << latest << previous << QStringList() << QStringList() << some << false
                                        << latest;
  QTest::newRow("killed while the copied folder was deleted")
      << some << latest << QStringList() << QStringList() << QStringList() << true << latest;
  QTest::newRow("killed after a copy finished")
      << latest << previous << latest << QStringList() << QStringList() << true << latest;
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

// "./CalcConfig" that can be neither renamed nor removed whole (a mount point, files held open on Windows) is
// copied: the move deletes only what the backup holds, never the records (nor anything written after the copy),
// and a start that stopped earlier has the records brought back from the backup.
void TestAppInitializer::recordsStayWhereTheFolderCannotBeRemoved_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<bool>("earlierStop");   // a start before stopped with the records only in the backup
  QTest::addColumn<QStringList>("stays");  // what of "./CalcConfig" besides the records cannot go
  QTest::newRow("a mount point") << "mount" << false << QStringList();
  QTest::newRow("a mount point, after a start that stopped") << "mount" << true << QStringList();
  QTest::newRow("a folder whose entries cannot be deleted") << "immutable" << false << QStringList{"config.json"};
  QTest::newRow("a folder whose entries cannot be deleted, after a start that stopped")
      << "immutable" << true << QStringList{"config.json"};
}

void TestAppInitializer::recordsStayWhereTheFolderCannotBeRemoved() {
  QFETCH(QString, kind);
  QFETCH(bool, earlierStop);
  QFETCH(QStringList, stays);
  const QByteArray first = recordsText(1765000000050, 50);
  const QByteArray second = recordsText(1765000000051, 1).chopped(1) + ',' + first.mid(1);  // one more calculation
  UnmovableFolder folder(kind, QStringLiteral("CalcConfig"));
  if (!folder.failure().isEmpty()) QSKIP(qPrintable(folder.failure()));
  if (earlierStop) {
    // What the move of an earlier version left: the folder emptied but for its records' folder, the records only
    // in the backup, the copy's mark still there; the calculator then wrote its configuration anew.
    QVERIFY(QDir().mkpath(QStringLiteral("CalcConfig/data")));
    writeFile(QStringLiteral("CalcConfigBackup/config.json"), "older config");
    writeFile(QStringLiteral("CalcConfigBackup/data/calculation_records.json"), first);
    writeFile(QStringLiteral("CalcConfigBackup.copied"), "");
    writeFile(QStringLiteral("CalcConfig/config.json"), "config");
  } else {
    writeFile(QStringLiteral("CalcConfig/config.json"), "config");
    writeFile(QStringLiteral("CalcConfig/data/calculation_records.json"), first);
    writeFile(QStringLiteral("CalcConfigBackup/previous.json"), "previous");
  }
  folder.seal();
  if (!folder.failure().isEmpty()) QSKIP(qPrintable(folder.failure()));
  const QString records = QStringLiteral("CalcConfig/data/calculation_records.json");
  const QString backupRecords = QStringLiteral("CalcConfigBackup/data/calculation_records.json");
  QStringList left;
  for (const QString& name : stays) left << QStringLiteral("./CalcConfig/") + name;
  const QString failed = left.isEmpty() ? QString()
                                        : QStringLiteral(
                                              "API configuration manager initialization failed: Cannot "
                                              "delete ./CalcConfig: ") +
                                              left.join(QStringLiteral(", "));

  for (int start = 1; start <= 2; ++start) {
    const QByteArray expected = start == 1 ? first : second;
    testsupport::DiagCapture diag;
    testsupport::await(AppInitializer::initializeAll());
    const QString log = diag.lines().join(QLatin1Char('\n'));
    QVERIFY2(readFile(records) == expected, qPrintable(QStringLiteral("start %1: ").arg(start) + log));
    QVERIFY2(readFile(backupRecords) == expected, qPrintable(QStringLiteral("start %1: ").arg(start) + log));
    QCOMPARE(readFile(QStringLiteral("CalcConfigBackup/config.json")), QByteArray("config"));
    QVERIFY(!QFileInfo::exists(QStringLiteral("CalcConfigBackup/previous.json")));
    QVERIFY2(!QFileInfo::exists(QStringLiteral("CalcConfigBackup.copied")), qPrintable(log));
    QCOMPARE(QFileInfo::exists(QStringLiteral("CalcConfig/config.json")), !stays.isEmpty());
    if (failed.isEmpty()) {
      QVERIFY2(diag.contains(QStringLiteral("Delete CalcConfig directory successfully")), qPrintable(log));
      QVERIFY2(!diag.contains(QStringLiteral("initialization failed")), qPrintable(log));
    } else {
      QVERIFY2(diag.contains(failed), qPrintable(log));
    }
    // The calculator, opened after this start, writes its configuration again and records one more calculation.
    writeFile(QStringLiteral("CalcConfig/config.json"), "config");
    writeFile(records, second);
  }
}

// A huge file (here 2 GiB, sparse) where the move finds its lock or the records: the lock is not read (it held the
// start for half a minute) and the records are not copied into the backup at every start (2 GiB of real disk each
// time); each refusal says what it refused.
void TestAppInitializer::hugeFilesAreNeitherReadNorCopied_data() {
  QTest::addColumn<QString>("huge");
  QTest::addColumn<QString>("line");
  QTest::addColumn<QStringList>("backup");  // what the backup holds afterwards
  QTest::newRow("the move's lock")
      << "CalcConfigBackup.lock"
      << "API configuration manager initialization failed: Cannot use the lock file (larger than 65536 bytes "
         "(2147483648 bytes): ./CalcConfigBackup.lock); CalcConfig left in place"
      << QStringList{"previous.json"};
  QTest::newRow("the records file") << "CalcConfig/data/calculation_records.json"
                                    << "Not copied, larger than 16777216 bytes (2147483648 bytes): "
                                       "./CalcConfig/data/calculation_records.json"
                                    << QStringList{"config.json", "data/notes.json"};
}

void TestAppInitializer::hugeFilesAreNeitherReadNorCopied() {
  QFETCH(QString, huge);
  QFETCH(QString, line);
  QFETCH(QStringList, backup);
  makeTree(QStringLiteral("CalcConfig"), {QStringLiteral("config.json"), QStringLiteral("data/notes.json")});
  makeTree(QStringLiteral("CalcConfigBackup"), {QStringLiteral("previous.json")});
  writeFile(huge, QByteArray());
  QVERIFY(QFile(huge).resize(qint64(2) * 1024 * 1024 * 1024));  // sparse: no disk room needed
  testsupport::DiagCapture diag;
  testsupport::await(AppInitializer::initializeAll());
  QVERIFY2(diag.contains(line), qPrintable(diag.lines().join(QLatin1Char('\n'))));
  QCOMPARE(listTree(QStringLiteral("CalcConfigBackup")), backup);
  QCOMPARE(QFileInfo(huge).size(), qint64(2) * 1024 * 1024 * 1024);  // left where it was
}

// Of the backup's records, whatever does not come back into "./CalcConfig/data" stays in the backup, and the start
// says so instead of replacing the backup (it was the only copy): where no rename can bring the records back (a
// mount point) and where the calculator's records folder already holds records of its own. What can be copied
// back is, each time; a copy that failed for want of room comes back at the next start.
void TestAppInitializer::backupKeepsWhatDoesNotComeBack_data() {
  QTest::addColumn<QString>("kind");     // "mount": "./CalcConfig" a mount point; "plain": an ordinary folder
  QTest::addColumn<QString>("entry");    // what stands in the backup's records: "huge", "link", "fifo", "file"
  QTest::addColumn<QString>("name");     // its name there
  QTest::addColumn<QString>("inPlace");  // what "./CalcConfig/data" holds: "", "records", "folder" (at name)
  QTest::addColumn<bool>("fullDisk");    // the first start can write no file over 4 KiB
  QTest::addColumn<bool>("comesBack");   // in "./CalcConfig/data" after the second start

  const QString records = QStringLiteral("calculation_records.json");
  const QString kept = QStringLiteral("kept.json");
  const QString mount = QStringLiteral("mount");
  const QString plain = QStringLiteral("plain");
  QTest::newRow("mount point: records larger than the calculator reads")
      << mount << "huge" << records << "" << false << false;
  QTest::newRow("mount point: a link") << mount << "link" << kept << "" << false << false;
  QTest::newRow("mount point: a FIFO") << mount << "fifo" << kept << "" << false << false;
  QTest::newRow("mount point: a folder stands where the file belongs")
      << mount << "file" << kept << "folder" << false << false;
  QTest::newRow("mount point: a copy that fails, then one that does")
      << mount << "file" << kept << "records" << true << true;
  QTest::newRow("records in place: the backup's larger than the calculator reads")
      << plain << "huge" << records << "records" << false << false;
  QTest::newRow("records in place: a link") << plain << "link" << kept << "records" << false << false;
  QTest::newRow("records in place: a FIFO") << plain << "fifo" << kept << "records" << false << false;
  QTest::newRow("records in place: a folder stands where the file belongs")
      << plain << "file" << kept << "folder" << false << false;
  QTest::newRow("records in place: a file they lack") << plain << "file" << kept << "records" << false << true;
  QTest::newRow("records in place: a copy that fails, then one that does")
      << plain << "file" << kept << "records" << true << true;
}

void TestAppInitializer::backupKeepsWhatDoesNotComeBack() {
  QFETCH(QString, kind);
  QFETCH(QString, entry);
  QFETCH(QString, name);
  QFETCH(QString, inPlace);
  QFETCH(bool, fullDisk);
  QFETCH(bool, comesBack);
  std::optional<UnmovableFolder> folder;
  if (kind == QLatin1String("mount")) {
    folder.emplace(kind, QStringLiteral("CalcConfig"));
    if (!folder->failure().isEmpty()) QSKIP(qPrintable(folder->failure()));
  }
  writeFile(QStringLiteral("CalcConfig/config.json"), "config");
  if (inPlace == QLatin1String("records")) writeFile(QStringLiteral("CalcConfig/data/calculation_records.json"), "[]");
  if (inPlace == QLatin1String("folder")) QVERIFY(QDir().mkpath(QStringLiteral("CalcConfig/data/") + name));
  writeFile(QStringLiteral("CalcConfigBackup/config.json"), "previous config");
  writeFile(QStringLiteral("CalcConfigBackup/data/other.json"), "other");
  const QString kept = QStringLiteral("CalcConfigBackup/data/") + name;
  if (entry == QLatin1String("huge")) {
    writeFile(kept, QByteArray());
    QVERIFY(QFile(kept).resize(qint64(17) * 1024 * 1024));  // sparse: no disk room needed
  } else if (entry == QLatin1String("link")) {
    writeFile(QStringLiteral("elsewhere.json"), "elsewhere");
    QVERIFY(QFile::link(QDir::current().absoluteFilePath(QStringLiteral("elsewhere.json")), kept));
  } else if (entry == QLatin1String("fifo")) {
    QCOMPARE(::mkfifo(QFile::encodeName(kept).constData(), 0600), 0);
  } else {
    writeFile(kept, QByteArray(64 * 1024, 'k'));
  }
  const QString original = entryAt(kept);
  const QString keptInLog = QStringLiteral("./") + kept;

  for (int start = 1; start <= 2; ++start) {
    testsupport::DiagCapture diag;
    {
      std::optional<FileSizeLimit> limit;
      if (fullDisk && start == 1) limit.emplace(4096);
      testsupport::await(AppInitializer::initializeAll());
    }
    const QString log = diag.lines().join(QLatin1Char('\n'));
    const QString seen = QStringLiteral("start %1: the backup holds %2, the calculator's records %3, other.json %4\n")
                             .arg(start)
                             .arg(entryAt(kept), entryAt(QStringLiteral("CalcConfig/data/") + name),
                                  entryAt(QStringLiteral("CalcConfig/data/other.json"))) +
                         log;
    if (comesBack && !(fullDisk && start == 1)) {
      QVERIFY2(entryAt(QStringLiteral("CalcConfig/data/") + name) == original, qPrintable(seen));
      QVERIFY2(!diag.contains(QStringLiteral("initialization failed")), qPrintable(seen));
    } else {
      QVERIFY2(entryAt(kept) == original, qPrintable(seen));
      QVERIFY2(readFile(QStringLiteral("CalcConfigBackup/config.json")) == "previous config", qPrintable(seen));
      const int failed = diag.indexOf(QStringLiteral("API configuration manager initialization failed: "));
      QVERIFY2(failed >= 0 && diag.lines().at(failed).contains(keptInLog), qPrintable(seen));
      QVERIFY2(diag.contains(QStringLiteral("Not copied back, ")), qPrintable(seen));
    }
    QVERIFY2(readFile(QStringLiteral("CalcConfig/data/other.json")) == "other", qPrintable(seen));
  }
}

// A move that stops at its first error (here what a start killed during the move left, which cannot be removed)
// still brings the records back from the backup, where they are the only copy.
void TestAppInitializer::recordsComeBackWhenTheMoveStops_data() {
  QTest::addColumn<QString>("held");  // a folder that cannot be removed, mounted there
  QTest::newRow("the previous backup, half deleted") << "CalcConfigBackup.old/held";
  QTest::newRow("a partial copy") << "CalcConfigBackup.partial/held";
}

void TestAppInitializer::recordsComeBackWhenTheMoveStops() {
  QFETCH(QString, held);
  const QByteArray records = "[{\"id\":\"1\"}]";
  writeFile(QStringLiteral("CalcConfigBackup/config.json"), "config");
  writeFile(QStringLiteral("CalcConfigBackup/data/calculation_records.json"), records);
  UnmovableFolder folder(QStringLiteral("mount"), held);
  if (!folder.failure().isEmpty()) QSKIP(qPrintable(folder.failure()));
  writeFile(held + QStringLiteral("/leftover.json"), "leftover");
  testsupport::DiagCapture diag;
  testsupport::await(AppInitializer::initializeAll());
  const QString log = diag.lines().join(QLatin1Char('\n'));
  QVERIFY2(diag.contains(QStringLiteral("initialization failed: Cannot remove ./") + QFileInfo(held).path()),
           qPrintable(log));
  const QByteArray found = readFile(QStringLiteral("CalcConfig/data/calculation_records.json"));
  QVERIFY2(found == records, qPrintable(QStringLiteral("the calculator's records: \"%1\"\n").arg(found) + log));
}

// Where "./CalcConfig" is copied (a mount point), a copy that fails (here for want of room) leaves no mark that
// it was copied: a later start would delete from it what the previous backup happens to hold too, and then
// replace that backup, losing those files.
void TestAppInitializer::copyIsMarkedOnlyOnceWhole() {
  UnmovableFolder folder(QStringLiteral("mount"), QStringLiteral("CalcConfig"));
  if (!folder.failure().isEmpty()) QSKIP(qPrintable(folder.failure()));
  writeFile(QStringLiteral("CalcConfig/config.json"), "config");
  writeFile(QStringLiteral("CalcConfig/large.bin"), QByteArray(64 * 1024, 'x'));
  writeFile(QStringLiteral("CalcConfigBackup/config.json"), "config");  // unchanged since the previous start
  for (int start = 1; start <= 2; ++start) {
    testsupport::DiagCapture diag;
    {
      std::optional<FileSizeLimit> limit;
      if (start == 1) limit.emplace(4096);
      testsupport::await(AppInitializer::initializeAll());
    }
    const QString seen = QStringLiteral(
                             "start %1: CalcConfig/config.json: %2, CalcConfigBackup/config.json: %3, "
                             "CalcConfigBackup/large.bin: %4, the copy's mark: %5\n")
                             .arg(start)
                             .arg(entryAt(QStringLiteral("CalcConfig/config.json")),
                                  entryAt(QStringLiteral("CalcConfigBackup/config.json")),
                                  entryAt(QStringLiteral("CalcConfigBackup/large.bin")),
                                  entryAt(QStringLiteral("CalcConfigBackup.copied"))) +
                         diag.lines().join(QLatin1Char('\n'));
    const bool inSource = readFile(QStringLiteral("CalcConfig/config.json")) == "config";
    const bool inBackup = readFile(QStringLiteral("CalcConfigBackup/config.json")) == "config";
    QVERIFY2(inSource || inBackup, qPrintable(seen));
    if (start == 1) {
      QVERIFY2(diag.contains(QStringLiteral("initialization failed: Cannot copy ./CalcConfig/large.bin")),
               qPrintable(seen));
      QVERIFY2(inSource, qPrintable(seen));
    } else {
      QVERIFY2(inBackup && QFileInfo(QStringLiteral("CalcConfigBackup/large.bin")).size() == 64 * 1024,
               qPrintable(seen));
    }
  }
}

// The calculator writes a records file of its own in "./CalcConfig/data" where the backup's records could not come
// back (a copy that failed for want of room, a mount point): "[]" at its start, then its new calculations. That
// file is back only when it holds every record of the backup's copy; the records only the backup holds are put
// into it, and where they cannot be (no room, a file that cannot be read) the backup keeps them.
void TestAppInitializer::recordsFileWrittenAnewIsNoCopyOfTheBackups_data() {
  QTest::addColumn<QByteArray>("live");        // the calculator's records file
  QTest::addColumn<bool>("fullDisk");          // the start can write no file over 4 KiB
  QTest::addColumn<QStringList>("liveAfter");  // the ids of the calculator's records file after the start
  QTest::addColumn<bool>("backupKept");        // the previous backup stays, its records file as it was

  constexpr qint64 kNewest = 1765000000500;
  const QStringList kept = idsFrom(kNewest, 500);
  const QByteArray newer = recordsText(1766000000000, 1, QStringLiteral("QS100"));
  QTest::newRow("an empty file written anew") << QByteArray("[]") << false << kept << false;
  QTest::newRow("an empty file written with blanks") << QByteArray(" [ ]\n") << false << kept << false;
  QTest::newRow("a new calculation") << newer << false << QStringList{"1766000000000"} + kept << false;
  QTest::newRow("a new calculation among the older ones")
      << recordsText(kNewest - 100, 1, QStringLiteral("QS100")) << false
      << idsFrom(kNewest, 101) + QStringList{QString::number(kNewest - 100)} + idsFrom(kNewest - 101, 399) << false;
  QTest::newRow("every record, and a new one")
      << QByteArray("[" + newer.mid(1, newer.size() - 2) + "," + recordsText(kNewest, 500).mid(1)) << false
      << QStringList{"1766000000000"} + kept << false;
  QTest::newRow("an empty file written anew, no room to bring them into it")
      << QByteArray("[]") << true << QStringList() << true;
  QTest::newRow("an unreadable file") << QByteArray("[{\"id\":") << false << QStringList{"unreadable"} << true;
}

void TestAppInitializer::recordsFileWrittenAnewIsNoCopyOfTheBackups() {
  QFETCH(QByteArray, live);
  QFETCH(bool, fullDisk);
  QFETCH(QStringList, liveAfter);
  QFETCH(bool, backupKept);
  const QString keptPath = QStringLiteral("CalcConfigBackup/data/calculation_records.json");
  const QString livePath = QStringLiteral("CalcConfig/data/calculation_records.json");
  const QByteArray keptRecords = recordsText(1765000000500, 500);
  writeFile(QStringLiteral("CalcConfigBackup/config.json"), "previous config");
  writeFile(keptPath, keptRecords);
  writeFile(QStringLiteral("CalcConfig/config.json"), "config");
  writeFile(livePath, live);
  testsupport::DiagCapture diag;
  {
    std::optional<FileSizeLimit> limit;
    if (fullDisk) limit.emplace(4096);
    testsupport::await(AppInitializer::initializeAll());
  }
  const QString log = diag.lines().join(QLatin1Char('\n'));
  QStringList found = recordIds(livePath);
  if (liveAfter == QStringList{QStringLiteral("unreadable")} && found.size() == 1) {
    found = QStringList{found.first().section(QLatin1Char(':'), 0, 0)};
  }
  const QString seen = QStringLiteral("the calculator's records: %1 (%2 …); the backup's: %3 records\n")
                           .arg(found.size())
                           .arg(found.mid(0, 3).join(QStringLiteral(", ")))
                           .arg(recordIds(keptPath).size()) +
                       log;
  QVERIFY2(found == liveAfter, qPrintable(seen));
  if (backupKept) {
    QVERIFY2(readFile(keptPath) == keptRecords, qPrintable(seen));
    QVERIFY2(readFile(QStringLiteral("CalcConfigBackup/config.json")) == "previous config", qPrintable(seen));
    QVERIFY2(diag.contains(QStringLiteral("Not copied back, ")) &&
                 diag.contains(QStringLiteral("The backup keeps the calculation records that are not back")),
             qPrintable(seen));
    QVERIFY2(readFile(livePath) == live, qPrintable(seen));
  } else {
    // The new backup is a copy of the calculator's folder, records and all.
    QVERIFY2(readFile(QStringLiteral("CalcConfigBackup/config.json")) == "config", qPrintable(seen));
    QVERIFY2(recordIds(keptPath) == liveAfter, qPrintable(seen));
    QVERIFY2(!diag.contains(QStringLiteral("initialization failed")), qPrintable(seen));
  }
}

// A backup whose "data" is no folder: what it holds is nowhere else unless the same file stands in its place, so
// the backup keeps it rather than going at the next start.
void TestAppInitializer::backupRecordsThatAreNoFolderStay_data() {
  QTest::addColumn<QString>("kind");  // what stands at "./CalcConfigBackup/data"
  QTest::newRow("a file") << "file";
  QTest::newRow("a FIFO") << "fifo";
  QTest::newRow("a link to a file") << "link";
  QTest::newRow("a link that leads nowhere") << "dangling";
}

void TestAppInitializer::backupRecordsThatAreNoFolderStay() {
  QFETCH(QString, kind);
  const QString data = QStringLiteral("CalcConfigBackup/data");
  writeFile(QStringLiteral("CalcConfigBackup/config.json"), "previous config");
  writeFile(QStringLiteral("CalcConfig/config.json"), "config");
  writeFile(QStringLiteral("CalcConfig/data/calculation_records.json"), "[]");
  if (kind == QLatin1String("file")) {
    writeFile(data, recordsText(1765000000500, 3));
  } else if (kind == QLatin1String("fifo")) {
    QCOMPARE(::mkfifo(QFile::encodeName(data).constData(), 0600), 0);
  } else {
    if (kind == QLatin1String("link")) writeFile(QStringLiteral("notes.json"), "notes");
    QVERIFY(QFile::link(QDir::current().absoluteFilePath(QStringLiteral("notes.json")), data));
  }
  const QString before = entryAt(data);
  for (int start = 1; start <= 2; ++start) {
    testsupport::DiagCapture diag;
    testsupport::await(AppInitializer::initializeAll());
    const QString seen =
        QStringLiteral("start %1: the backup's data is %2, its config.json \"%3\"\n")
            .arg(start)
            .arg(entryAt(data), QString::fromUtf8(readFile(QStringLiteral("CalcConfigBackup/config.json")))) +
        diag.lines().join(QLatin1Char('\n'));
    QVERIFY2(entryAt(data) == before, qPrintable(seen));
    QVERIFY2(readFile(QStringLiteral("CalcConfigBackup/config.json")) == "previous config", qPrintable(seen));
    QVERIFY2(diag.contains(QStringLiteral("Not copied back, a records folder that is no folder: ./") + data),
             qPrintable(seen));
  }
}

// A folder of the backup's records that cannot be made in the calculator's records folder (here one that is a
// link, which nothing is written through) keeps the backup: the folder is nowhere else.
void TestAppInitializer::subFolderThatCannotBeMadeStaysInTheBackup() {
  const QStringList backup = {"config.json", "data/calculation_records.json", "data/sub/notes.json"};
  makeTree(QStringLiteral("CalcConfigBackup"), backup);
  writeFile(QStringLiteral("elsewhere/calculation_records.json"), "data/calculation_records.json");
  makeTree(QStringLiteral("."), {QStringLiteral("CalcConfig/config.json")});
  QVERIFY(
      QFile::link(QDir::current().absoluteFilePath(QStringLiteral("elsewhere")), QStringLiteral("CalcConfig/data")));
  testsupport::DiagCapture diag;
  testsupport::await(AppInitializer::initializeAll());
  const QString seen =
      QStringLiteral("the backup holds %1\n").arg(listTree(QStringLiteral("CalcConfigBackup")).join(", ")) +
      diag.lines().join(QLatin1Char('\n'));
  QVERIFY2(listTree(QStringLiteral("CalcConfigBackup")) == backup, qPrintable(seen));
  QVERIFY2(diag.contains(QStringLiteral("Not copied back, no folder can be made for it: ./CalcConfigBackup/data/sub")),
           qPrintable(seen));
  QVERIFY(!QFileInfo::exists(QStringLiteral("elsewhere/sub")));
}

// What the calculator removed from its own records since the last start (a clear in the record window, the trim
// of the oldest) stays removed: that start left the backup a whole copy of them, so the calculator's file is the
// newer one, and only a file that did not descend from the backup's copy is completed from it.
void TestAppInitializer::recordsTheCalculatorRemovedStayRemoved() {
  const QString live = QStringLiteral("CalcConfig/data/calculation_records.json");
  const QString kept = QStringLiteral("CalcConfigBackup/data/calculation_records.json");
  writeFile(QStringLiteral("CalcConfig/config.json"), "config");
  writeFile(live, recordsText(1765000000010, 10));
  testsupport::await(AppInitializer::initializeAll());
  QCOMPARE(recordIds(kept), idsFrom(1765000000010, 10));
  const QByteArray cleared = recordsText(1765000000010, 4);
  writeFile(QStringLiteral("CalcConfig/config.json"), "config");
  writeFile(live, cleared);
  testsupport::DiagCapture diag;
  testsupport::await(AppInitializer::initializeAll());
  const QString seen = QStringLiteral("the calculator's records: %1; the backup's: %2\n")
                           .arg(recordIds(live).join(", "), recordIds(kept).join(", ")) +
                       diag.lines().join(QLatin1Char('\n'));
  QVERIFY2(readFile(live) == cleared, qPrintable(seen));
  QVERIFY2(readFile(kept) == cleared, qPrintable(seen));
  QVERIFY2(!diag.contains(QStringLiteral("initialization failed")), qPrintable(seen));
}

// A start that could not bring every record of the backup's back into the calculator's file (the file in use by a
// window saving, unreadable, no room to write it) leaves the backup as it was, and no mark that the two records
// folders are in step: at the next start the calculator's file, written anew meanwhile with a new calculation, is
// completed from the backup's copy, never taken as the newer one while the records only the backup holds go.
void TestAppInitializer::recordsLeftInTheBackupComeBackAtTheNextStart_data() {
  QTest::addColumn<QString>("keptOut");  // why the first start could not complete the calculator's file
  QTest::newRow("the calculator's file in use") << "in use";
  QTest::newRow("the calculator's file unreadable") << "unreadable";
  QTest::newRow("no room to write the calculator's file") << "no room";
}

void TestAppInitializer::recordsLeftInTheBackupComeBackAtTheNextStart() {
  QFETCH(QString, keptOut);
  const QString keptPath = QStringLiteral("CalcConfigBackup/data/calculation_records.json");
  const QString livePath = QStringLiteral("CalcConfig/data/calculation_records.json");
  const QByteArray keptRecords = recordsText(1765000000050, 50);
  writeFile(QStringLiteral("CalcConfigBackup/config.json"), "previous config");
  writeFile(keptPath, keptRecords);
  writeFile(QStringLiteral("CalcConfig/config.json"), "config");
  writeFile(livePath, keptOut == QLatin1String("unreadable") ? QByteArray("[{\"id\":") : QByteArray("[]"));
  {
    testsupport::DiagCapture diag;
    QLockFile lock(livePath + QStringLiteral(".lock"));
    if (keptOut == QLatin1String("in use")) QVERIFY(lock.tryLock(0));
    std::optional<FileSizeLimit> limit;
    if (keptOut == QLatin1String("no room")) limit.emplace(4096);
    testsupport::await(AppInitializer::initializeAll());
    limit.reset();
    const QString seen = QStringLiteral("first start: the backup's records: %1\n").arg(recordIds(keptPath).size()) +
                         diag.lines().join(QLatin1Char('\n'));
    QVERIFY2(readFile(keptPath) == keptRecords, qPrintable(seen));
    QVERIFY2(diag.contains(QStringLiteral("The backup keeps the calculation records that are not back")),
             qPrintable(seen));
  }
  // The calculator, meanwhile: a new calculation in a file of its own.
  const QByteArray newer = recordsText(1766000000000, 1, QStringLiteral("QS100"));
  writeFile(livePath, newer);
  testsupport::DiagCapture diag;
  testsupport::await(AppInitializer::initializeAll());
  const QStringList all = QStringList{QStringLiteral("1766000000000")} + idsFrom(1765000000050, 50);
  const QString seen = QStringLiteral("second start: the calculator's records: %1 (%2 …); the backup's: %3\n")
                           .arg(recordIds(livePath).size())
                           .arg(recordIds(livePath).mid(0, 3).join(QStringLiteral(", ")))
                           .arg(recordIds(keptPath).size()) +
                       diag.lines().join(QLatin1Char('\n'));
  QVERIFY2(recordIds(livePath) == all, qPrintable(seen));
  QVERIFY2(recordIds(keptPath) == all, qPrintable(seen));
  QVERIFY2(!diag.contains(QStringLiteral("initialization failed")), qPrintable(seen));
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
  const QStringList leftovers = {QStringLiteral("korvane_configs/QS600/") + stale,
                                 QStringLiteral("dataCache/") + stale,
                                 QStringLiteral("configs/") + stale,
                                 stale,
                                 QStringLiteral("DeviceLogs/2026-12-14/") + stale,
                                 QStringLiteral("CalcConfig/data/") + stale};
  // A folder the tool does not save to (not the calculator's backup: the start replaces it with "CalcConfig"), and
  // a file of another name.
  const QStringList kept = {QStringLiteral("notes/") + stale, QStringLiteral("configs/notes.json.backup")};
  for (const QString& path : leftovers + kept) writeFile(path, "x");
  testsupport::DiagCapture diag;
  testsupport::await(AppInitializer::initializeAll());
  for (const QString& path : leftovers) QVERIFY2(!QFile::exists(path), qPrintable(path));
  for (const QString& path : kept) QVERIFY2(QFile::exists(path), qPrintable(path));
  QVERIFY(diag.contains(QStringLiteral("Removed the temporary file of an interrupted save: ") +
                        QDir::current().filePath(QStringLiteral("dataCache/")) + stale));
}

void TestAppInitializer::cleanUpsNeverGoThroughLinks_data() {
  // A working folder of the tool that is a link to "elsewhere" (a folder of the technician's): the start moves the
  // calculator's folder and removes what interrupted saves left, but nothing where the link leads.
  QTest::addColumn<QString>("link");
  QTest::addColumn<QStringList>("workingFiles");  // made in the working directory beside the link
  QTest::addColumn<QString>("linkAfter");         // where the link is afterwards; "" when it is gone
  QTest::newRow("the calculator's records")
      << "CalcConfig/data" << QStringList{"CalcConfig/config.json"} << "CalcConfig/data";
  QTest::newRow("the calculator's folder") << "CalcConfig" << QStringList() << "CalcConfigBackup";
  QTest::newRow("the calculator's backup")
      << "CalcConfigBackup" << QStringList{"CalcConfig/config.json", "CalcConfig/data/calculation_records.json"} << "";
  QTest::newRow("temp") << "temp" << QStringList() << "temp";
  QTest::newRow("a folder on the way to assets/lang") << "assets" << QStringList() << "assets";
  QTest::newRow("a model folder of the command stores")
      << "korvane_configs/QS600" << QStringList{"korvane_configs/quick_commands_QS600.json"} << "korvane_configs/QS600";
}

void TestAppInitializer::cleanUpsNeverGoThroughLinks() {
  QFETCH(QString, link);
  QFETCH(QStringList, workingFiles);
  QFETCH(QString, linkAfter);
  const qint64 gone = testsupport::endedProcessId();
  QVERIFY(gone > 0);
  const QString stale = QStringLiteral(".korvane-save-%1-0123abcd").arg(gone);
  const QStringList elsewhere = {QStringLiteral("config.json"),
                                 QStringLiteral("records.lock"),
                                 stale,
                                 QStringLiteral("data/calculation_records.json"),
                                 QStringLiteral("data/records.lock"),
                                 QStringLiteral("data/") + stale,
                                 QStringLiteral("lang/") + stale};
  makeTree(QStringLiteral("elsewhere"), elsewhere);
  makeTree(QStringLiteral("."), workingFiles);
  QDir().mkpath(QFileInfo(link).path());
  QVERIFY(QFile::link(QDir::current().absoluteFilePath(QStringLiteral("elsewhere")), link));
  testsupport::await(AppInitializer::initializeAll());
  QStringList expected = elsewhere;
  expected.sort();
  // As one text, so a failure shows which files went.
  QCOMPARE(listTree(QStringLiteral("elsewhere")).join(QStringLiteral(", ")), expected.join(QStringLiteral(", ")));
  if (!linkAfter.isEmpty()) {
    QCOMPARE(QFileInfo(linkAfter).symLinkTarget(), QDir::current().absoluteFilePath(QStringLiteral("elsewhere")));
  }
}

// A records folder that is a link comes back as the link at every start, and the backup never takes a copy of
// what it leads to (a folder of the technician's, perhaps a large one, copied at every start).
void TestAppInitializer::linkedRecordsAreNeverCopiedIntoTheBackup() {
  const QStringList elsewhere = {QStringLiteral("calculation_records.json"), QStringLiteral("sub/more.json")};
  makeTree(QStringLiteral("elsewhere"), elsewhere);
  makeTree(QStringLiteral("."), {QStringLiteral("CalcConfig/config.json")});
  const QString target = QDir::current().absoluteFilePath(QStringLiteral("elsewhere"));
  QVERIFY(QFile::link(target, QStringLiteral("CalcConfig/data")));
  for (int start = 1; start <= 2; ++start) {
    testsupport::DiagCapture diag;
    testsupport::await(AppInitializer::initializeAll());
    const QString records = QFileInfo(QStringLiteral("CalcConfig/data")).symLinkTarget();
    QVERIFY2(records == target,
             qPrintable(QStringLiteral("start %1: CalcConfig/data leads to \"%2\"").arg(start).arg(records)));
    QCOMPARE(listTree(QStringLiteral("elsewhere")), elsewhere);
    const QStringList copied = listTree(QStringLiteral("CalcConfigBackup")).filter(QStringLiteral("data/"));
    QVERIFY2(copied.isEmpty(),
             qPrintable(QStringLiteral("start %1: the backup holds %2").arg(start).arg(copied.join(", "))));
    QVERIFY2(diag.contains(QStringLiteral("The backup holds no copy of the calculation records: a link, not a folder")),
             qPrintable(QStringLiteral("start %1:\n").arg(start) + diag.lines().join('\n')));
  }
}

void TestAppInitializer::servicesAreMadeInOrderAndFreedInReverse() {
  testsupport::ServiceSet::current().free();
  QStringList steps;
  {
    testsupport::DiagCapture diag;
    {
      ServiceOwner owner(WindowStartup::services());
      QVERIFY(!Logger::instance().isInitialized());
      QCOMPARE(ApiClient::instance().baseAddress(), ApiConfig::defaultBaseUrl() + QStringLiteral("/client"));
      // Every service of the bundle is handed on; only the window's root waits for a window.
      const AppServices& services = owner.services();
      QCOMPARE(services.config, &ConfigManager::instance());
      QCOMPARE(services.link, &CommunicationManager::instance());
      const auto* pointers = reinterpret_cast<void* const*>(&services);
      for (size_t i = 0; i < sizeof(AppServices) / sizeof(void*); ++i) {
        if (&pointers[i] != reinterpret_cast<void* const*>(&services.root) &&
            &pointers[i] != reinterpret_cast<void* const*>(&services.multiWindowHost))
          QVERIFY2(pointers[i], qPrintable(QString::number(i)));
      }
      QVERIFY(!services.root);
      QVERIFY(!services.multiWindowHost);
    }
    for (const QString& line : diag.lines()) {
      if (line.startsWith(QStringLiteral("Services: "))) steps << line;
    }
  }
  testsupport::ServiceSet::current().create();
  QCOMPARE(steps, ownerSteps());
  QCOMPARE(steps.first(), QStringLiteral("Services: created Logger"));
  QCOMPARE(steps.last(), QStringLiteral("Services: freed Logger"));
}

void TestAppInitializer::wholeServiceSetStartsAndTearsDownTwice() {
  // Each round leaves the services holding what a session leaves: network managers that sent requests, an image
  // cache prepared, the command stores read, a serial provider handed to the link, tooltips seen by their filter.
  // Under AddressSanitizer the leak check at the program's end counts whatever the freeing lost.
  testsupport::ServiceSet::current().free();
  for (int round = 0; round < 2; ++round) {
    {
      ServiceOwner owner(WindowStartup::services(), false);
      Preferences::instance().setFilePath(QDir::current().filePath(QStringLiteral("round-prefs.json")));
      QVERIFY(Preferences::instance().setInt(QStringLiteral("round"), round));
      ApiClient::instance().updateBaseUrl(testsupport::refusedUrl());
      QVERIFY(!testsupport::await(ApiClient::instance().post(QStringLiteral("/user/login"))).ok());
      testsupport::await(ImageCacheManager::instance().init());
      QCOMPARE(testsupport::await(
                   ImageCacheManager::instance().getImagePath(testsupport::refusedUrl() + QStringLiteral("/a.png"))),
               ImageCacheManager::defaultImage());
      QVERIFY(!testsupport::await(DriverService::instance().downloadDriverToDriverDir(
                                      testsupport::refusedUrl() + QStringLiteral("/d.zip"), QStringLiteral("QS600")))
                   .isEmpty());
      QCOMPARE(testsupport::await(ConfigManager::instance().init()), QString());
      CommunicationManager::instance().adoptSerialPortProvider(
          new SerialPortProvider(SerialPortNotificationSimulator::instance()));
      delete new VelkTooltip(new QWidget, VelkTooltip::standard(QStringLiteral("tip"), TooltipPlacement::top, 12));
      QCOMPARE(owner.services().ui, &WindowCoreUi::instance());
    }
    deletePendingObjects();
  }
  testsupport::ServiceSet::current().create();
  QVERIFY(!Preferences::instance().contains(QStringLiteral("round")));
}

void TestAppInitializer::serviceUsedWithoutItsOwnerEndsTheProcess() {
  if (qEnvironmentVariableIsSet("KORVANE_UNOWNED_SERVICE_CHILD")) {
    testsupport::ServiceSet::current().free();
    ApiClient::instance();
    QFAIL("a service without its owner was handed out");
  }
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KORVANE_UNOWNED_SERVICE_CHILD"), QStringLiteral("1"));
  // The child's end is the expected crash: without the test library's debugger stack dump (seconds of gdb, more
  // than the wait on a busy machine).
  env.insert(QStringLiteral("QTEST_DISABLE_STACK_DUMP"), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("serviceUsedWithoutItsOwnerEndsTheProcess")});
  QVERIFY(child.waitForFinished(testsupport::kAwaitTimeoutMs));
  const QString errors = QString::fromUtf8(child.readAll());
  QVERIFY2(child.exitStatus() == QProcess::CrashExit, qPrintable(errors));
  QVERIFY2(errors.contains(QStringLiteral("Services: ApiClient used before its creation or after its freeing")),
           qPrintable(errors));
}
