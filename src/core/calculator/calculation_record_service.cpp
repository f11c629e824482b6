/*
 * Keeps calculation records as a JSON list in one file and changes that list by reading it,
 * altering it in memory and rewriting the whole file. A save or clear goes through
 * changeUnderLock: acquire waits for this window's turn and for the lock file, then the list is
 * read, handed to the caller's change, written and released. The text and records of the last
 * successful write stay in memory and spare a second decoding. getRecords reads without taking the
 * lock. prepared has to run first, because it sets the path that everything else depends on.
 */
#include "core/calculator/calculation_record_service.h"

#include <qcoro/qcorotimer.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPointer>
#include <chrono>
#include <cmath>

#include "core/app/diagnostics.h"
#include "core/calculator/calc_files.h"
#include "core/calculator/records_file.h"
#include "core/util/atomic_file.h"
#include "core/util/clock.h"
#include "core/util/lock_file.h"
#include "core/util/regular_file.h"
#include "core/util/service_slot.h"
#include "core/util/set_aside.h"

namespace {

ServiceSlot<CalculationRecordService> g_calculationRecordService("CalculationRecordService");

// The other window holds the lock for one read and rewrite (a few milliseconds at 1000 records).
constexpr int kLockWaitMs = 10000;
// A move of the calculator's folder takes the records' folder away for two renames.
constexpr int kFolderWaitMs = 2000;
// A holder writes its details right after creating the lock: one that still names none after this was abandoned.
constexpr int kUnreadableLockMs = 2000;
constexpr std::chrono::milliseconds kLockPoll{3};
constexpr int kPauseAfterSaveMs = 50;

// Walks nested arrays and objects, since JSON has no form for NaN or infinity. Integers, strings,
// booleans and null pass; {"a": [1.5, NaN]} fails at the inner element.
bool allFinite(const Json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const Json& element : value) {
      if (!allFinite(element)) return false;
    }
  }
  return true;
}

// Covers only a lock file that exists but names no holder; when getLockInfo can read the details,
// the decision is left to QLockFile. The age comes from the modification time: at 2500 ms the file
// counts as abandoned, at 500 ms its holder may still be writing. A file that has vanished
// meanwhile has no valid time and gives false.
bool isAbandoned(const QLockFile& lock, const QString& path) {
  qint64 pid = 0;
  QString host;
  QString application;
  if (lock.error() != QLockFile::LockFailedError || lock.getLockInfo(&pid, &host, &application)) return false;
  const QDateTime created = QFileInfo(path).lastModified();
  return created.isValid() && created.msecsTo(QDateTime::currentDateTime()) > kUnreadableLockMs;
}

}  // namespace

void CalculationRecordService::initInstance() { g_calculationRecordService.create(new CalculationRecordService()); }
void CalculationRecordService::freeInstance() { g_calculationRecordService.free(); }
CalculationRecordService& CalculationRecordService::instance() { return g_calculationRecordService.get(); }

CalculationRecordService& CalculationRecordService::getInstance(QString* error) { return instance().prepared(error); }

CalculationRecordService& CalculationRecordService::prepared(QString* error) {
  if (!m_initialized) {
    // Set before the attempt, so a failed initialization is not repeated and its error reaches
    // only the first caller.
    m_initialized = true;
    const QString failure = initialize();
    if (error) *error = failure;
  }
  return *this;
}

QString CalculationRecordService::initialize() {
  const QString folder = calc_files::localPath(QStringLiteral("data"));
  if (!QFileInfo(folder).isDir()) {
    if (!QDir().mkpath(folder)) {
      diag(QStringLiteral("✗ Failed to initialize calculation record service: cannot create ") + folder);
      // m_markPath stays empty on this path, which turns dropRecordsInStepMark into a no-op. No
      // file is created here: a read finds none and reports anew, and the first save writes it.
      // The caller gets no error, only the log lines.
      m_filePath = QDir::current().filePath(QStringLiteral("calculation_records.json"));
      diag(QStringLiteral("⚠ Fallback to current directory: ") + m_filePath);
      return QString();
    }
    diag(QStringLiteral("✓ Created data directory: ") + folder);
  }
  m_filePath = folder + QStringLiteral("/calculation_records.json");
  m_markPath = QDir::current().filePath(QLatin1String(calc_files::kRecordsInStepMark));
  if (!QFileInfo::exists(m_filePath)) {
    QString error;
    // The mark goes before the empty list is written, so an interruption between the two cannot
    // leave a fresh list beside a mark made for the old one.
    dropRecordsInStepMark();
    if (!atomic_file::write(m_filePath, QByteArrayLiteral("[]"), &error)) {
      // m_filePath is already set, so a later save can still try to write the file.
      return QStringLiteral("Cannot create ") + m_filePath + QStringLiteral(": ") + error;
    }
    diag(QStringLiteral("✓ Created new records file: ") + m_filePath);
  }
  diag(QStringLiteral("✓ Calculation records service initialized: ") + m_filePath);
  return QString();
}

