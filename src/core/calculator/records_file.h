#pragma once
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <limits>
#include <optional>
#include <string>

#include "core/calculator/calculation_record.h"

// The records file's text, read and written without a JSON tree of the whole list: the reader takes the parser's
// events straight into records, and the writer puts each record's bytes straight into the text.
namespace records_file {

struct Decoded {
  QList<CalculationRecord> records;  // the first records of the file, up to the number asked for
  qsizetype count = 0;               // the records in the file
  QString lastId;                    // of the file's last (oldest) record, built or not
  QString lastDeviceName;
  QString lastModeName;
  QString error;  // not empty: the text is no list of records (the records and the count are then empty)
};

// Reads the text of a records file (not empty) as CalculationRecord::fromJson reads each element, under the
// limits of json::parse. Only the first keep records (all when negative) are built; the others are checked by
// the same rules, so a broken record anywhere fails the whole text. Anything beyond the usual shape of the file
// (a repeated key in a record, a field of the wrong type ...) is read again through a JSON tree, which gives the
// same records or error as ever.
Decoded decode(const QByteArray& text, qsizetype keep = -1);

// The days whose clocks do not change (no change to or from summer time), with their offset from UTC, found once
// per day. Making a local date and time looks at the system's zone file each time, about as much work as the rest
// of a record: within such a day a time is kept at the day's offset instead (the same moment, the same reading).
class LocalDays {
 public:
  // The day's offset when midnight before and after it have the same one; none on a day the clocks change.
  std::optional<int> steadyOffset(QDate date);

 private:
  qint64 m_day = std::numeric_limits<qint64>::min();
  std::optional<int> m_offset;
};

// A record's compact text, the same bytes as calc_json::compactText(record.toJson()); days (when given) spares
// the look at the zone file for times kept at a day's offset.
void appendRecord(std::string& out, const CalculationRecord& record, LocalDays* days = nullptr);

}  // namespace records_file
