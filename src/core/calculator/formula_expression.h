#pragma once
#include <QString>
#include <functional>

#include "core/calculator/calc_value.h"

// The formula language of the calculator: integers, reals, booleans, texts and null; names looked up in a map;
// unary - + ! ~; the infix operators ?? || && | ^ & == != <= >= < > << >> + - * / % ~/ from the loosest to the
// tightest, all left-associative; the conditional c ? a : b, loosest of all and nesting to the right.
// The whole text is parsed before anything is evaluated, and every evaluation parses it anew.
namespace formula_expression {

struct Result {
  bool ok = false;
  CalcValue value;
  QString error;  // why the text did not parse or evaluate
};

// The value of a name; a name that is no variable has none (a null value).
using Resolver = std::function<CalcValue(const QString& name)>;

// Parses text and evaluates it over variables (a name that is not among them has no value).
Result evaluate(const QString& text, const OrderedMap<CalcValue>& variables);
Result evaluate(const QString& text, const Resolver& resolve);

// Only the parse: true when text is one well-formed expression.
bool parses(const QString& text, QString* error = nullptr);

}  // namespace formula_expression