// Reports a problem through the flags of the result and the log, not through an error text: broken
// makes the caller move the file aside first, anew makes it drop the mark.
CalculationRecordService::Read CalculationRecordService::read(qsizetype keep, bool mayBeWritten) const {
  Read result;
  if (m_filePath.isEmpty() || !QFileInfo::exists(m_filePath)) {
    diag(QStringLiteral("ℹ No records file found, returning empty list"));
    result.anew = true;
    return result;
  }
  QString error;
  // Only a regular file is read: a FIFO in its place would freeze the window.
  const QByteArray text = regular_file::read(m_filePath, json::kMaxBytes, &error).value_or(QByteArray());
  QString newest;
  QString oldest;
  const auto describe = [](const QString& device, const QString& mode, const QString& id) {
    return device + QLatin1Char('-') + mode + QStringLiteral(" (id ") + id.left(10) + QStringLiteral("...)");
  };
  records_file::Decoded& decoded = result.decoded;
  if (error.isEmpty()) {
    if (text.isEmpty() || text == "[]") {
      diag(QStringLiteral("ℹ No records found in file"));
      // A file of zero length counts as no list at all, while "[]" is a valid empty list and
      // leaves the flag false.
      result.anew = text.isEmpty();
      return result;
    }
    // The whole text is compared, so any change by another window leads to decoding. The test for
    // an empty m_written also protects constFirst and constLast below.
    if (mayBeWritten && !m_written.isEmpty() && text == m_writtenText) {
      result.written = true;
      decoded.count = m_written.size();
      const Stored& first = m_written.constFirst();
      const Stored& last = m_written.constLast();
      newest = describe(first.deviceName, first.modeName, first.id);
      oldest = describe(last.deviceName, last.modeName, last.id);
    } else {
      decoded = records_file::decode(text, keep);
      error = decoded.error;
      if (!decoded.records.isEmpty()) {
        const CalculationRecord& first = decoded.records.constFirst();
        newest = describe(first.deviceName, first.modeName, first.id);
        // records may stop at the first keep elements, so the oldest entry is described from the
        // last names that the decoder noted.
        oldest = describe(decoded.lastDeviceName, decoded.lastModeName, decoded.lastId);
      }
    }
  }
  if (!error.isEmpty()) {
    diag(QStringLiteral("✗ Failed to load calculation records: ") + error);
    // decoded refers into result, so this also discards anything decoded before the failure; no
    // caller sees a partial list.
    result = Read();
    result.broken = true;
    return result;
  }
  diag(QStringLiteral("📖 Loaded ") + QString::number(decoded.count) + QStringLiteral(" records from file"));
  if (!decoded.unreadable.isEmpty()) {
    diag(QStringLiteral("⚠ %1 records cannot be read and stay in the file as they are (the first: %2)")
             .arg(decoded.unreadable.size())
             .arg(decoded.unreadable.constFirst().error));
  }
  if (!newest.isEmpty()) {
    diag(QStringLiteral("   Newest: ") + newest);
    diag(QStringLiteral("   Oldest: ") + oldest);
  }
  return result;
}

QList<CalculationRecord> CalculationRecordService::getRecords() const { return read().decoded.records; }

