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
#include "core/calculator/calc_json.h"
#include "core/util/atomic_file.h"
#include "core/util/clock.h"
#include "core/util/regular_file.h"
#include "core/util/service_slot.h"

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

bool allFinite(const Json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const Json& element : value) {
      if (!allFinite(element)) return false;
    }
  }
  return true;
}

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

CalculationRecordService& CalculationRecordService::getInstance(QString* error) {
  CalculationRecordService& service = instance();
  if (!service.m_initialized) {
    service.m_initialized = true;
    const QString failure = service.initialize();
    if (error) *error = failure;
  }
  return service;
}

QString CalculationRecordService::initialize() {
  const QString folder = calc_files::localPath(QStringLiteral("data"));
  if (!QFileInfo(folder).isDir()) {
    if (!QDir().mkpath(folder)) {
      diag(QStringLiteral("✗ Failed to initialize calculation record service: cannot create ") + folder);
      m_filePath = QDir::current().filePath(QStringLiteral("calculation_records.json"));
      diag(QStringLiteral("⚠ Fallback to current directory: ") + m_filePath);
      return QString();
    }
    diag(QStringLiteral("✓ Created data directory: ") + folder);
  }
  m_filePath = folder + QStringLiteral("/calculation_records.json");
  if (!QFileInfo::exists(m_filePath)) {
    QString error;
    if (!atomic_file::write(m_filePath, QByteArrayLiteral("[]"), &error)) {
      return QStringLiteral("Cannot create ") + m_filePath + QStringLiteral(": ") + error;
    }
    diag(QStringLiteral("✓ Created new records file: ") + m_filePath);
  }
  diag(QStringLiteral("✓ Calculation records service initialized: ") + m_filePath);
  return QString();
}

CalculationRecordService::Read CalculationRecordService::read() const {
  Read result;
  if (m_filePath.isEmpty() || !QFileInfo::exists(m_filePath)) {
    diag(QStringLiteral("ℹ No records file found, returning empty list"));
    return result;
  }
  QString error;
  // Only a regular file is read: a FIFO in its place would freeze the window.
  const QByteArray text = regular_file::read(m_filePath, json::kMaxBytes, &error).value_or(QByteArray());
  if (error.isEmpty()) {
    if (text.isEmpty() || text == "[]") {
      diag(QStringLiteral("ℹ No records found in file"));
      return result;
    }
    Json list = json::parse(text, &error);
    if (error.isEmpty() && !list.is_array())
      error = QStringLiteral("expected a List, got ") + record_json::typeName(list);
    if (error.isEmpty()) {
      try {
        result.records.reserve(static_cast<qsizetype>(list.size()));
        for (Json& element : list) result.records.append(CalculationRecord::fromJson(std::move(element)));
      } catch (const record_json::RecordReadError& e) {
        error = e.text();
      }
    }
  }
  if (!error.isEmpty()) {
    diag(QStringLiteral("✗ Failed to load calculation records: ") + error);
    result.records.clear();
    result.broken = true;
    return result;
  }
  diag(QStringLiteral("📖 Loaded ") + QString::number(result.records.size()) + QStringLiteral(" records from file"));
  if (!result.records.isEmpty()) {
    const auto describe = [](const CalculationRecord& r) {
      return r.deviceName + QLatin1Char('-') + r.modeName + QStringLiteral(" (id ") + r.id.left(10) +
             QStringLiteral("...)");
    };
    diag(QStringLiteral("   Newest: ") + describe(result.records.constFirst()));
    diag(QStringLiteral("   Oldest: ") + describe(result.records.constLast()));
  }
  return result;
}

QList<CalculationRecord> CalculationRecordService::getRecords() const { return read().records; }

