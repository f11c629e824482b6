/*
 * Converts a stored calculation to and from JSON, and its time to and from ISO 8601 text. Reading
 * keeps both the parsed local time and the text it came from; writing prefers that text and
 * formats the parsed time only when there is none. A broken rule on reading ends in an exception,
 * so no half-filled record is returned. The moving overloads do the work, and the const ones copy
 * first and call them.
 */
#include "core/calculator/calculation_record.h"

#include <QRegularExpression>
#include <QTimeZone>

#include "core/calculator/calc_json.h"

namespace {
const Json& requiredObjectOf(const Json& json, const char* key) { return calc_json::requiredObject(json, key); }
}  // namespace

QString CalculationRecord::formatTimestamp(const QDateTime& time, int micros) {
  // A time kept at an offset (a day's steady one, or one the local clocks skip) is written as it reads.
  const bool asItReads = time.timeSpec() == Qt::LocalTime || time.timeSpec() == Qt::OffsetFromUTC;
  const QDateTime local = asItReads ? time : time.toLocalTime();
  if (!local.isValid()) return QString();
  return formatTimestamp(local.date(), local.time(), micros);
}

QString CalculationRecord::formatTimestamp(QDate date, QTime clock, int micros) {
  // Digits written by hand: a save formats a thousand of these, and a format string is parsed on every call.
  if (date.isValid() && clock.isValid() && date.year() >= 0 && date.year() <= 9999 && micros >= 0 && micros <= 999) {
    char text[27];
    const auto put = [&text](int at, int value, int digits) {
      // Fills from the last digit backwards, so short values get leading zeros: 7 in three digits
      // gives "007".
      for (int i = digits - 1; i >= 0; --i, value /= 10) text[at + i] = char('0' + value % 10);
    };
    put(0, date.year(), 4);
    text[4] = '-';
    put(5, date.month(), 2);
    text[7] = '-';
    put(8, date.day(), 2);
    text[10] = 'T';
    put(11, clock.hour(), 2);
    text[13] = ':';
    put(14, clock.minute(), 2);
    text[16] = ':';
    put(17, clock.second(), 2);
    text[19] = '.';
    put(20, clock.msec(), 3);
    if (micros > 0) put(23, micros, 3);
    // The buffer has no terminator, so the length is passed: 23 characters up to the milliseconds,
    // 26 with microseconds.
    return QString::fromLatin1(text, micros > 0 ? 26 : 23);
  }
  // Reached by what the fixed-width layout cannot hold, such as a year past 9999.
  QString text = QDateTime(date, clock).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  if (micros > 0) text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
  return text;
}

QDateTime CalculationRecord::localTime(QDate date, QTime clock) {
  const QDateTime local(date, clock);
  // With a date or clock that is itself invalid, no offset would help, so the invalid time goes
  // back to the caller.
  if (local.isValid() || !date.isValid() || !clock.isValid()) return local;
  const QDateTime dayBefore(date.addDays(-1), clock);
  // If the clocks skip 02:30 and the day before stood at +01:00, the result is 02:30 at +01:00.
  return QDateTime(date, clock, Qt::OffsetFromUTC, dayBefore.isValid() ? dayBefore.offsetFromUtc() : 0);
}

