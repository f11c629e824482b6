#include "core/link/device_identity_rules.h"

#include <algorithm>

namespace device_identity_rules {

namespace {

bool isLetterOrDigit(QChar c) {
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// Lower case, every run of characters other than ASCII letters and digits one "_": "QS600 V3.0" and "qs600_v3-0"
// read alike, and a name's edges stay visible.
QString skeleton(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar raw : text) {
    const QChar c = raw.toLower();
    if (isLetterOrDigit(c)) {
      out += c;
    } else if (!out.endsWith(QLatin1Char('_'))) {
      out += QLatin1Char('_');
    }
  }
  return out;
}

// A model's name with its blanks dropped ("TX 418" is tx418), then in skeleton form without separators at its ends.
QString nameSkeleton(QString name) {
  name.remove(QLatin1Char(' '));
  QString out = skeleton(name);
  while (out.startsWith(QLatin1Char('_'))) out.remove(0, 1);
  while (out.endsWith(QLatin1Char('_'))) out.chop(1);
  return out;
}

bool namesWhole(const QString& bounded, const QString& name) {
  return !name.isEmpty() && bounded.contains(QLatin1Char('_') + name + QLatin1Char('_'));
}

}  // namespace

std::optional<QString> imeiIn(const QString& value) {
  qsizetype end = value.size();
  for (const QChar stop : {QLatin1Char(';'), QLatin1Char(','), QLatin1Char('\r'), QLatin1Char('\n')}) {
    const qsizetype at = value.indexOf(stop);
    if (at >= 0) end = std::min(end, at);
  }
  const QString field = value.left(end).trimmed();
  const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
  // A longer run of digits (an IMEI with its software version after it) names its first 15.
  qsizetype run = 0;
  while (run < field.size() && isDigit(field[run])) ++run;
  if (run >= kImeiDigits) return field.left(kImeiDigits);
  QString digits;
  for (const QChar c : field) {
    if (isDigit(c)) {
      digits += c;
    } else if (c != QLatin1Char(' ') && c != QLatin1Char('-')) {
      return std::nullopt;
    }
  }
  if (digits.size() != kImeiDigits) return std::nullopt;
  return digits;
}

std::optional<QString> imeiAfterKey(const QString& line) {
  const qsizetype at = line.indexOf(QLatin1String("IMEI:"));
  if (at < 0) return std::nullopt;
  return imeiIn(line.mid(at + 5));
}

bool namesModel(const QString& version, const QString& modelCode, const QStringList& aliases) {
  const QString bounded = QLatin1Char('_') + skeleton(version) + QLatin1Char('_');
  if (namesWhole(bounded, nameSkeleton(modelCode))) return true;
  for (const QString& alias : aliases) {
    if (namesWhole(bounded, nameSkeleton(alias))) return true;
  }
  return false;
}

}  // namespace device_identity_rules