// Serves the operations of one window by ticket. With m_serving at 4, ticket 4 tries the lock
// while ticket 5 only sleeps and looks again, until m_serving becomes 5. Each failure after the
// turn has come must advance m_serving itself, or all later tickets would wait forever; after
// success, release does it.
QCoro::Task<bool> CalculationRecordService::acquire(QLockFile* lock, QString* error) {
  const quint64 ticket = m_nextTicket++;
  QPointer<CalculationRecordService> self(this);
  const QString lockPath = m_filePath + QStringLiteral(".lock");
  QElapsedTimer waited;
  // Time spent queueing counts too, but the limit is tested only after a tryLock, so an operation
  // that waited long for its turn still gets one attempt.
  waited.start();
  for (;;) {
    if (ticket == self->m_serving) {
      // The lock reads the whole of a lock file it finds: a FIFO there would never answer, a large file would hold
      // the save for as long as it takes to read.
      if (const std::optional<QString> why = regular_file::notPlainFile(lockPath, regular_file::kMaxLockBytes)) {
        *error = QStringLiteral("cannot use the lock file: ") + *why;
        ++self->m_serving;
        co_return false;
      }
      // A zero timeout never blocks the thread; the waiting is done by the suspension at the end
      // of the loop.
      if (lock->tryLock(0)) co_return true;
      // With the abandoned file removed, the lock is tried again at once, without a sleep.
      if (isAbandoned(*lock, lockPath) && lock->removeStaleLockFile()) continue;
      // A move of the calculator's folder takes the records' folder away for a moment: wait for it to return.
      const bool held = lock->error() == QLockFile::LockFailedError;
      // Only a missing folder counts as a move. Another failure to create the lock file, such as
      // missing permission, ends the wait immediately, while a held lock is waited for up to
      // kLockWaitMs.
      const bool moving = !held && !QFileInfo(QFileInfo(lockPath).absolutePath()).isDir() &&
                          waited.elapsed() < clock_source::scaledMs(kFolderWaitMs);
      if ((!held && !moving) || waited.elapsed() >= kLockWaitMs) {
        *error = lock->error() == QLockFile::LockFailedError
                     ? QStringLiteral("the records file stays locked by another window: ") + lockPath
                     : QStringLiteral("cannot create the lock file ") + lockPath + QStringLiteral(": ") +
                           lock_file::whyNotCreated(lockPath, lock->error());
        ++self->m_serving;
        co_return false;
      }
    }
    co_await QCoro::sleepFor(kLockPoll);
    // The service may have been destroyed during the sleep, so self is tested before any member is
    // touched again.
    if (!self) co_return false;
  }
}

// Call this only after acquire returned true, and once: a second call would advance m_serving past
// a waiting ticket. The file lock is given up first, so the next ticket does not meet this
// window's own lock.
void CalculationRecordService::release(QLockFile* lock) {
  lock->unlock();
  ++m_serving;
}

// On false the unreadable file is still in its place, so the caller must not write over it.
bool CalculationRecordService::keepBrokenAside(QString* error) const {
  const QString suffix =
      QStringLiteral(".broken-") + clock_source::now().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
  QString why;
  const std::optional<QString> aside = set_aside::toFreeName(m_filePath, suffix, &why);
  if (!aside) {
    *error = QStringLiteral("cannot keep the unreadable records file aside as ") + m_filePath + suffix +
             QStringLiteral(" (") + why + QLatin1Char(')');
    return false;
  }
  diag(QStringLiteral("⚠ Unreadable records file kept aside: ") + *aside);
  return true;
}

void CalculationRecordService::dropRecordsInStepMark() const {
  // A missing mark is the normal case and not a failure. A mark that cannot be removed is only
  // logged, and the write goes on.
  if (m_markPath.isEmpty() || !QFileInfo(m_markPath).isFile()) return;
  if (QFile::remove(m_markPath)) {
    diag(QStringLiteral("ℹ Records written anew: the next start brings back the records its backup keeps"));
  } else {
    diag(QStringLiteral("✗ Cannot remove ") + m_markPath);
  }
}

// Encodes the record once; later rewrites join the kept bytes without encoding them again.
CalculationRecordService::Stored CalculationRecordService::stored(const CalculationRecord& record) {
  std::string text;
  text.reserve(1024);
  records_file::appendRecord(text, record);
  return Stored{record.id, record.deviceName, record.modeName, QByteArray::fromStdString(text)};
}

bool CalculationRecordService::writeRecords(QList<Stored>&& records, QString* error) {
  // The folder may have gone while the lock was held: never create it again from here.
  if (!QFileInfo(QFileInfo(m_filePath).absolutePath()).isDir()) {
    *error = QStringLiteral("the folder of ") + m_filePath + QStringLiteral(" does not exist");
    return false;
  }
  // Two brackets, and one comma per record, which is one more than needed: texts of 10 and 20
  // bytes reserve 34 and use 33.
  qsizetype size = 2;
  for (const Stored& record : records) size += record.text.size() + 1;
  QByteArray text;
  text.reserve(size);
  text += '[';
  for (const Stored& record : records) {
    // Anything beyond the opening bracket means a record precedes, so no comma follows "["
    // directly.
    if (text.size() > 1) text += ',';
    text += record.text;
  }
  text += ']';
  // Forgotten before the write, so that after a failure, when the file's content is uncertain, the
  // next read decodes it. The list passed in must therefore not be m_written itself;
  // changeUnderLock passes a copy.
  m_writtenText.clear();
  m_written.clear();
  if (!atomic_file::write(m_filePath, text, error)) return false;
  m_writtenText = std::move(text);
  m_written = std::move(records);
  return true;
}