bool CalculationRecord::parseTimestamp(const QString& text, QDateTime* time, int* micros) {
  static const QRegularExpression iso(
      QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,6}))?)?)?"
                     "(Z|[+-]\\d{2}(?::?\\d{2})?)?$"));
  const QRegularExpressionMatch m = iso.match(text);
  if (!m.hasMatch()) return false;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  QString fraction = m.captured(7);
  // Padding to six digits gives each digit its place: "5" becomes "500000", so 500 ms and 0 µs;
  // "1234" becomes "123400", so 123 ms and 400 µs.
  fraction = fraction.leftJustified(6, QLatin1Char('0'));
  const QTime clock(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), fraction.left(3).toInt());
  // The pattern checks only digit counts, so month 13 or hour 25 is turned away here. A text
  // without a time part has empty captures, which read as 0 and give midnight.
  if (!date.isValid() || !clock.isValid()) return false;
  const QString zone = m.captured(8);
  QDateTime parsed;
  if (zone.isEmpty()) {
    parsed = localTime(date, clock);
  } else if (zone == QLatin1String("Z")) {
    parsed = QDateTime(date, clock, QTimeZone::utc()).toLocalTime();
  } else {
    const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
    const QString digits = QString(zone).remove(QLatin1Char(':'));
    // "-05:30" has become "-0530": hours 5, minutes 30, so -19800 seconds. A zone of hours alone,
    // such as "+02", has three characters and takes 0 minutes.
    const int hours = digits.mid(1, 2).toInt();
    const int minutes = digits.size() > 3 ? digits.mid(3, 2).toInt() : 0;
    parsed = QDateTime(date, clock, QTimeZone(sign * (hours * 3600 + minutes * 60))).toLocalTime();
  }
  // The outputs are set only after this last check, so a failed parse leaves the caller's
  // variables as they were.
  if (!parsed.isValid()) return false;
  *time = parsed;
  *micros = fraction.mid(3, 3).toInt();
  return true;
}

QString CalculationRecord::storedTimestamp() const {
  return timestampText.isEmpty() ? formatTimestamp(timestamp, timestampMicros) : timestampText;
}

// The temporary copy selects the moving overload, so this record keeps its maps.
Json CalculationRecord::toJson() const& { return CalculationRecord(*this).toJson(); }

// Hands the three maps over to the result, so the record must not be relied on for them
// afterwards.
Json CalculationRecord::toJson() && {
  return json::objectOf({{"id", id.toStdString()},
                         {"deviceName", deviceName.toStdString()},
                         {"modeName", modeName.toStdString()},
                         {"timestamp", storedTimestamp().toStdString()},
                         {"inputValues", std::move(inputValues)},
                         {"inputUnits", std::move(inputUnits)},
                         {"results", std::move(results)}});
}

CalculationRecord CalculationRecord::fromJson(const Json& json) { return fromJson(Json(json)); }

CalculationRecord CalculationRecord::fromJson(Json&& json) {
  record_json::requireObject(json, QStringLiteral("CalculationRecord"));
  CalculationRecord record;
  record.id = calc_json::requiredString(json, "id");
  record.deviceName = calc_json::requiredString(json, "deviceName");
  record.modeName = calc_json::requiredString(json, "modeName");
  const QString timestamp = calc_json::requiredString(json, "timestamp");
  if (!parseTimestamp(timestamp, &record.timestamp, &record.timestampMicros)) {
    throw record_json::RecordReadError(QStringLiteral("Invalid date format: ") + timestamp);
  }
  // Kept so that "2026-01-05T10:00:00Z" is written back with its Z, although timestamp now holds
  // local time.
  record.timestampText = timestamp;
  // Called for its check alone, before the non-const lookup below, which would insert a null under
  // a missing key.
  requiredObjectOf(json, "inputValues");
  record.inputValues = std::move(json["inputValues"]);
  // Without units the record keeps its default empty object. Otherwise each unit is checked before
  // the map is moved.
  if (const Json* units = record_json::present(json, "inputUnits")) {
    if (!units->is_object()) {
      throw record_json::RecordReadError(
          QStringLiteral("\"inputUnits\": expected Map, got %1").arg(record_json::typeName(*units)));
    }
    for (const auto& [key, unit] : units->items()) {
      if (!unit.is_string()) {
        throw record_json::RecordReadError(
            QStringLiteral("\"inputUnits\": \"%1\" is not a String").arg(QString::fromStdString(key)));
      }
    }
    record.inputUnits = std::move(json["inputUnits"]);
  }
  requiredObjectOf(json, "results");
  record.results = std::move(json["results"]);
  return record;
}
