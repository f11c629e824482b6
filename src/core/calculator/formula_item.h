#pragma once
#include <QString>
#include <optional>

#include "core/util/json.h"

// One candidate of a formula: chosen when its condition holds (a blank condition marks the default).
struct FormulaItem {
  QString condition;               // "" when missing or null
  QString expression;              // "--" means no value
  std::optional<QString> unitKey;  // translated through the label file
  bool showResult = true;          // missing or null: true
  std::optional<QString> tip;      // translated through the label file
  int round = 2;                   // decimals of the shown result; missing or null: 2

  static FormulaItem fromJson(const Json& json);
};
