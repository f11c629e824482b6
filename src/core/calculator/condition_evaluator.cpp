/*
 * Evaluates a condition text against raw JSON values. The words true and false become 1 and 0,
 * variable names are rewritten to the evaluator's names, and the expression evaluator then asks
 * back for each variable it meets. Values are converted at that moment, first by conditionValue
 * and then by numericText. A failure is logged and counts as false.
 */
#include "core/calculator/condition_evaluator.h"

#include <QRegularExpression>

#include "core/app/diagnostics.h"
#include "core/calculator/formula_expression.h"
#include "core/calculator/variable_mapper.h"

namespace {

// A decimal number, blanks around it allowed.
bool readDecimal(const QString& text, double* out) {
  // Accepts "12", "1.", ".5" and "-2e3", but not "1,5" or "12mm".
  static const QRegularExpression decimal(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
  if (!decimal.match(text).hasMatch()) return false;
  *out = text.trimmed().toDouble();
  return true;
}

// A non-empty text that reads as a decimal number becomes that number.
CalcValue numericText(const CalcValue& value) {
  // Lets a form text such as "12" compare as the number 12, while "12mm" stays text.
  double number = 0;
  if (value.isText() && !value.toText().isEmpty() && readDecimal(value.toText(), &number)) {
    return CalcValue::real(number);
  }
  return value;
}

// QString::replace changes the string in place, so it works on a copy and the caller's text
// survives for the log.
QString replaceWord(const QString& text, const QRegularExpression& word, const QString& by) {
  QString copy = text;
  return copy.replace(word, by);
}

}  // namespace

CalcValue ConditionEvaluator::conditionValue(const Json& value) {
  // Gives booleans the same 1 and 0 that evaluate puts in place of the words, so a condition like
  // "flag == true" becomes "flag == 1" and matches.
  if (value.is_boolean()) return CalcValue::real(value.get<bool>() ? 1.0 : 0.0);
  if (value.is_number()) return CalcValue::real(value.get<double>());
  const QString text = value.is_string() ? QString::fromStdString(value.get<std::string>()) : calc_print::json(value);
  if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return CalcValue::real(1.0);
  if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return CalcValue::real(0.0);
  return CalcValue::text(text);
}

bool ConditionEvaluator::evaluate(const QString& condition, const OrderedMap<Json>& variables) const {
  // Builds the names anew on each call; a caller testing many conditions on the same variables
  // saves that work with the other overload.
  return evaluate(condition, variables, VariableMapper::Names::of(variables));
}

bool ConditionEvaluator::evaluate(const QString& condition, const OrderedMap<Json>& variables,
                                  const VariableMapper::Names& names) const {
  if (condition.isEmpty()) return true;
  // Whole words only; word characters are ASCII letters, digits and "_" (also inside quoted texts).
  static const QRegularExpression trueWord(QStringLiteral("\\btrue\\b"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression falseWord(QStringLiteral("\\bfalse\\b"), QRegularExpression::CaseInsensitiveOption);
  const QString replaced =
      replaceWord(replaceWord(condition, trueWord, QStringLiteral("1")), falseWord, QStringLiteral("0"));
  const QString mappedCondition = names.rewrite(replaced);
  // Each variable is converted when the condition reads it, not all of them for every condition.
  const formula_expression::Result result =
      formula_expression::evaluate(mappedCondition, [&](const QString& name) -> CalcValue {
        // The evaluator asks with the rewritten name, so it is translated back before the lookup.
        // A name without a variable yields a default CalcValue.
        const QString given = names.givenName(name);
        const Json* value = given.isNull() ? nullptr : variables.find(given);
        return value ? numericText(conditionValue(*value)) : CalcValue();
      });
  if (!result.ok) {
    // The full mapping is built only here, for the log line; a condition that evaluates never pays
    // for it.
    OrderedMap<CalcValue> converted;
    for (const auto& [name, value] : variables) converted.insert(name, conditionValue(value));
    const MapperResult mapped = VariableMapper::mapVariables(replaced, converted);
    OrderedMap<CalcValue> shown;
    for (const auto& [name, value] : mapped.variables) shown.insert(name, numericText(value));
    diag(QStringLiteral("Condition parse/eval error: ") + result.error + QStringLiteral(", condition: ") + condition +
         QStringLiteral(", mapped: ") + mapped.expression + QStringLiteral(", vars: ") +
         calc_print::map(shown, [](const CalcValue& v) { return v.printed(); }));
    return false;
  }
  // Any number other than zero holds, so 0.5 is true and 0 is false. A result that is neither
  // number nor boolean, such as a text, is false.
  if (result.value.isNumber()) return result.value.toReal() != 0.0;
  if (result.value.isBool()) return result.value.toBool();
  return false;
}
