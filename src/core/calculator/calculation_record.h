#pragma once
#include <QDateTime>
#include <QString>

#include "core/util/json.h"

// One stored calculation: what was entered and what came out, as the record window shows and exports it.
struct CalculationRecord {
  QString id;  // milliseconds since 1970-01-01 00:00 UTC, in decimal
  QString deviceName;
  QString modeName;
  QDateTime timestamp;      // local time, to the millisecond
  int timestampMicros = 0;  // microseconds beyond the millisecond (0 to 999)
  // The time as the records file holds it, written back as it is: a reading made again from timestamp would
  // move a time given with a zone, or one of the hour the clocks repeat. Empty for a record not read from a file.
  QString timestampText;
  Json inputValues = Json::object();  // variable → raw form value, in form order
  Json inputUnits = Json::object();   // variable → unit key (strings only)
  Json results = Json::object();      // formula → {"value", "displayValue", "unit"}, in evaluation order

  // Keys "id", "deviceName", "modeName", "timestamp", "inputValues", "inputUnits", "results" in this order; the
  // time is timestampText when the record has one.
  // The moving forms spare a copy of the three maps per record: a save reads and rewrites a thousand of them.
  Json toJson() const&;
  Json toJson() &&;
  // Strict: throws record_json::RecordReadError when a rule is broken (see the records file's description).
  static CalculationRecord fromJson(const Json& json);
  static CalculationRecord fromJson(Json&& json);
  // The "timestamp" text toJson writes.
  QString storedTimestamp() const;

  // "2026-12-15T09:30:05.123", followed by three digits of microseconds only when they are not zero.
  static QString formatTimestamp(const QDateTime& time, int micros = 0);
  // The same of a local date and time.
  static QString formatTimestamp(QDate date, QTime clock, int micros = 0);
  // The local time of that reading. Where the local clocks skip it (the hour a change to summer time leaves out,
  // as in a record made in another zone), the same reading at the offset of the day before, so that the time keeps
  // its place among the others and is written back as it was read.
  static QDateTime localTime(QDate date, QTime clock);
  // An ISO 8601 date (and time, optionally with a zone); false when the text is none.
  static bool parseTimestamp(const QString& text, QDateTime* time, int* micros);
};
