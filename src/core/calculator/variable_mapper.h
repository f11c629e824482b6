#pragma once
#include <QString>

#include "core/calculator/calc_value.h"

struct MapperResult {
  QString expression;               // after mapping
  OrderedMap<CalcValue> variables;  // every variable, under its evaluator name where it was mapped
  OrderedMap<QString> mapping;      // given name → evaluator name, only the mapped names
};

// Gives variables whose names the formula language cannot spell (CJK names, names with blanks or signs)
// the names "var_0", "var_1", ... and rewrites the expression to use them.
class VariableMapper {
 public:
  static MapperResult mapVariables(const QString& expression, const OrderedMap<CalcValue>& variables);
  // True unless name is an ASCII identifier ([a-zA-Z_][a-zA-Z0-9_]*).
  static bool needsMapping(const QString& name);
};
