/*
 * Tests a typed number against a textual hint, whose comma-separated parts are alternatives: with
 * >=0,<=-10 both 5 and -20 pass and -3 fails.
 */
#include "core/calculator/range_hint.h"

#include <QStringList>
#include <optional>

namespace range_hint {
namespace {

std::optional<double> number(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok) return std::nullopt;
  return value;
}

// Whether v satisfies one part of a hint; nullopt when the part cannot be read.
std::optional<bool> satisfies(double v, const QString& part) {
  static const struct {
    QLatin1String prefix;
    bool (*test)(double, double);
  } kBounds[] = {
      {QLatin1String(">="), [](double v, double d) { return v >= d; }},
      {QLatin1String("<="), [](double v, double d) { return v <= d; }},
      {QLatin1String(">"), [](double v, double d) { return v > d; }},
      {QLatin1String("<"), [](double v, double d) { return v < d; }},
  };
  // The two-character prefixes come first in the table: were > tried first, >=0 would leave =0,
  // which is no number.
  for (const auto& bound : kBounds) {
    if (!part.startsWith(bound.prefix)) continue;
    const auto d = number(part.mid(bound.prefix.size()));
    if (!d) return std::nullopt;
    return bound.test(v, *d);
  }
  if (!part.contains(QLatin1Char('~'))) {
    const auto d = number(part);
    if (!d) return std::nullopt;
    return v == *d;
  }
  // The minus sign is no separator: -10~-5 splits into -10 and -5. A reversed range such as 5~1
  // holds for no number.
  const QStringList ends = part.split(QLatin1Char('~'));
  if (ends.size() != 2) return std::nullopt;
  const auto a = number(ends[0]);
  const auto b = number(ends[1]);
  if (!a || !b) return std::nullopt;
  return *a <= v && v <= *b;
}

}  // namespace

bool validateRange(const QString& text, const QString& rangeHint) {
  if (text.isEmpty()) return true;
  const auto v = number(text);
  if (!v) return true;
  // An empty hint gives one empty, unreadable part, so no number passes it.
  for (const QString& raw : rangeHint.split(QLatin1Char(','))) {
    if (satisfies(*v, raw.trimmed()).value_or(false)) return true;
  }
  return false;
}

}  // namespace range_hint
