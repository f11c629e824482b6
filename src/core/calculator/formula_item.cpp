/*
 * Reads one formula candidate from a JSON object: only the expression is required, while a missing
 * field falls back to an empty condition, a shown result, 2 decimals or no text at all.
 */
#include "core/calculator/formula_item.h"

#include "core/calculator/calc_json.h"

FormulaItem FormulaItem::fromJson(const Json& json) {
  record_json::requireObject(json, QStringLiteral("FormulaItem"));
  FormulaItem item;
  item.condition = record_json::optString(json, "condition").value_or(QString());
  item.expression = calc_json::requiredString(json, "expression");
  item.unitKey = record_json::optString(json, "unitKey");
  item.showResult = record_json::optBool(json, "showResult").value_or(true);
  item.tip = record_json::optString(json, "tip");
  item.round = static_cast<int>(record_json::optInt(json, "round").value_or(2));
  return item;
}
