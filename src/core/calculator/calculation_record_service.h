#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "core/calculator/calculation_record.h"
#include "core/calculator/records_file.h"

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
  // This service, prepared as getInstance() prepares it: for those handed the service rather than reaching it.
  CalculationRecordService& prepared(QString* error = nullptr);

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

  // One element of the file: its names (for a clear and the log) and its compact text. An element that is no
  // readable record keeps the bytes it was read with, and no clear removes it.
  struct Stored {
    QString id;
    QString deviceName;
    QString modeName;
    QByteArray text;
    bool readable = true;
  };
  struct Read {
    records_file::Decoded decoded;  // the first elements, as many as asked for
    bool broken = false;            // the file exists but is no list (cannot be read or decoded)
    bool anew = false;              // no list was there: no file, or an empty one
    bool written = false;           // the file holds what this service last wrote (m_written), records unread
  };
  // Builds only the first keep records (all when negative) and checks the others. With mayBeWritten, a file that
  // holds exactly the text this service last wrote is not decoded again.
  Read read(qsizetype keep = -1, bool mayBeWritten = false) const;
  // Waits for this window's earlier operations and for the lock file; false with *error when it cannot be had.
  QCoro::Task<bool> acquire(QLockFile* lock, QString* error);
  void release(QLockFile* lock);
  // Renames a broken file aside, so a new list never overwrites earlier records; false when that fails.
  bool keepBrokenAside(QString* error) const;
  // A list written where none could be read does not descend from the copy the last move of the calculator's
  // folder kept: that move's mark goes, so the next move brings the kept records back into it (calc_config_backup).
  void dropRecordsInStepMark() const;
  bool writeRecords(QList<Stored>&& records, QString* error);
  // Under the lock: reads the list afresh (keeping a broken file aside), lets change alter it, rewrites the file.
  // change gets the first keep records of the file (all when negative) and the number of records in the file.
  QCoro::Task<bool> changeUnderLock(qsizetype keep, std::function<void(QList<Stored>&, qsizetype)> change,
                                    QString* error);

  static Stored stored(const CalculationRecord& record);

  bool m_initialized = false;
  QString m_filePath;
  QString m_markPath;  // the records' in-step mark of the folder m_filePath is in
  quint64 m_nextTicket = 0;
  quint64 m_serving = 0;
  // The file's text as this service last wrote it, and its records: a save or clear that finds the file as it was
  // left (nobody else wrote it since) takes the records from here instead of decoding the whole file again.
  QByteArray m_writtenText;
  QList<Stored> m_written;
};