QCoro::Task<bool> CalculationRecordService::acquire(QLockFile* lock, QString* error) {
  const quint64 ticket = m_nextTicket++;
  QPointer<CalculationRecordService> self(this);
  const QString lockPath = m_filePath + QStringLiteral(".lock");
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    if (ticket == self->m_serving) {
      // The lock reads a lock file it finds: a FIFO there would never answer.
      if (const std::optional<QString> why = regular_file::notPlainFile(lockPath)) {
        *error = QStringLiteral("cannot use the lock file: ") + *why;
        ++self->m_serving;
        co_return false;
      }
      if (lock->tryLock(0)) co_return true;
      if (isAbandoned(*lock, lockPath) && lock->removeStaleLockFile()) continue;
      // A move of the calculator's folder takes the records' folder away for a moment: wait for it to return.
      const bool held = lock->error() == QLockFile::LockFailedError;
      const bool moving = !held && !QFileInfo(QFileInfo(lockPath).absolutePath()).isDir() &&
                          waited.elapsed() < clock_source::scaledMs(kFolderWaitMs);
      if ((!held && !moving) || waited.elapsed() >= kLockWaitMs) {
        *error = lock->error() == QLockFile::LockFailedError
                     ? QStringLiteral("the records file stays locked by another window: ") + lockPath
                     : QStringLiteral("cannot create the lock file ") + lockPath;
        ++self->m_serving;
        co_return false;
      }
    }
    co_await QCoro::sleepFor(kLockPoll);
    if (!self) co_return false;
  }
}

void CalculationRecordService::release(QLockFile* lock) {
  lock->unlock();
  ++m_serving;
}

bool CalculationRecordService::keepBrokenAside(QString* error) const {
  const QString aside =
      m_filePath + QStringLiteral(".broken-") + clock_source::now().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
  if (!QFile::rename(m_filePath, aside)) {
    *error = QStringLiteral("cannot keep the unreadable records file aside as ") + aside;
    return false;
  }
  diag(QStringLiteral("⚠ Unreadable records file kept aside: ") + aside);
  return true;
}

bool CalculationRecordService::writeRecords(QList<CalculationRecord>&& records, QString* error) const {
  // The folder may have gone while the lock was held: never create it again from here.
  if (!QFileInfo(QFileInfo(m_filePath).absolutePath()).isDir()) {
    *error = QStringLiteral("the folder of ") + m_filePath + QStringLiteral(" does not exist");
    return false;
  }
  Json list = Json::array();
  for (CalculationRecord& record : records) list.push_back(std::move(record).toJson());
  return atomic_file::write(m_filePath, calc_json::compactText(list), error);
}

QCoro::Task<bool> CalculationRecordService::changeUnderLock(std::function<void(QList<CalculationRecord>&)> change,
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
  Read current = read();
  bool written = false;
  if (!current.broken || keepBrokenAside(error)) {
    change(current.records);
    written = writeRecords(std::move(current.records), error);
  }
  release(&lock);
  co_return written;
}

QCoro::Task<bool> CalculationRecordService::saveRecord(CalculationRecord record) {
  diag(QStringLiteral("📝 Saving record: ") + record.id + QStringLiteral(" (") + record.deviceName + QLatin1Char('-') +
       record.modeName + QLatin1Char(')'));
  QString error;
  qsizetype total = 0;
  bool saved = false;
  if (!allFinite(record.toJson())) {
    error = QStringLiteral("a value is not a finite number");
  } else {
    saved = co_await changeUnderLock(
        [&record, &total](QList<CalculationRecord>& records) {
          diag(QStringLiteral("📊 Current record count: ") + QString::number(records.size()));
          records.prepend(std::move(record));
          if (records.size() > kMaxRecords) {
            records.resize(kMaxRecords);
            diag(QStringLiteral("✂ Trimmed to 1000 records"));
          }
          total = records.size();
        },
        &error);
  }
  if (!saved) {
    diag(QStringLiteral("✗ Failed to save calculation record: ") + error);
    co_return false;
  }
  diag(QStringLiteral("✓ Record saved successfully. Total records: ") + QString::number(total));
  co_await QCoro::sleepFor(std::chrono::milliseconds(clock_source::scaledMs(kPauseAfterSaveMs)));
  co_return true;
}

QCoro::Task<bool> CalculationRecordService::clearRecordsByDeviceAndMode(QString deviceName, QString modeName) {
  diag(QStringLiteral("🗑 Clearing records for device: ") + deviceName + QStringLiteral(", mode: ") + modeName);
  QString error;
  const bool cleared = co_await changeUnderLock(
      [&deviceName, &modeName](QList<CalculationRecord>& records) {
        const qsizetype before = records.size();
        records.removeIf(
            [&](const CalculationRecord& r) { return r.deviceName == deviceName && r.modeName == modeName; });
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
