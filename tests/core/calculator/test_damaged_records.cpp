#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <csignal>
#include <cstdarg>
#include <ctime>
#include <optional>
#include <string>

#include "core/calculator/calc_config_backup.h"
#include "core/calculator/calculation_record_service.h"
#include "core/calculator/records_file.h"
#include "core/startup/app_initializer.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/test_files.h"

// Kill points: a start run in a child process ends (as a crash would end it) right before its n-th change to the
// file system; everything it did before stays as it left it. The calls are the C library's, which the program's
// own definitions below take the place of, and they change nothing unless a child armed them. The folder
// "./CalcConfig" can be made to behave as a mount point (renames across it fail, it cannot be removed), so the
// copy the move makes there is cut short too.
namespace damaged_records {
long g_killAt = 0;  // 0: never
long g_changes = 0;
bool g_calcConfigIsAMount = false;
constexpr int kKilledExit = 86;

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void change() {
  if (g_killAt > 0 && ++g_changes >= g_killAt) ::_exit(kKilledExit);
}

// Where path lies against "./CalcConfig": 0 outside, 1 inside, 2 the folder itself.
int placeOf(const char* path) {
  const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(QFile::decodeName(path)));
  const QString point = QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("CalcConfig")));
  if (absolute == point) return 2;
  return absolute.startsWith(point + QLatin1Char('/')) ? 1 : 0;
}

// The error of a rename or link between the two paths across the stand-in mount point; 0 when none.
int acrossTheMount(const char* from, const char* to) {
  if (!g_calcConfigIsAMount) return 0;
  const int a = placeOf(from);
  const int b = placeOf(to);
  if (a == 2 || b == 2) return EBUSY;
  return (a == 0) != (b == 0) ? EXDEV : 0;
}

int failWith(int error) {
  errno = error;
  return -1;
}

bool creates(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }
}  // namespace damaged_records

extern "C" {
int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (damaged_records::creates(flags)) {
    va_list args;
    va_start(args, flags);
    mode = mode_t(va_arg(args, int));
    va_end(args);
    damaged_records::change();
  }
  static const auto real = damaged_records::next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (damaged_records::creates(flags)) {
    va_list args;
    va_start(args, flags);
    mode = mode_t(va_arg(args, int));
    va_end(args);
    damaged_records::change();
  }
  static const auto real = damaged_records::next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}
int rename(const char* from, const char* to) {
  damaged_records::change();
  if (const int error = damaged_records::acrossTheMount(from, to)) return damaged_records::failWith(error);
  static const auto real = damaged_records::next<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  damaged_records::change();
  if (fromDir == AT_FDCWD && toDir == AT_FDCWD) {
    if (const int error = damaged_records::acrossTheMount(from, to)) return damaged_records::failWith(error);
  }
  static const auto real =
      damaged_records::next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  return real(fromDir, from, toDir, to, flags);
}
int link(const char* from, const char* to) {
  damaged_records::change();
  if (const int error = damaged_records::acrossTheMount(from, to)) return damaged_records::failWith(error);
  static const auto real = damaged_records::next<int (*)(const char*, const char*)>("link");
  return real(from, to);
}
int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  damaged_records::change();
  static const auto real = damaged_records::next<int (*)(int, const char*, int, const char*, int)>("linkat");
  return real(fromDir, from, toDir, to, flags);
}
int unlink(const char* path) {
  damaged_records::change();
  static const auto real = damaged_records::next<int (*)(const char*)>("unlink");
  return real(path);
}
int rmdir(const char* path) {
  damaged_records::change();
  if (damaged_records::g_calcConfigIsAMount && damaged_records::placeOf(path) == 2) {
    return damaged_records::failWith(EBUSY);
  }
  static const auto real = damaged_records::next<int (*)(const char*)>("rmdir");
  return real(path);
}
int mkdir(const char* path, mode_t mode) {
  damaged_records::change();
  static const auto real = damaged_records::next<int (*)(const char*, mode_t)>("mkdir");
  return real(path, mode);
}
}

