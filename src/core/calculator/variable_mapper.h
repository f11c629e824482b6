#pragma once
#include <QHash>
#include <QSet>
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
  // The mapping alone, built name by name in map order as a calculation adds its variables, for callers that
  // look values up where they are. Mapped names are indexed, so rewriting an expression looks only at the names
  // that occur in it, never at every variable.
  struct Names {
    OrderedMap<QString> mapping;    // given name → evaluator name
    QHash<QString, QString> given;  // evaluator name → given name
    // Gives name the next evaluator name when it needs one (a name already known keeps its own).
    void add(const QString& name);
    template <typename V>
    static Names of(const OrderedMap<V>& variables) {
      Names names;
      for (const auto& entry : variables) names.add(entry.first);
      return names;
    }
    // The variable an evaluator name stands for: the given name it maps, a null text for a given name that was
    // mapped (it no longer exists under that name), else the name itself.
    QString givenName(const QString& name) const;
    // The expression with every literal occurrence of each mapped name replaced, the longest names first (equal
    // lengths in map order), also inside longer names and quoted texts.
    QString rewrite(const QString& expression) const;

   private:
    QHash<QString, qsizetype> m_position;  // mapped name → its place in mapping
    QSet<QChar> m_firsts;                  // the first characters of the mapped names
    QList<qsizetype> m_lengths;            // the lengths of the mapped names, each once, shortest first
    QList<qsizetype> m_tried;              // the mapped names tried on every expression (see rewrite)
  };
};
