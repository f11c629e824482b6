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

// An element of the list that is no record the tool can read (another type, a field missing or of the wrong
// type, a time that is no date): kept as its own bytes, so that a rewrite of the file puts it back unchanged.
struct Unreadable {
  qsizetype index = 0;  // its place among the file's elements
  QByteArray text;      // its bytes as the file holds them
  QString error;        // why it cannot be read
};

struct Decoded {
  QList<CalculationRecord> records;  // the readable records among the first elements, up to the number asked for
  QList<Unreadable> unreadable;      // the unreadable elements among those, in file order
  qsizetype count = 0;               // the elements in the file, readable or not
  QString lastId;                    // of the file's last (oldest) readable record, built or not
  QString lastDeviceName;
  QString lastModeName;
  QString error;  // not empty: the text is no list (the records and the count are then empty)
};

// Reads the text of a records file (not empty) as CalculationRecord::fromJson reads each element, under the
// limits of json::parse. Only the first keep elements (all when negative) are built; the others are counted.
// An element that is no readable record never hides the others: it is kept as it is stored (Decoded::unreadable),
// and only a text that is no JSON list fails as a whole. Anything beyond the usual shape of the file (a repeated
// key in a record, a field of the wrong type ...) is read again through a JSON tree.
Decoded decode(const QByteArray& text, qsizetype keep = -1);

// Goes through the decoded elements in file order: record for each readable record, raw for each unreadable one.
template <typename Record, typename Raw>
void inFileOrder(Decoded& decoded, Record&& record, Raw&& raw) {
  qsizetype next = 0;
  qsizetype index = 0;
  for (Unreadable& element : decoded.unreadable) {
    for (; index < element.index && next < decoded.records.size(); ++index) record(decoded.records[next++]);
    raw(element);
    index = element.index + 1;
  }
  for (; next < decoded.records.size(); ++next) record(decoded.records[next]);
}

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

// A record's compact text, the same bytes as calc_json::compactText(record.toJson()).
void appendRecord(std::string& out, const CalculationRecord& record);

}  // namespace records_file
