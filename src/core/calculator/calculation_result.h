#pragma once
#include <QString>
#include <optional>

#include "core/calculator/formula_item.h"

// One result card of the calculator page: a formula's value (absent while only a placeholder, for "--", and when
// it could not be computed) with what its selected candidate says about showing it.
struct CalculationResult {
  QString name;
  std::optional<double> value;
  std::optional<QString> unitKey;
  std::optional<QString> tip;
  bool showResult = true;
  int round = 2;
  // Why the value could not be computed; empty when it was (or is still to come).
  QString error;

  static CalculationResult of(const QString& name, std::optional<double> value, const FormulaItem& item,
                              const QString& error = QString());
  bool failed() const { return !error.isEmpty(); }

  // "--" without a value; "Infinity", "-Infinity", "NaN" for those; else the value with exactly round decimals
  // (clamped to 0 … 20), rounded from its exact binary value with an exact half away from zero.
  QString displayValue() const;
  static QString formatFixed(double value, int decimals);
};
