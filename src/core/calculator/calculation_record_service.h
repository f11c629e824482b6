#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "core/calculator/calculation_record.h"

class QLockFile;

// The calculations of the calculator, kept newest first (at most 1000) in "CalcConfig/data/calculation_records.json".
// One instance per window; the calculator window saves, the record window reads and clears. Each save or clear is a
// read, a change and an atomic rewrite under a lock file beside the records file, so neither the other window nor
// an earlier operation of the same window loses a write; the operations of one window run in the order called.
// The records stay in that folder when the calculator's folder is moved aside (calc_config_backup), so the path
// a window fixed at its start stays good.
class CalculationRecordService : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxRecords = 1000;

  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance();
  static void freeInstance();
  static CalculationRecordService& instance();

  // The window's service; the first call prepares the folder and the file. *error tells that first caller that the
  // empty records file could not be created (later calls get the service with its path and no error).
  static CalculationRecordService& getInstance(QString* error = nullptr);

  QString filePath() const { return m_filePath; }

  // The records in file order (newest first); empty on any problem.
  QList<CalculationRecord> getRecords() const;
  // Puts record in front; false (the file unchanged) when it cannot, e.g. a value that is not finite.
  QCoro::Task<bool> saveRecord(CalculationRecord record);
  // Removes every record of that device and mode (exact names); true when the file was rewritten.
  QCoro::Task<bool> clearRecordsByDeviceAndMode(QString deviceName, QString modeName);

 private:
  CalculationRecordService() = default;
  QString initialize();

  struct Read {
    QList<CalculationRecord> records;
    bool broken = false;  // the file exists but cannot be read or decoded
  };
  Read read() const;
  // Waits for this window's earlier operations and for the lock file; false with *error when it cannot be had.
  QCoro::Task<bool> acquire(QLockFile* lock, QString* error);
  void release(QLockFile* lock);
  // Renames a broken file aside, so a new list never overwrites earlier records; false when that fails.
  bool keepBrokenAside(QString* error) const;
  // Takes the records apart as it encodes them.
  bool writeRecords(QList<CalculationRecord>&& records, QString* error) const;
  // Under the lock: reads the list afresh (keeping a broken file aside), lets change alter it, rewrites the file.
  QCoro::Task<bool> changeUnderLock(std::function<void(QList<CalculationRecord>&)> change, QString* error);

  bool m_initialized = false;
  QString m_filePath;
  quint64 m_nextTicket = 0;
  quint64 m_serving = 0;
};