namespace damaged_records {

const QString kLive = QStringLiteral("CalcConfig/data/calculation_records.json");
const QString kKept = QStringLiteral("CalcConfigBackup/data/calculation_records.json");
const QString kMark = QStringLiteral(".calc_records_in_step");
// Under Europe/Berlin the clocks skip from 02:00 to 03:00 that night.
const QByteArray kSkippedTime = "2026-03-29T02:30:00.000";

QByteArray recordText(qint64 id, const QByteArray& timestamp = "2026-12-01T10:00:00.000") {
  return QStringLiteral(
             R"({"id":"%1","deviceName":"QS600","modeName":"Smart","timestamp":"%2","inputValues":{"interval":"%3"},)"
             R"("inputUnits":{},"results":{}})")
      .arg(id)
      .arg(QString::fromLatin1(timestamp))
      .arg(id % 1000)
      .toUtf8();
}

// A records file of count records, newest first, the newest with the id newest.
QByteArray listOf(qint64 newest, int count) {
  QByteArrayList records;
  for (int i = 0; i < count; ++i) records << recordText(newest - i);
  return '[' + records.join(',') + ']';
}

// text (a list) with element put in front.
QByteArray withInFront(const QByteArray& element, const QByteArray& text) {
  return '[' + element + (text == "[]" ? QByteArray("]") : ',' + text.mid(1));
}

QStringList idsFrom(qint64 newest, int count) {
  QStringList ids;
  for (int i = 0; i < count; ++i) ids << QString::number(newest - i);
  return ids;
}

// The ids of the readable records of the records file at path; none when it holds no list.
QSet<QString> readableIds(const QString& path) {
  QSet<QString> ids;
  const QByteArray text = testsupport::readFile(path);
  if (text.trimmed().isEmpty() || text == "<missing>") return ids;
  for (const CalculationRecord& record : records_file::decode(text).records) ids.insert(record.id);
  return ids;
}

// Those of wanted that are in none of the files.
QStringList missingFrom(const QStringList& wanted, const QStringList& files) {
  QSet<QString> found;
  for (const QString& file : files) found.unite(readableIds(file));
  QStringList missing;
  for (const QString& id : wanted) {
    if (!found.contains(id)) missing << id;
  }
  return missing;
}

QStringList brokenFiles() {
  return QDir(QStringLiteral("CalcConfig/data")).entryList({QStringLiteral("*.broken-*")}, QDir::Files);
}

CalculationRecord newRecord(qint64 id) {
  CalculationRecord record;
  record.id = QString::number(id);
  record.deviceName = QStringLiteral("QS600");
  record.modeName = QStringLiteral("Smart");
  record.timestamp = QDateTime::currentDateTime();
  record.inputValues = Json::object({{"interval", "30"}});
  record.results = Json::object();
  return record;
}

// A calculator window's save through its own service, as a window opened afresh makes it.
bool saveInANewWindow(qint64 id) {
  testsupport::renewServices();
  return testsupport::await(CalculationRecordService::getInstance().saveRecord(newRecord(id)));
}

void setTimeZone(const QByteArray& zone) {
  if (zone.isEmpty()) {
    qunsetenv("TZ");
  } else {
    qputenv("TZ", zone);
  }
  ::tzset();
}

// Files larger than limit cannot be written while alive (the way a full disk fails a write).
class SizeLimit {
 public:
  explicit SizeLimit(rlim_t limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_saved);
    rlimit lowered = m_saved;
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~SizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }

 private:
  rlimit m_saved{};
};

// A small file system mounted at path (in a mount namespace of the test's own) and filled up; failure() says why
// when this machine cannot mount one.
class FullFileSystem {
 public:
  explicit FullFileSystem(const QString& path) : m_name(QFile::encodeName(QDir::current().absoluteFilePath(path))) {
    QDir().mkpath(path);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", m_name.constData(), "tmpfs", 0, "size=64k") != 0) {
      m_failure = QStringLiteral("no file system can be mounted here: ") + qt_error_string(errno);
      return;
    }
    m_mounted = true;
  }
  ~FullFileSystem() {
    if (m_mounted) ::umount2(m_name.constData(), MNT_DETACH);
  }
  // Fills what is left with one file.
  void fill() {
    QFile filler(QFile::decodeName(m_name) + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly)) return;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
  }
  QString failure() const { return m_failure; }

 private:
  QByteArray m_name;
  QString m_failure;
  bool m_mounted = false;
};

}  // namespace damaged_records

