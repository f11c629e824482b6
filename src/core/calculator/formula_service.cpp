/*
 * Scans formula texts for names, turns these into a map of which formula uses which, and orders
 * that map with a depth-first search. The order matters to whoever calls compute: an expression
 * sees only the constants and values handed in, so a result must be in values before a formula
 * that uses it is computed. Selection tests the candidates with the condition evaluator, and
 * compute rewrites the expression to evaluator names and looks each one up through a callback.
 */
#include "core/calculator/formula_service.h"

#include <QSet>

#include "core/app/diagnostics.h"
#include "core/calculator/formula_expression.h"
#include "core/calculator/variable_mapper.h"

namespace {

bool isFormulaNameStart(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_' || (u >= 0x4e00 && u <= 0x9fa5);
}
bool isFormulaNamePart(QChar c) { return isFormulaNameStart(c) || (c.unicode() >= u'0' && c.unicode() <= u'9'); }

bool isLogicWord(const QString& name) {
  if (name.size() > 5) return false;
  const QString lower = name.toLower();
  return lower == QLatin1String("true") || lower == QLatin1String("false") || lower == QLatin1String("and") ||
         lower == QLatin1String("or") || lower == QLatin1String("not");
}

QString cycleMessage(const QString& name) {
  return QStringLiteral("检测到循环依赖: ") + name + QStringLiteral(" 形成了循环引用");
}

// The depth-first visit keeps its path in a list of its own instead of on the call stack: a chain of
// thousands of formulas, each using the one before, is as deep as it is long.
class DepthFirst {
 public:
  // Keeps a reference, and the path holds pointers into the map: it must outlive the search and
  // stay unchanged during it.
  explicit DepthFirst(const OrderedMap<QStringList>& dependencies) : m_dependencies(dependencies) {}

  // False with m_error set on a cycle.
  bool visit(const QString& root) {
    // A root finished under an earlier one leaves the path empty, so the loop does not run and the
    // order gets no second entry.
    if (!enter(root)) return false;
    while (!m_path.isEmpty()) {
      Step& step = m_path.last();
      if (step.uses && step.next < step.uses->size()) {
        // enter() may grow m_path: step is not used after it.
        if (!enter(step.uses->at(step.next++))) return false;
        continue;
      }
      // Everything this name uses is finished by now, so it goes after them: with a using b and b
      // using c, the order is c, b, a. The step lives in m_path, so it is removed only after its
      // name was read.
      m_onPath.remove(step.name);
      m_finished.insert(step.name);
      m_order.append(step.name);
      m_path.removeLast();
    }
    return true;
  }

  QStringList m_order;
  QString m_error;
  QString m_cycle;

 private:
  struct Step {
    QString name;
    // Null when the name has no entry in the map; such a name uses nothing and is finished at
    // once.
    const QStringList* uses;
    qsizetype next;
  };

  // Puts name on the path unless it is finished; false on a cycle.
  bool enter(const QString& name) {
    if (m_finished.contains(name)) return true;
    // A name still on the path was reached again through its own uses. A formula that uses itself
    // is caught here too, while a name shared by two formulas was finished the first time and
    // passed the check above.
    if (m_onPath.contains(name)) {
      m_error = cycleMessage(name);
      m_cycle = name;
      return false;
    }
    m_onPath.insert(name);
    m_path.append({name, m_dependencies.find(name), 0});
    return true;
  }

  const OrderedMap<QStringList>& m_dependencies;
  QSet<QString> m_finished;
  QSet<QString> m_onPath;
  QList<Step> m_path;
};

}  // namespace

QStringList FormulaService::extractVariables(const QString& text) {
  QStringList names;
  QSet<QString> seen;
  qsizetype i = 0;
  while (i < text.size()) {
    if (!isFormulaNameStart(text.at(i))) {
      ++i;
      continue;
    }
    // A digit cannot start a name but may continue one: 2b + a1 gives b and a1.
    const qsizetype start = i++;
    while (i < text.size() && isFormulaNamePart(text.at(i))) ++i;
    const QString name = text.mid(start, i - start);
    if (!isLogicWord(name) && !seen.contains(name)) {
      seen.insert(name);
      names.append(name);
    }
  }
  return names;
}

FormulaService::Outcome<QStringList> FormulaService::topologicalSort(const OrderedMap<QStringList>& dependencies) {
  DepthFirst search(dependencies);
  for (const auto& entry : dependencies) {
    if (!search.visit(entry.first)) return {std::nullopt, search.m_error, search.m_cycle};
  }
  return {search.m_order, QString(), QString()};
}

