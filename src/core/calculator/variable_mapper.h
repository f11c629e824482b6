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
  // The mapping alone, built name by name in map order, for callers that look values up where they are.
  struct Names {
    OrderedMap<QString> mapping;    // given name → evaluator name
    QHash<QString, QString> given;  // evaluator name → given name
    // Gives name the next evaluator name when it needs one.
    void add(const QString& name);
    // The variable an evaluator name stands for: the given name it maps, a null text for a given name that was
    // mapped (it no longer exists under that name), else the name itself.
    QString givenName(const QString& name) const;
  };

  // The expression with every literal occurrence of each mapped name replaced, the longest names first.
  static QString rewrite(const QString& expression, const OrderedMap<QString>& mapping);
};
