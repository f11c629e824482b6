#pragma once
#include <QString>

#include "core/calculator/calc_value.h"
#include "core/calculator/variable_mapper.h"
#include "core/util/json.h"

// Decides whether a candidate's condition holds for the form's raw values, constants and results so far.
class ConditionEvaluator {
 public:
  // An empty condition is true; one that cannot be parsed or evaluated is false (with a diagnostic line).
  bool evaluate(const QString& condition, const OrderedMap<Json>& variables) const;
  // The same with the evaluator names of variables given (VariableMapper::Names::of(variables), kept up to date
  // by a calculation that adds its results one by one).
  bool evaluate(const QString& condition, const OrderedMap<Json>& variables, const VariableMapper::Names& names) const;

  // A raw value as conditions see it: booleans and "true"/"false" in any case as 1.0 / 0.0, numbers as reals,
  // anything else as its text (numeric texts are read as numbers after mapping).
  static CalcValue conditionValue(const Json& value);
};