using namespace damaged_records;

// The calculation records against damaged records files: the start-up's move of the calculator's folder, the
// calculator's own saves, and a start killed at any of its steps.
class TestDamagedRecords : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    clock_source::setTimeScale(0.001);
    // A record made where the clocks did not skip the hour it names.
    setTimeZone("Europe/Berlin");
  }
  void cleanupTestCase() { setTimeZone(m_zone); }

  void init() {
    const QString dir = testsupport::workDir() + QStringLiteral("/case");
    QDir::setCurrent(testsupport::workDir());
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QDir::setCurrent(dir);
    testsupport::renewServices();
  }
  void cleanup() { QDir::setCurrent(testsupport::workDir()); }

  // The calculator's records file damaged since the last start (the backup holds the 50 records that start left),
  // with and without that start's mark: the start never takes a file that holds no list for the newer copy, the
  // backup keeps every record that is not back, the calculator reads every record it can and writes back the
  // others as they were, and after its next save and the next start every record is with the calculator.
  void damagedFileLosesNoRecord_data() {
    QTest::addColumn<QByteArray>("live");
    QTest::addColumn<QByteArray>("kept");    // an element of live that must stay as it is
    QTest::addColumn<bool>("list");          // live is a list (readable elements are read, the others kept)
    QTest::addColumn<QStringList>("extra");  // ids live holds beyond the backup's
    QTest::addColumn<bool>("mark");          // the last start's mark
    const QByteArray backup = listOf(1765000000050, 50);
    const QByteArray skipped = recordText(1765000000100, kSkippedTime);
    const QByteArray wrongType = R"({"id":"1765000000100","deviceName":"QS600","modeName":"Smart",)"
                                 R"("timestamp":"2026-12-01T10:00:00.000","inputValues":[1, 2],"results":{}})";
    const QByteArray noRecord = R"("a note")";
    struct Damage {
      const char* name;
      QByteArray live;
      QByteArray kept;
      bool list;
      QStringList extra;
    };
    const QList<Damage> damages = {
        {"cut in half", backup.left(backup.size() / 2), {}, false, {}},
        {"garbage{", "garbage{", {}, false, {}},
        {"empty", "", {}, false, {}},
        {"a record whose local time the clocks skip", withInFront(skipped, backup), skipped, true, {"1765000000100"}},
        {"a record with a field of a wrong type", withInFront(wrongType, backup), wrongType, true, {}},
        {"an element that is no record", withInFront(noRecord, backup), noRecord, true, {}},
    };
    for (const Damage& damage : damages) {
      for (const bool mark : {true, false}) {
        QTest::addRow("%s, %s", damage.name, mark ? "the last start's mark" : "no mark")
            << damage.live << damage.kept << damage.list << damage.extra << mark;
      }
    }
  }

  void damagedFileLosesNoRecord() {
    QFETCH(QByteArray, live);
    QFETCH(QByteArray, kept);
    QFETCH(bool, list);
    QFETCH(QStringList, extra);
    QFETCH(bool, mark);
    const QByteArray backup = listOf(1765000000050, 50);
    testsupport::writeFile(QStringLiteral("CalcConfigBackup/config.json"), "previous config");
    testsupport::writeFile(kKept, backup);
    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), "config");
    testsupport::writeFile(kLive, live);
    if (mark) testsupport::writeFile(kMark, "");
    const QStringList everyId = extra + idsFrom(1765000000050, 50);
    const auto seen = [&](const QString& when, const testsupport::DiagCapture& diag) {
      return QStringLiteral(
                 "%1: the calculator's file holds %2 readable records (%3 bytes), the backup's %4; "
                 "missing: %5; set aside: %6\n")
                 .arg(when)
                 .arg(readableIds(kLive).size())
                 .arg(QFileInfo(kLive).size())
                 .arg(readableIds(kKept).size())
                 .arg(missingFrom(everyId, {kLive, kKept}).join(QStringLiteral(", ")),
                      brokenFiles().join(QStringLiteral(", "))) +
             diag.lines().join(QLatin1Char('\n'));
    };

    {
      testsupport::DiagCapture diag;
      testsupport::await(AppInitializer::initializeAll());
      const QString after = seen(QStringLiteral("after the start"), diag);
      QVERIFY2(missingFrom(everyId, {kLive, kKept}).isEmpty(), qPrintable(after));
      if (!list && !live.isEmpty()) {
        // Never the newer copy: both stay as they were.
        QVERIFY2(testsupport::readFile(kKept) == backup, qPrintable(after));
        QVERIFY2(testsupport::readFile(kLive) == live, qPrintable(after));
        QVERIFY2(diag.contains(QStringLiteral("Not copied back, the calculator's records file cannot be read")),
                 qPrintable(after));
      }
      if (!kept.isEmpty()) QVERIFY2(testsupport::readFile(kLive).contains(kept), qPrintable(after));
    }

    testsupport::DiagCapture diag;
    QVERIFY2(saveInANewWindow(1765000000200), qPrintable(seen(QStringLiteral("the save"), diag)));
    const QString afterSave = seen(QStringLiteral("after the calculator's save"), diag);
    if (list) {
      // Every readable record listed, the others written back as they were; nothing set aside.
      QVERIFY2(CalculationRecordService::instance().getRecords().size() == everyId.size() + 1, qPrintable(afterSave));
      QVERIFY2(brokenFiles().isEmpty(), qPrintable(afterSave));
      QVERIFY2(testsupport::readFile(kLive).contains(',' + kept + ','), qPrintable(afterSave));
    }

    diag.clear();
    testsupport::renewServices();
    testsupport::await(AppInitializer::initializeAll());
    const QString afterRestart = seen(QStringLiteral("after the next start"), diag);
    QVERIFY2(missingFrom(everyId + QStringList{QStringLiteral("1765000000200")}, {kLive}).isEmpty(),
             qPrintable(afterRestart));
    if (!kept.isEmpty()) QVERIFY2(testsupport::readFile(kLive).contains(kept), qPrintable(afterRestart));
  }

  // An element the calculator cannot read stays in the file byte for byte, at its place, through a save and a
  // clear of other records; the others are listed.
  void unreadableElementStaysAsItIs_data() {
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<bool>("readable");
    QTest::newRow("a local time the clocks skip") << recordText(1765000000020, kSkippedTime) << true;
    QTest::newRow("a local time the clocks skip, with microseconds")
        << recordText(1765000000020, "2026-03-29T02:59:59.999500") << true;
    QTest::newRow("input values in a list")
        << QByteArray(
               R"({"id":"1765000000020","deviceName":"QS600","modeName":"Smart","timestamp":"2026-12-01T10:00:00.000",)"
               R"("inputValues":[],"results":{}})")
        << false;
    QTest::newRow("a time that is no date") << recordText(1765000000020, "yesterday") << false;
    QTest::newRow("no id") << QByteArray(R"({"deviceName":"QS600","modeName":"Smart",)"
                                         R"("timestamp":"2026-12-01T10:00:00.000","inputValues":{},"results":{}})")
                           << false;
    QTest::newRow("a unit that is a number")
        << QByteArray(R"({"id":"1765000000020","deviceName":"QS600","modeName":"Smart",)"
                      R"("timestamp":"2026-12-01T10:00:00.000","inputValues":{},"inputUnits":{"a":5},"results":{}})")
        << false;
    QTest::newRow("a number") << QByteArray("42") << false;
    QTest::newRow("a list, written with blanks") << QByteArray("[ 1,\n  \"two\" ]") << false;
    QTest::newRow("null") << QByteArray("null") << false;
  }

  void unreadableElementStaysAsItIs() {
    QFETCH(QByteArray, element);
    QFETCH(bool, readable);
    const QByteArray newer = recordText(1765000000030);
    const QByteArray older = recordText(1765000000010);
    const QByteArray other = QByteArray(recordText(1765000000005)).replace("\"Smart\"", "\"Eco\"");
    const QByteArray around = ',' + element + ',' + older + ',' + other + ']';
    testsupport::writeFile(kLive, '[' + newer + ",\n  " + element + " ," + older + ',' + other + ']');
    CalculationRecordService& records = CalculationRecordService::getInstance();
    testsupport::DiagCapture diag;
    const qsizetype listed = records.getRecords().size();
    QVERIFY2(listed == (readable ? 4 : 3), qPrintable(diag.lines().join(QLatin1Char('\n'))));
    QVERIFY(testsupport::await(records.saveRecord(newRecord(1765000000040))));
    QByteArray text = testsupport::readFile(kLive);
    QVERIFY2(text.endsWith(',' + newer + around), text.constData());
    QVERIFY2(brokenFiles().isEmpty(), qPrintable(brokenFiles().join(", ")));
    // A clear of the mode "Smart" keeps what it cannot tell the mode of.
    QVERIFY(testsupport::await(records.clearRecordsByDeviceAndMode(QStringLiteral("QS600"), QStringLiteral("Smart"))));
    text = testsupport::readFile(kLive);
    const QByteArray left = readable ? '[' + other + ']' : '[' + element + ',' + other + ']';
    QVERIFY2(text == left, text.constData());
  }

  // A lock file that cannot be made for want of room is said so, never taken for a lock held by another start;
  // the folder and its records stay where they are.
  void fullDiskIsNoLockHeldByAnother_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("because");
    QTest::newRow("a full file system") << "tmpfs"
                                        << "No space left on device";
    QTest::newRow("a file size limit") << "limit"
                                       << "File too large";
  }

  void fullDiskIsNoLockHeldByAnother() {
    QFETCH(QString, kind);
    QFETCH(QString, because);
    const QByteArray records = listOf(1765000000003, 3);
    std::optional<FullFileSystem> full;
    if (kind == QLatin1String("tmpfs")) {
      full.emplace(QStringLiteral("full"));
      if (!full->failure().isEmpty()) QSKIP(qPrintable(full->failure()));
      QDir::setCurrent(QStringLiteral("full"));
    }
    testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), "config");
    testsupport::writeFile(kLive, records);
    CalculationRecordService& service = CalculationRecordService::getInstance();
    std::optional<SizeLimit> limit;
    if (full) {
      full->fill();
    } else {
      limit.emplace(0);
    }
    testsupport::DiagCapture diag;
    const QString error = testsupport::await(calc_config_backup::moveAside());
    const bool saved = testsupport::await(service.saveRecord(newRecord(1765000000004)));
    limit.reset();
    const QString seen = QStringLiteral("the move: \"%1\"\n").arg(error) + diag.lines().join(QLatin1Char('\n'));
    QVERIFY2(error == QStringLiteral("Cannot create the lock file ./CalcConfigBackup.lock: ") + because +
                          QStringLiteral("; CalcConfig left in place"),
             qPrintable(seen));
    QVERIFY2(!saved && diag.contains(QStringLiteral("cannot create the lock file ") + service.filePath() +
                                     QStringLiteral(".lock: ") + because),
             qPrintable(seen));
    QVERIFY2(testsupport::readFile(kLive) == records, qPrintable(seen));
    QVERIFY2(QFileInfo(QStringLiteral("CalcConfig/config.json")).isFile(), qPrintable(seen));
    QDir::setCurrent(testsupport::workDir());
  }

  // A start killed right before any of its changes to the folders, then a calculator window's save, then the next
  // start: the calculator holds every record it held before and every record only the backup held (unless the
  // calculator had removed it since the last start).
  void noRecordLostWhereverAStartIsKilled_data() {
    QTest::addColumn<QByteArray>("live");
    QTest::addColumn<bool>("mark");
    QTest::addColumn<bool>("mount");
    QTest::addColumn<QStringList>("wanted");
    const QByteArray backup = listOf(1765000000010, 10);
    const QByteArray newer = withInFront(recordText(1765000000012), withInFront(recordText(1765000000011), backup));
    const QByteArray cleared = withInFront(recordText(1765000000011), listOf(1765000000006, 6));
    const QStringList all = idsFrom(1765000000012, 12);
    for (const bool mount : {false, true}) {
      const char* where = mount ? ", a mount point" : "";
      QTest::addRow("in step, new records since%s", where) << newer << true << mount << all;
      QTest::addRow("in step, records cleared since%s", where)
          << cleared << true << mount << QStringList{"1765000000011"} + idsFrom(1765000000006, 6);
      QTest::addRow("written anew%s", where)
          << listOf(1765000000013, 3) << false << mount << idsFrom(1765000000013, 3) + idsFrom(1765000000010, 10);
      QTest::addRow("in step, the calculator's file cut%s", where)
          << newer.left(newer.size() / 2) << true << mount << idsFrom(1765000000010, 10);
      // As an earlier version's move left them: the calculator's folder without its records.
      QTest::addRow("records only in the backup%s", where)
          << QByteArray("<none>") << false << mount << idsFrom(1765000000010, 10);
    }
  }

  void noRecordLostWhereverAStartIsKilled() {
    QFETCH(QByteArray, live);
    QFETCH(bool, mark);
    QFETCH(bool, mount);
    QFETCH(QStringList, wanted);
    const QString folder = QDir::currentPath();
    int points = 0;
    for (long n = 1;; ++n) {
      QDir::setCurrent(testsupport::workDir());
      QDir(folder).removeRecursively();
      QDir().mkpath(folder);
      QDir::setCurrent(folder);
      testsupport::writeFile(QStringLiteral("CalcConfigBackup/config.json"), "previous config");
      testsupport::writeFile(kKept, listOf(1765000000010, 10));
      testsupport::writeFile(QStringLiteral("CalcConfig/config.json"), "config");
      testsupport::writeFile(QStringLiteral("CalcConfig/lang/deviceCalculation_en.json"), "{}");
      if (live != "<none>") testsupport::writeFile(kLive, live);
      if (mark) testsupport::writeFile(kMark, "");
      g_calcConfigIsAMount = mount;
      const pid_t child = ::fork();
      if (child == 0) {
        g_changes = 0;
        g_killAt = n;
        QCoro::Task<QString> start = calc_config_backup::moveAside();
        ::_exit(start.isReady() ? 0 : 3);
      }
      int status = 0;
      QVERIFY(child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status));
      if (WEXITSTATUS(status) == 0) break;
      QCOMPARE(WEXITSTATUS(status), kKilledExit);
      ++points;
      testsupport::DiagCapture diag;
      const qint64 made = 1765000000100 + n;
      const bool saved = saveInANewWindow(made);
      testsupport::await(calc_config_backup::moveAside());
      g_calcConfigIsAMount = false;
      const QStringList missing = missingFrom(wanted + QStringList{QString::number(made)}, {kLive});
      QVERIFY2(saved && missing.isEmpty(),
               qPrintable(QStringLiteral("killed before change %1: the calculator's save %2, missing: %3\n")
                              .arg(n)
                              .arg(saved ? "made" : "failed")
                              .arg(missing.join(QStringLiteral(", "))) +
                          diag.lines().join(QLatin1Char('\n'))));
    }
    g_calcConfigIsAMount = false;
    QVERIFY2(points >= 5, qPrintable(QStringLiteral("only %1 kill points").arg(points)));
  }

 private:
  QByteArray m_zone = qgetenv("TZ");
};

KORVANE_TEST_MAIN(TestDamagedRecords)
#include "test_damaged_records.moc"
