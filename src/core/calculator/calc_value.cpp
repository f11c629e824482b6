/*
 * Turns formula values and JSON into readable text. Both routes share one routine for reals, so a
 * double prints alike from a CalcValue and from JSON. Texts come out without quotes or escapes, so
 * the result cannot be reliably parsed back.
 */
#include "core/calculator/calc_value.h"

#include <charconv>
#include <cmath>

QString CalcValue::printed() const {
  if (isNull()) return QStringLiteral("null");
  if (isBool()) return toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (isInt()) return QString::number(toInt());
  if (isReal()) return calc_print::real(toReal());
  return toText();
}

namespace calc_print {

QString real(double d) {
  // Handled before to_chars, which would write "nan" or "inf", and the suffix test below would
  // make "nan.0" or "inf.0" of them.
  if (std::isnan(d)) return QStringLiteral("NaN");
  if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  char buffer[64];
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
  QString text = QString::fromLatin1(buffer, result.ptr - buffer);
  // 3.0 arrives as "3" and becomes "3.0"; 1e20 arrives as "1e+20" and stays.
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
  return text;
}

QString json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return QStringLiteral("null");
    case Json::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer: return QString::number(value.get<qint64>());
    case Json::value_t::number_unsigned: return QString::number(value.get<quint64>());
    case Json::value_t::number_float: return real(value.get<double>());
    case Json::value_t::string: return QString::fromStdString(value.get<std::string>());
    case Json::value_t::array: {
      QStringList parts;
      for (const Json& element : value) parts.append(json(element));
      return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Json::value_t::object: {
      QStringList parts;
      for (const auto& [key, element] : value.items()) {
        parts.append(QString::fromStdString(key) + QStringLiteral(": ") + json(element));
      }
      return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    // Binary and discarded values print as nothing.
    default: return QString();
  }
}

}  // namespace calc_print
