#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/calculator/calc_value.h"
#include "core/calculator/condition_evaluator.h"
#include "core/calculator/formula_item.h"
#include "core/calculator/variable_mapper.h"

// Orders a mode's formulas by their dependencies, picks each formula's candidate by its condition and computes
// its expression. Every call starts from the maps it is given; nothing is cached.
class FormulaService {
 public:
  // The outcome of an operation that fails with a message (a dependency cycle, no candidate to choose).
  template <typename T>
  struct Outcome {
    std::optional<T> value;
    QString error;
    // The formula that closes a dependency cycle, when that is the failure (the page words it for the user).
    QString cycle;
    bool ok() const { return value.has_value(); }
  };

  // Formula names in evaluation order: each after every formula it uses, independent ones in definition order.
  // Fails with "检测到循环依赖: <name> 形成了循环引用" on a cycle. The keys of constants and inputs are the
  // known non-formula names.
  Outcome<QStringList> analyzeFormulaDependencies(const OrderedMap<QList<FormulaItem>>& formulas,
                                                  const QStringList& constants, const QStringList& inputs) const;
  // The first candidate whose condition holds, else the last default (blank condition); fails with
  // "No formula matched conditions and no default formula found".
  Outcome<FormulaItem> selectFormula(const QList<FormulaItem>& items, const OrderedMap<Json>& variables) const;
  // The expression's value as a real; nullopt for "--" and for an expression that cannot be parsed or evaluated,
  // which writes diagnostic lines and puts its cause in *failure (a number made up for it would pass for a result).
  std::optional<double> compute(const QString& expression, const OrderedMap<double>& constants,
                                const OrderedMap<double>& values, QString* failure = nullptr) const;

  // The same two with the evaluator names of the variables given: a calculation keeps them (for the constants,
  // then the values) and adds each result's name, so no formula walks every variable before it.
  Outcome<FormulaItem> selectFormula(const QList<FormulaItem>& items, const OrderedMap<Json>& variables,
                                     const VariableMapper::Names& names) const;
  std::optional<double> compute(const QString& expression, const OrderedMap<double>& constants,
                                const OrderedMap<double>& values, const VariableMapper::Names& names,
                                QString* failure = nullptr) const;

  // The names an expression or condition mentions, in order of first appearance (letters, "_", CJK
  // ideographs U+4E00 to U+9FA5, then digits too), without the words true, false, and, or, not in any case.
  static QStringList extractVariables(const QString& text);
  // Depth-first order of a dependency map (name → names it uses, in definition order).
  static Outcome<QStringList> topologicalSort(const OrderedMap<QStringList>& dependencies);

 private:
  ConditionEvaluator m_conditionEvaluator;
};
