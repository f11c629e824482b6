/*
 * Builds result cards and turns their values into text. displayValue passes a present value to
 * formatFixed, which prints the exact decimal expansion, cuts it and rounds the digits by hand.
 */
#include "core/calculator/calculation_result.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

CalculationResult CalculationResult::of(const QString& name, std::optional<double> value, const FormulaItem& item,
                                        const QString& error) {
  return {name, value, item.unitKey, item.tip, item.showResult, item.round, error};
}

QString CalculationResult::displayValue() const {
  if (!value) return QStringLiteral("--");
  return formatFixed(*value, round);
}

QString CalculationResult::formatFixed(double value, int decimals) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  decimals = std::clamp(decimals, 0, 20);
  // A double's decimal expansion ends within 1074 fractional digits, so this text is exact; printf's own
  // rounding would send exact halves to the even neighbour (2.5 → "2").
  std::string exact(1500, '\0');
  // The largest double has 309 integer digits, so 309 + 1 + 1080 characters fit into 1500.
  const int length = std::snprintf(exact.data(), exact.size(), "%.1080f", std::fabs(value));
  exact.resize(length);
  const std::size_t point = exact.find('.');
  std::string digits = exact.substr(0, point) + exact.substr(point + 1, decimals);
  if (exact[point + 1 + decimals] >= '5') {
    int i = static_cast<int>(digits.size()) - 1;
    // Carries through trailing nines: 9.99 at one decimal gives "99", then "00", then "100",
    // printed as "10.0".
    for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
    if (i < 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[i];
    }
  }
  // Counted from the end, because a carry may have added an integer digit.
  const std::size_t integerDigits = digits.size() - decimals;
  std::string text = digits.substr(0, integerDigits);
  if (decimals > 0) text += '.' + digits.substr(integerDigits);
  // Uses the sign bit, so -0.001 at two decimals becomes "-0.00".
  if (std::signbit(value)) text.insert(text.begin(), '-');
  return QString::fromStdString(text);
}