FormulaService::Outcome<QStringList> FormulaService::analyzeFormulaDependencies(
    const OrderedMap<QList<FormulaItem>>& formulas, const QStringList& constants, const QStringList& inputs) const {
  // A formula that shares its name with a constant or an input is taken as that known value, so
  // using it makes no dependency.
  QSet<QString> known(constants.cbegin(), constants.cend());
  for (const QString& input : inputs) known.insert(input);
  OrderedMap<QStringList> dependencies;
  for (const auto& [name, items] : formulas) {
    QStringList uses;
    QSet<QString> added;
    for (const FormulaItem& item : items) {
      // A candidate's condition may test another formula's result, so its names order the formulas
      // as much as those of the expression.
      for (const QString& text : {item.expression, item.condition}) {
        for (const QString& used : extractVariables(text)) {
          if (known.contains(used) || !formulas.contains(used) || added.contains(used)) continue;
          added.insert(used);
          uses.append(used);
        }
      }
    }
    dependencies.insert(name, uses);
  }
  return topologicalSort(dependencies);
}

FormulaService::Outcome<FormulaItem> FormulaService::selectFormula(const QList<FormulaItem>& items,
                                                                   const OrderedMap<Json>& variables) const {
  return selectFormula(items, variables, VariableMapper::Names::of(variables));
}

FormulaService::Outcome<FormulaItem> FormulaService::selectFormula(const QList<FormulaItem>& items,
                                                                   const OrderedMap<Json>& variables,
                                                                   const VariableMapper::Names& names) const {
  const FormulaItem* fallback = nullptr;
  for (const FormulaItem& item : items) {
    if (item.condition.trimmed().isEmpty()) {
      // Goes on, because a later condition may still hold; a later blank one replaces this one.
      // With the conditions blank, x > 1, blank, an x of 2 gives the second item and an x of 0 the
      // third.
      fallback = &item;
      continue;
    }
    if (m_conditionEvaluator.evaluate(item.condition, variables, names)) return {item, QString(), QString()};
  }
  if (fallback) return {*fallback, QString(), QString()};
  return {std::nullopt, QStringLiteral("No formula matched conditions and no default formula found"), QString()};
}

std::optional<double> FormulaService::compute(const QString& expression, const OrderedMap<double>& constants,
                                              const OrderedMap<double>& values, QString* failure) const {
  // The variables are the constants, then the values (a value replaces a constant of the same name, in its place).
  VariableMapper::Names names = VariableMapper::Names::of(constants);
  for (const auto& entry : values) names.add(entry.first);
  return compute(expression, constants, values, names, failure);
}

std::optional<double> FormulaService::compute(const QString& expression, const OrderedMap<double>& constants,
                                              const OrderedMap<double>& values, const VariableMapper::Names& names,
                                              QString* failure) const {
  // No value is not a failure: *failure stays as the caller set it, and nothing is written to the
  // diagnostics.
  if (expression.trimmed() == QLatin1String("--")) return std::nullopt;
  // Values are looked up where they are instead of being copied into one map per formula.
  const QString mappedExpression = names.rewrite(expression);
  const formula_expression::Result result =
      formula_expression::evaluate(mappedExpression, [&](const QString& name) -> CalcValue {
        const QString given = names.givenName(name);
        if (given.isNull()) return CalcValue();
        // Values come before constants, so a result hides a constant of the same name.
        if (const double* value = values.find(given)) return CalcValue::real(*value);
        if (const double* constant = constants.find(given)) return CalcValue::real(*constant);
        return CalcValue();
      });
  if (result.ok) {
    if (result.value.isNumber()) return result.value.toReal();
    // A comparison counts as a number: 3 > 2 gives 1.0. A text or null that evaluates without an
    // error gives 0.0.
    if (result.value.isBool()) return result.value.toBool() ? 1.0 : 0.0;
    return 0.0;
  }
  // Built only after a failure, for the diagnostic lines. Constants go in first so that a value of
  // the same name takes over.
  OrderedMap<CalcValue> variables;
  for (const auto& [name, value] : constants) variables.insert(name, CalcValue::real(value));
  for (const auto& [name, value] : values) variables.insert(name, CalcValue::real(value));
  const MapperResult mapped = VariableMapper::mapVariables(expression, variables);
  for (const auto& [name, value] : mapped.variables) {
    if (value.isNull()) diag(QStringLiteral("Variable '") + name + QStringLiteral("' is null!"));
  }
  diag(QStringLiteral("Formula parse/eval error: ") + result.error);
  diag(QStringLiteral("  Original expr: ") + expression);
  diag(QStringLiteral("  Mapped expr: ") + mapped.expression);
  diag(QStringLiteral("  Variable mapping: ") + calc_print::map(mapped.mapping, [](const QString& v) { return v; }));
  diag(QStringLiteral("  Mapped vars: ") +
       calc_print::map(mapped.variables, [](const CalcValue& v) { return v.printed(); }));
  if (failure) *failure = result.error;
  return std::nullopt;
}