// change is held by value in the coroutine frame and so survives the waits. What it captures by
// reference belongs to the caller, which must await this task. error must not be null.
QCoro::Task<bool> CalculationRecordService::changeUnderLock(qsizetype keep,
                                                            std::function<void(QList<Stored>&, qsizetype)> change,
                                                            QString* error) {
  if (m_filePath.isEmpty()) {
    *error = QStringLiteral("the records file has no path");
    co_return false;
  }
  QPointer<CalculationRecordService> self(this);
  QLockFile lock(m_filePath + QStringLiteral(".lock"));
  lock.setStaleLockTime(0);  // stale only when its process has gone
  const bool locked = co_await acquire(&lock, error);
  if (!self || !locked) co_return false;
  // Another window's write since ours changes the text: its records are then decoded and kept.
  Read current = read(keep, true);
  bool written = false;
  // A broken file is replaced only once it has been moved aside; change then starts from an empty
  // list.
  if (!current.broken || keepBrokenAside(error)) {
    if (current.broken || current.anew) dropRecordsInStepMark();
    QList<Stored> records;
    if (current.written) {
      // QList shares its data until one side changes, so this copy is cheap and m_written stays
      // intact while change edits records.
      records = m_written;
    } else {
      // The extra place is for the record that a save puts in front.
      records.reserve(current.decoded.records.size() + current.decoded.unreadable.size() + 1);
      records_file::inFileOrder(
          current.decoded, [&](const CalculationRecord& record) { records.append(stored(record)); },
          [&records](const records_file::Unreadable& element) {
            records.append(Stored{QString(), QString(), QString(), element.text, false});
          });
    }
    change(records, current.decoded.count);
    written = writeRecords(std::move(records), error);
  }
  // Reached after a failed write as well. Nothing since the lock was taken suspends, so no other
  // operation of this window runs in between.
  release(&lock);
  co_return written;
}

// The record is taken by value because the caller's own may be gone when the coroutine resumes.
QCoro::Task<bool> CalculationRecordService::saveRecord(CalculationRecord record) {
  diag(QStringLiteral("📝 Saving record: ") + record.id + QStringLiteral(" (") + record.deviceName + QLatin1Char('-') +
       record.modeName + QLatin1Char(')'));
  QString error;
  qsizetype total = 0;
  bool saved = false;
  // Refused before any lock is taken, so the file is not even read.
  if (!allFinite(record.inputValues) || !allFinite(record.results)) {
    error = QStringLiteral("a value is not a finite number");
  } else {
    // Only the records that stay are built; the others are checked, so a broken file is still kept aside.
    saved = co_await changeUnderLock(
        kMaxRecords - 1,
        [&record, &total](QList<Stored>& records, qsizetype count) {
          diag(QStringLiteral("📊 Current record count: ") + QString::number(count));
          records.prepend(stored(record));
          // A list taken from m_written ignores the keep limit: 1000 records there plus the new
          // one make 1001, and the oldest is dropped.
          if (records.size() > kMaxRecords) records.resize(kMaxRecords);
          // Uses the count in the file, because a decoded list was already cut to 999 and its size
          // would not show the loss. A count of 999 logs nothing, 1000 does.
          if (count + 1 > kMaxRecords) diag(QStringLiteral("✂ Trimmed to 1000 records"));
          total = records.size();
        },
        &error);
  }
  if (!saved) {
    diag(QStringLiteral("✗ Failed to save calculation record: ") + error);
    co_return false;
  }
  diag(QStringLiteral("✓ Record saved successfully. Total records: ") + QString::number(total));
  // The record is written and the lock released by now; only the caller's continuation is delayed.
  co_await QCoro::sleepFor(std::chrono::milliseconds(clock_source::scaledMs(kPauseAfterSaveMs)));
  co_return true;
}

QCoro::Task<bool> CalculationRecordService::clearRecordsByDeviceAndMode(QString deviceName, QString modeName) {
  diag(QStringLiteral("🗑 Clearing records for device: ") + deviceName + QStringLiteral(", mode: ") + modeName);
  QString error;
  // All records are asked for with -1, since one that change does not receive would be missing
  // from the rewritten file. When nothing matches, the file is still rewritten and the result is
  // true.
  const bool cleared = co_await changeUnderLock(
      -1,
      [&deviceName, &modeName](QList<Stored>& records, qsizetype) {
        const qsizetype before = records.size();
        // Unreadable elements carry empty names, so without the readable test a clear for empty
        // names would delete them.
        records.removeIf(
            [&](const Stored& r) { return r.readable && r.deviceName == deviceName && r.modeName == modeName; });
        diag(QStringLiteral("📊 Record count: ") + QString::number(before) + QStringLiteral(" -> ") +
             QString::number(records.size()));
      },
      &error);
  if (!cleared) {
    diag(QStringLiteral("✗ Failed to clear records by device and mode: ") + error);
    co_return false;
  }
  diag(QStringLiteral("✓ Records for ") + deviceName + QStringLiteral(" - ") + modeName +
       QStringLiteral(" cleared successfully"));
  co_return true;
}
