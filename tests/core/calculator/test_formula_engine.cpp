/*
 * Checks the formula language, the service that orders, selects and computes formulas, the
 * evaluator of conditions and the mapping of names to ones the evaluator can read. Table-driven
 * tests take their rows from the _data slot of the same name, and the slot itself fetches the
 * columns and compares the outcome. Language rows go straight to formula_expression::evaluate,
 * while later tests go through FormulaService and ConditionEvaluator, which also write diagnostic
 * lines. Tests that look at those lines create a DiagCapture before the calls concerned.
 * Variables, formulas and services are built inside the tests, so no state passes from one test to
 * another.
 */
#include "core/calculator/formula_expression.h"
#include "core/calculator/formula_service.h"
#include "core/calculator/variable_mapper.h"
#include "support/harness.h"

namespace {

// Marker in the expected column, not a printed value: language() switches to checking for a
// failure when it finds this text.
const QString kFails = QStringLiteral("<fails>");

// "A: B + 1; B: x * 2 [cond]" → formulas A and B, each with one candidate (condition in brackets).
OrderedMap<QList<FormulaItem>> formulasOf(const QString& spec) {
  OrderedMap<QList<FormulaItem>> formulas;
  // A piece is skipped when it has no characters at all, so a final ';' is harmless, but blanks
  // after it would make a formula of their own.
  for (const QString& part : spec.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    // The first colon ends the name, so an expression may itself contain ?: but a ';' or '[' in it
    // would be taken as spec syntax.
    const qsizetype colon = part.indexOf(QLatin1Char(':'));
    FormulaItem item;
    QString body = part.mid(colon + 1).trimmed();
    const qsizetype bracket = body.indexOf(QLatin1Char('['));
    if (bracket >= 0) {
      // Takes the text between the brackets and relies on ']' being the last character. For "1 [A
      // > 0]" the size is 9 and the bracket is at 2, so 5 characters from index 3 give "A > 0".
      item.condition = body.mid(bracket + 1, body.size() - bracket - 2);
      body = body.left(bracket).trimmed();
    }
    item.expression = body;
    formulas.insert(part.left(colon).trimmed(), {item});
  }
  return formulas;
}

// An empty condition makes the candidate a default, which selectFormula falls back to when no
// condition is true.
FormulaItem candidate(const QString& condition, const QString& expression) {
  FormulaItem item;
  item.condition = condition;
  item.expression = expression;
  return item;
}

OrderedMap<double> numbers(std::initializer_list<std::pair<QString, double>> entries) {
  OrderedMap<double> map;
  for (const auto& [name, value] : entries) map.insert(name, value);
  return map;
}

}  // namespace

class TestFormulaEngine : public QObject {
  Q_OBJECT
 private slots:
  // The language itself: numbers, precedence, operators and the parse rules. The expected text is the value's
  // printed form (reals always with a point), or <fails>.
  void language_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");
    QTest::newRow("precedence") << "2 + 3 * 4"
                                << "14";
    QTest::newRow("left-associative minus") << "10 - 4 - 3"
                                            << "3";
    QTest::newRow("parentheses") << "(1 + 2) * 3"
                                 << "9";
    QTest::newRow("truncating division") << "7 ~/ 2"
                                         << "3";
    // -7 / 2 is -3.5. Cutting toward zero gives -3, where rounding down would give -4.
    QTest::newRow("truncating division toward zero") << "-7 ~/ 2"
                                                     << "-3";
    // 7.9 / 2 is 3.95, and the result prints without a point: ~/ gives an integer even from reals.
    QTest::newRow("truncating division of reals") << "7.9 ~/ 2"
                                                  << "3";
    QTest::newRow("integer division by zero") << "7 ~/ 0" << kFails;
    // The C++ remainder would be -1. The language adds the divisor, -1 + 3 = 2, so results stay at
    // zero or above.
    QTest::newRow("remainder never negative") << "-7 % 3"
                                              << "2";
    // The sign of the divisor plays no part: 7 = -3 * -2 + 1.
    QTest::newRow("remainder with negative divisor") << "7 % -3"
                                                     << "1";
    // Same rule for reals: the remainder -1.5 is raised by 2 to 0.5.
    QTest::newRow("real remainder") << "-7.5 % 2"
                                    << "0.5";
    QTest::newRow("division is real") << "4 / 2"
                                      << "2.0";
    // Real division by zero succeeds with an infinite value, unlike ~/ above, which has no integer
    // to return.
    QTest::newRow("division by zero is infinite") << "1 / 0"
                                                  << "Infinity";
    QTest::newRow("int and real give real") << "1 + 0.5"
                                            << "1.5";
    QTest::newRow("hexadecimal") << "0x10"
                                 << "16";
    QTest::newRow("hex digits beyond 9") << "0x1F"
                                         << "31";
    QTest::newRow("other x number") << "5x3" << kFails;
    QTest::newRow("exponent") << "1e3"
                              << "1000.0";
    QTest::newRow("exponent with sign") << "25E-1"
                                        << "2.5";
    // A literal may have a fraction or an exponent, but not both.
    QTest::newRow("fraction and exponent") << "1.5e3" << kFails;
    QTest::newRow("leading point") << ".5 + 1"
                                   << "1.5";
    QTest::newRow("trailing point") << "1." << kFails;
    QTest::newRow("integer out of range") << "99999999999999999999" << kFails;
    QTest::newRow("int equals real") << "1 == 1.0"
                                     << "true";
    QTest::newRow("texts compare by content") << "'ab' == \"ab\""
                                              << "true";
    // Comparing a text with a number is no failure but simply false. Integers and reals do compare
    // by value, as 1 == 1.0 shows.
    QTest::newRow("kinds never equal") << "'1' == 1"
                                       << "false";
    // An unknown name evaluates to null without failing; the failure comes when an operator such
    // as + is given that null.
    QTest::newRow("null equals null") << "missing == null"
                                      << "true";
    // x is the real 5, set in language(), and equals the integer 5.
    QTest::newRow("not equal") << "x != 5"
                               << "false";
    // After C++ unescaping the formula reads 'it\'s' == "it's", so the backslash belongs to the
    // formula language.
    QTest::newRow("escaped quote") << "'it\\'s' == \"it's\""
                                   << "true";
    QTest::newRow("unterminated text") << "'abc" << kFails;
    QTest::newRow("texts join") << "'a' + 'b'"
                                << "ab";
    // A join grows its own text: neither a variable nor a literal it started from changes.
    QTest::newRow("a variable joined with itself") << "t + '-' + t + t"
                                                   << "ab-abab";
    // The parts are "abc", "abd" and "ab". If a join changed t itself, the later uses of t would
    // be longer.
    QTest::newRow("a join inside parentheses then joined again") << "(t + 'c') + (t + 'd') + t"
                                                                 << "abcabdab";
    // Joins run from the left, so this fails at 'ab' + 1.
    QTest::newRow("number after texts") << "'a' + 'b' + 1" << kFails;
    QTest::newRow("text plus number") << "'a' + 1" << kFails;
    QTest::newRow("texts do not order") << "'a' < 'b'" << kFails;
    QTest::newRow("comparison") << "x >= 5"
                                << "true";
    QTest::newRow("missing in arithmetic") << "missing + 1" << kFails;
    QTest::newRow("missing alone") << "missing"
                                   << "null";
    QTest::newRow("nullish of missing") << "missing ?? 0"
                                        << "0";
    QTest::newRow("nullish of present") << "x ?? 0"
                                        << "5.0";
    QTest::newRow("nullish is loosest, right side skipped") << "1 ?? missing + 1"
                                                            << "1";
    // missing > 1 would fail if evaluated, so a result proves it was skipped. The row "and
    // evaluates the right side" shows that failure.
    QTest::newRow("and short-circuits") << "false && missing > 1"
                                        << "false";
    QTest::newRow("or short-circuits") << "true || missing > 1"
                                       << "true";
    QTest::newRow("and needs booleans") << "1 && true" << kFails;
    QTest::newRow("and evaluates the right side") << "true && missing > 1" << kFails;
    QTest::newRow("conditional skips the other branch") << "true ? 1 : missing + 1"
                                                        << "1";
    QTest::newRow("conditional nests right 1") << "false ? 1 : true ? 2 : 3"
                                               << "2";
    QTest::newRow("conditional nests right 2") << "false ? 1 : false ? 2 : 3"
                                               << "3";
    // This row tells the grouping apart: read from the left, (true ? 1 : false) ? 2 : 3 would use
    // 1 as a condition and fail. The two rows above give the same result under either grouping.
    QTest::newRow("conditional nests right 3") << "true ? 1 : false ? 2 : 3"
                                               << "1";
    QTest::newRow("conditional in the middle") << "true ? false ? 1 : 2 : 3"
                                               << "2";
    QTest::newRow("conditional needs a boolean") << "1 ? 2 : 3" << kFails;
    QTest::newRow("conditional without else") << "true ? 1" << kFails;
    QTest::newRow("comparison before and") << "1 + 2 == 3 && 2 < 3"
                                           << "true";
    // In bits, 5 is 101 and 3 is 011, so and, or and xor give 001, 111 and 110.
    QTest::newRow("bitwise and") << "5 & 3"
                                 << "1";
    QTest::newRow("bitwise or") << "5 | 3"
                                << "7";
    QTest::newRow("bitwise xor") << "5 ^ 3"
                                 << "6";
    QTest::newRow("boolean xor") << "true ^ true"
                                 << "false";
    QTest::newRow("bitwise on a real") << "1.5 & 1" << kFails;
    QTest::newRow("shift left") << "1 << 4"
                                << "16";
    // The sign bit is copied in from the left, so -16 becomes -4 and not a large positive number.
    QTest::newRow("shift right keeps sign") << "-16 >> 2"
                                            << "-4";
    QTest::newRow("bitwise not") << "~5"
                                 << "-6";
    QTest::newRow("not") << "!(1 < 2)"
                         << "false";
    QTest::newRow("not of a number") << "!1" << kFails;
    QTest::newRow("unary plus and minus") << "-+-2"
                                          << "2";
    QTest::newRow("blanks around") << "  42  "
                                   << "42";
    QTest::newRow("empty") << "" << kFails;
    QTest::newRow("unclosed parenthesis") << "2 * (3" << kFails;
    QTest::newRow("two values side by side") << "2 3" << kFails;
    QTest::newRow("name beginning with true") << "trueValue + 1" << kFails;
    // An ordinary unknown name alone would give null, as "missing alone" does. A failure here
    // shows that a name may not begin with this; likewise the next row would give 1 if nullable
    // were accepted as a name.
    QTest::newRow("name beginning with this") << "thisX" << kFails;
    QTest::newRow("name beginning with null") << "nullable ?? 1" << kFails;
    QTest::newRow("capital True is a name") << "True"
                                            << "null";
    QTest::newRow("dollar in a name") << "$x ?? 7"
                                      << "7";
    // x has a value, so these four rows fail because the syntax is refused, not because a name is
    // unknown.
    QTest::newRow("indexing") << "x[0]" << kFails;
    QTest::newRow("call") << "f(1)" << kFails;
    QTest::newRow("member access") << "x.y" << kFails;
    QTest::newRow("assignment") << "x = 1" << kFails;
    // The parser must give up with an error long before 5000 levels, instead of recursing until
    // the stack runs out.
    QTest::newRow("deep nesting refused")
        << QString(5000, QLatin1Char('(')) + "1" + QString(5000, QLatin1Char(')')) << kFails;
  }
  void language() {
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    OrderedMap<CalcValue> variables;
    // x is a real, which is why it prints as 5.0, and t is a text. The name missing is left out so
    // that rows can use it as null.
    variables.insert(QStringLiteral("x"), CalcValue::real(5));
    variables.insert(QStringLiteral("t"), CalcValue::text(QStringLiteral("ab")));
    const formula_expression::Result result = formula_expression::evaluate(expression, variables);
    if (expected == kFails) {
      // On an unexpected success the message shows the value that came out.
      QVERIFY2(!result.ok, qPrintable(result.value.printed()));
      // A failure must also say why, as callers pass this text on.
      QVERIFY(!result.error.isEmpty());
    } else {
      QVERIFY2(result.ok, qPrintable(result.error));
      QCOMPARE(result.value.printed(), expected);
    }
  }

  // The limits of one formula, at their boundaries: nesting counts each parenthesis, unary operator and ?: as one
  // level, up to 200; an integer literal must fit in 64 bits, decimal or hexadecimal. The expected text is the
  // value's printed form, or the start of the failure.
  void limits_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");
    const auto parens = [](int levels) {
      return QString(levels, QLatin1Char('(')) + QStringLiteral("1") + QString(levels, QLatin1Char(')'));
    };
    // Each false leads into the else branch, so the nesting grows by one per level and the value
    // is the final 1. Two levels give "false ? 0 : false ? 0 : 1".
    const auto conditionals = [](int levels) {
      return QStringLiteral("false ? 0 : ").repeated(levels) + QStringLiteral("1");
    };
    // An even number of minus signs gives 1 back, which is what the row with 200 expects.
    const auto negations = [](int levels) { return QStringLiteral("-").repeated(levels) + QStringLiteral("1"); };
    const QString tooDeep = QStringLiteral("Expression nested too deeply");
    QTest::newRow("parentheses 199") << parens(199) << "1";
    QTest::newRow("parentheses 200") << parens(200) << "1";
    QTest::newRow("parentheses 201") << parens(201) << tooDeep;
    QTest::newRow("unary minus 200") << negations(200) << "1";
    QTest::newRow("unary minus 201") << negations(201) << tooDeep;
    QTest::newRow("not 200") << QStringLiteral("!").repeated(200) + QStringLiteral("true") << "true";
    QTest::newRow("?: 200") << conditionals(200) << "1";
    QTest::newRow("?: 201") << conditionals(201) << tooDeep;
    // Each "-(" counts twice, once for the minus and once for the parenthesis, so 100 of them
    // reach 200. The 100 minus signs cancel out. One more minus in the next row makes 201.
    QTest::newRow("mixed 200") << QStringLiteral("-(").repeated(100) + QStringLiteral("1") + QString(100, ')') << "1";
    QTest::newRow("mixed 201") << QStringLiteral("-(").repeated(100) + QStringLiteral("-1") + QString(100, ')')
                               << tooDeep;
    // Each parenthesis closes before the next opens, so 501 of them in a row never go deeper than
    // one level.
    QTest::newRow("long flat sum stays one level")
        << QStringLiteral("(1)") + QStringLiteral(" + (1)").repeated(500) << "501";
    QTest::newRow("largest hexadecimal") << "0x7fffffffffffffff"
                                         << "9223372036854775807";
    // This is 2^63, one above the largest integer. It must be refused and not read as a negative
    // number.
    QTest::newRow("hexadecimal beyond 64 bits") << "0x8000000000000000"
                                                << "Integer out of range: 0x8000000000000000 at 0";
    // The position counts from 0 in the whole expression: "1 + " takes 0 to 3, so the literal
    // starts at 4.
    QTest::newRow("all 64 bits set") << "1 + 0xffffffffffffffff"
                                     << "Integer out of range: 0xffffffffffffffff at 4";
    QTest::newRow("largest decimal") << "9223372036854775807"
                                     << "9223372036854775807";
    QTest::newRow("decimal beyond 64 bits") << "9223372036854775808"
                                            << "Integer out of range: 9223372036854775808 at 0";
    // The 0x prefix needs the leading 0 alone before the x. The error quotes the whole run 5xff,
    // not just the 5.
    QTest::newRow("x after another number") << "5xff"
                                            << "Cannot read the number 5xff at 0";
  }
  void limits() {
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    const formula_expression::Result result = formula_expression::evaluate(expression, OrderedMap<CalcValue>());
    // One column serves both outcomes. A success where a failure is expected breaks the
    // comparison, since the printed value is not the error text, and a failure where a value is
    // expected breaks the prefix check.
    if (result.ok) {
      QCOMPARE(result.value.printed(), expected);
    } else {
      QVERIFY2(result.error.startsWith(expected), qPrintable(result.error));
    }
  }

  // Integers that leave 64 bits fail (no value, the cause and the error lines) instead of wrapping around to the
  // other sign; reals may go beyond.
  void integerOverflow_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<double>("expected");
    QTest::addColumn<bool>("overflows");
    // The expected value is unused when overflows is true; 0.0 just fills the column.
    QTest::newRow("sum") << "9223372036854775807 + 1" << 0.0 << true;
    // The result would be -9223372036854775809, one below the smallest integer.
    QTest::newRow("difference") << "-9223372036854775807 - 2" << 0.0 << true;
    // The product is 9223372037000250000, just too large. With 3037000499 in the row "largest
    // product" it still fits.
    QTest::newRow("product") << "3037000500 * 3037000500" << 0.0 << true;
    // The smallest integer is written as a subtraction because its digits without the sign,
    // 9223372036854775808, are out of range as a literal. Its negation is that same number, so it
    // has no place in 64 bits.
    QTest::newRow("negation of the smallest") << "-(-9223372036854775807 - 1)" << 0.0 << true;
    QTest::newRow("smallest ~/ -1") << "(-9223372036854775807 - 1) ~/ -1" << 0.0 << true;
    QTest::newRow("overflow inside a comparison") << "9223372036854775807 + 1 > 0" << 0.0 << true;
    // As a double, 9223372036854775807 rounds to 9223372036854775808, so this row proves that the
    // sum is accepted, not its last digit.
    QTest::newRow("largest sum") << "9223372036854775806 + 1" << 9223372036854775807.0 << false;
    QTest::newRow("largest product") << "3037000499 * 3037000499" << 9223372030926249001.0 << false;
    // The remainder is 0, although the matching quotient does not fit. The plain C++ operator is
    // undefined for this pair, so it needs a case of its own.
    QTest::newRow("smallest % -1") << "(-9223372036854775807 - 1) % -1" << 0.0 << false;
    QTest::newRow("real beyond 64 bits") << "9223372036854775807 + 1.0" << 9223372036854775808.0 << false;
  }
  void integerOverflow() {
    QFETCH(QString, expression);
    QFETCH(double, expected);
    QFETCH(bool, overflows);
    testsupport::DiagCapture diag;
    QString failure;
    // The second and third arguments are the constants and the values, both empty here. An
    // overflow must give nullopt, so a caller cannot mistake it for a number.
    QCOMPARE(FormulaService().compute(expression, {}, {}, &failure),
             overflows ? std::nullopt : std::optional<double>(expected));
    QCOMPARE(failure.startsWith(QStringLiteral("Integer overflow")), overflows);
    QCOMPARE(diag.contains(QStringLiteral("Formula parse/eval error: Integer overflow")), overflows);
    // A failed computation writes five lines: the error, the original and mapped expressions, the
    // name mapping and the mapped values. A success writes none.
    QCOMPARE(diag.lines().size(), overflows ? 5 : 0);
  }

  // A formula of tens of thousands of operators in a row (a config file of 127 KB) evaluates like a short one.
  void longFormula_data() {
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("tail");  // repeated 30,000 times after head
    QTest::addColumn<double>("expected");
    QTest::newRow("sum") << "1440 / reportInterval"
                         << " + 0" << 24.0;
    // 60 - 30000 = -29940, the one row whose condition below is false.
    QTest::newRow("difference") << "reportInterval"
                                << " - 1" << -29940.0;
    // Each repetition multiplies the 1 before it by 2 / 2 and adds another 1, so 30,000 terms of 1
    // plus the last one give 30001.
    QTest::newRow("mixed levels") << "1"
                                  << " * 2 / 2 + 1" << 30001.0;
    // 60 > 5 is true, so none of the 30,000 right sides may be evaluated; true counts as 1.0 in
    // compute.
    QTest::newRow("right sides skipped") << "reportInterval > 5"
                                         << " || missing > 1" << 1.0;
    QTest::newRow("nullish") << "missing"
                             << " ?? reportInterval" << 60.0;
  }
  void longFormula() {
    QFETCH(QString, head);
    QFETCH(QString, tail);
    QFETCH(double, expected);
    const QString expression = head + tail.repeated(30000);
    testsupport::DiagCapture diag;
    QCOMPARE(FormulaService().compute(expression, {}, numbers({{"reportInterval", 60}})), expected);
    QVERIFY2(diag.lines().isEmpty(), qPrintable(diag.lines().value(0)));

    OrderedMap<Json> raw;
    raw.insert(QStringLiteral("reportInterval"), "60");
    QCOMPARE(ConditionEvaluator().evaluate(expression + QStringLiteral(" > 0"), raw), expected > 0);
  }

  // Thousands of formulas each using the one before, defined last first: ordered and computed without running out
  // of stack, and a cycle closed at the far end is still found. The CJK names need evaluator names.
  void longChainOfNamedValues_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("closed");  // the first formula uses the last one
    QTest::newRow("ASCII names") << "f" << false;
    QTest::newRow("CJK names") << "值" << false;
    QTest::newRow("cycle at the far end") << "f" << true;
  }
  void longChainOfNamedValues() {
    QFETCH(QString, prefix);
    QFETCH(bool, closed);
    const int count = 30000;
    const auto name = [&prefix](int i) { return prefix + QString::number(i); };
    OrderedMap<QList<FormulaItem>> formulas;
    // Inserting from the last formula down makes definition order the reverse of dependency order,
    // so the first formula visited leads through the whole chain.
    for (int i = count - 1; i >= 0; --i) {
      // The first formula uses x, or the last formula when closed, which turns the chain into a
      // ring of 30,000.
      const QString previous = i > 0 ? name(i - 1) : closed ? name(count - 1) : QStringLiteral("x");
      formulas.insert(name(i), {candidate(QString(), previous + QStringLiteral(" + 1"))});
    }
    const FormulaService service;
    const auto order = service.analyzeFormulaDependencies(formulas, {}, {QStringLiteral("x")});
    if (closed) {
      // The walk starts at the formula defined first, name(count - 1), goes down to name(0) and
      // meets the start again, so the error names that one.
      QCOMPARE(order.error, QStringLiteral("检测到循环依赖: ") + name(count - 1) + QStringLiteral(" 形成了循环引用"));
      return;
    }
    QVERIFY2(order.ok(), qPrintable(order.error));
    // x was passed as a known name and does not appear in the order; the size counts formulas
    // alone.
    QCOMPARE(order.value->size(), count);
    QCOMPARE(order.value->first(), name(0));
    QCOMPARE(order.value->last(), name(count - 1));

    // As the calculator page computes them: each result joins the values and their evaluator names.
    OrderedMap<double> values = numbers({{"x", 5}});
    // Built once and then extended along with values in the loop, so that names is not worked out
    // again for each of the 30,000 formulas.
    VariableMapper::Names names = VariableMapper::Names::of(values);
    OrderedMap<Json> raw;
    raw.insert(QStringLiteral("x"), 5);
    const VariableMapper::Names rawNames = VariableMapper::Names::of(raw);
    testsupport::DiagCapture diag;
    for (const QString& formula : *order.value) {
      const auto chosen = service.selectFormula(*formulas.find(formula), raw, rawNames);
      QVERIFY(chosen.ok());
      // A failure enters -1 and the loop goes on; the check for empty diagnostics after the loop
      // then reports it. The result must be stored under the formula's name before the next round,
      // which reads it.
      values.insert(formula, service.compute(chosen.value->expression, {}, values, names).value_or(-1));
      names.add(formula);
    }
    QVERIFY2(diag.lines().isEmpty(), qPrintable(diag.lines().value(0)));
    // Each formula adds 1: name(0) is 6 and name(29999) is 30005.
    QCOMPARE(*values.find(name(count - 1)), 5.0 + count);
  }

  // Extraction works on the text, not on parsed numbers: 1e5 yields the name e5. Logic words are
  // dropped in either case, and the repeated a is listed once, at its first place.
  void extractsNames() {
    QCOMPARE(FormulaService::extractVariables(QStringLiteral("a + 1e5 * 电池_2 AND b or a")),
             (QStringList{"a", "e5", "电池_2", "b"}));
    QCOMPARE(FormulaService::extractVariables(QString()), QStringList());
  }

  void order_data() {
    QTest::addColumn<QString>("formulas");
    QTest::addColumn<QStringList>("constants");
    QTest::addColumn<QString>("expected");  // names joined by ",", or the error
    QTest::newRow("dependency first") << "A: B + 1; B: x * 2" << QStringList() << "B,A";
    QTest::newRow("independent in definition order") << "C: 1; B: C; A: 1" << QStringList() << "C,B,A";
    // The walk enters A, goes on to B and comes back to A, so A is named and not B.
    QTest::newRow("cycle named by the first met again")
        << "A: B; B: A" << QStringList() << "检测到循环依赖: A 形成了循环引用";
    // Names in a condition count as dependencies just like those in the expression.
    QTest::newRow("self in a condition") << "A: 1 [A > 0]" << QStringList() << "检测到循环依赖: A 形成了循环引用";
    // A name found among the constants is no dependency, so A may refer to itself here.
    QTest::newRow("self that is a constant") << "A: 1 [A > 0]" << QStringList{"A"} << "A";
    // X stays ahead of Or, NOT and True, in definition order. If those words counted as
    // dependencies, they would have to come before X.
    QTest::newRow("logic words make no dependency")
        << "AND: 1; X: AND + Or + NOT + True; Or: 1; NOT: 1; True: 1" << QStringList() << "AND,X,Or,NOT,True";
  }
  void order() {
    QFETCH(QString, formulas);
    QFETCH(QStringList, constants);
    QFETCH(QString, expected);
    FormulaService service;
    const auto outcome = service.analyzeFormulaDependencies(formulasOf(formulas), constants, {QStringLiteral("x")});
    QCOMPARE(outcome.ok() ? outcome.value->join(QLatin1Char(',')) : outcome.error, expected);
  }

  void selection_data() {
    QTest::addColumn<QStringList>("conditions");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("chosen");  // index, -1: fails
    // Items 1 and 3 are defaults; a condition of blanks counts as empty.
    const QStringList withDefaults{"mode == 1", "", "mode == 2", " "};
    QTest::newRow("first true condition") << withDefaults << 1 << 0;
    // The default at index 1 does not end the search: the true condition at index 2 still wins.
    QTest::newRow("true condition after a default") << withDefaults << 2 << 2;
    // With no true condition the last default is taken, index 3 and not 1.
    QTest::newRow("last default") << withDefaults << 3 << 3;
    QTest::newRow("no default") << QStringList{"mode == 1", "mode == 2"} << 3 << -1;
  }
  void selection() {
    QFETCH(QStringList, conditions);
    QFETCH(int, mode);
    QFETCH(int, chosen);
    QList<FormulaItem> items;
    // The index serves as the expression, so the chosen candidate can be recognised by its text.
    for (int i = 0; i < conditions.size(); ++i) items.append(candidate(conditions[i], QString::number(i)));
    OrderedMap<Json> variables;
    variables.insert(QStringLiteral("mode"), mode);
    const auto outcome = FormulaService().selectFormula(items, variables);
    if (chosen < 0) {
      QCOMPARE(outcome.error, QStringLiteral("No formula matched conditions and no default formula found"));
    } else {
      QVERIFY(outcome.ok());
      QCOMPARE(outcome.value->expression, QString::number(chosen));
    }
  }

  void condition_data() {
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("value");  // JSON text of the variable v
    QTest::addColumn<bool>("expected");
    QTest::addColumn<bool>("errorLine");
    QTest::newRow("boolean true") << "v == true"
                                  << "true" << true << false;
    // Raw values may arrive as texts, so a condition reads TRUE in any case as a boolean and "7"
    // below as a number.
    QTest::newRow("text TRUE") << "v == true"
                               << "\"TRUE\"" << true << false;
    QTest::newRow("number 1") << "v == true"
                              << "1" << true << false;
    QTest::newRow("text False") << "v == TRUE"
                                << "\"False\"" << false << false;
    QTest::newRow("numeric text") << "v > 5"
                                  << "\"7\"" << true << false;
    QTest::newRow("numeric text with blanks") << "v > 5"
                                              << "\" 7.5 \"" << true << false;
    // A text that is no number cannot be ordered against 5. The condition then counts as false and
    // a line is written, so callers get no error back.
    QTest::newRow("other text") << "v > 5"
                                << "\"abc\"" << false << true;
    QTest::newRow("quoted text") << "v == 'EcoMode'"
                                 << "\"EcoMode\"" << true << false;
    QTest::newRow("other option") << "v == 'EcoMode'"
                                  << "\"Normal\"" << false << false;
    // A JSON null becomes the text null here, while in the language itself an unknown name is a
    // real null.
    QTest::newRow("missing value is the text null") << "v == 'null'"
                                                    << "null" << true << false;
    QTest::newRow("number result, zero") << "v"
                                         << "0" << false << false;
    QTest::newRow("number result, not zero") << "v * 2"
                                             << "3" << true << false;
    // A text result is false without an error line; it is not treated as a failure.
    QTest::newRow("text result") << "'yes'"
                                 << "1" << false << false;
    // An empty condition holds whatever the variables are.
    QTest::newRow("empty condition") << ""
                                     << "0" << true << false;
    QTest::newRow("unparsable") << "v =="
                                << "1" << false << true;
  }
  void condition() {
    QFETCH(QString, condition);
    QFETCH(QString, value);
    QFETCH(bool, expected);
    QFETCH(bool, errorLine);
    OrderedMap<Json> variables;
    // The column holds JSON, so "7" in quotes arrives as a text and a bare 1 as a number.
    variables.insert(QStringLiteral("v"), json::parse(value));
    testsupport::DiagCapture diag;
    QCOMPARE(ConditionEvaluator().evaluate(condition, variables), expected);
    QCOMPARE(diag.contains(QStringLiteral("Condition parse/eval error: ")), errorLine);
    if (errorLine) QVERIFY(diag.lines().constLast().contains(QStringLiteral(", condition: ") + condition));
  }

  void mapsNamesLongestFirst() {
    OrderedMap<CalcValue> variables;
    variables.insert(QStringLiteral("a-b"), CalcValue::real(1));
    variables.insert(QStringLiteral("plain"), CalcValue::real(2));
    variables.insert(QStringLiteral("a-bc"), CalcValue::real(10));
    // The longer a-bc has to be replaced before a-b, or its start would match and leave "var_0c".
    // The numbers follow the order of insertion, so a-b is var_0 and a-bc is var_1.
    const MapperResult mapped = VariableMapper::mapVariables(QStringLiteral("a-bc + a-b + plain"), variables);
    QCOMPARE(mapped.expression, QStringLiteral("var_1 + var_0 + plain"));
    // The mapped variables keep their order, and plain keeps its name because the evaluator can
    // read it as it is.
    QCOMPARE(mapped.variables.keys(), (QStringList{"var_0", "plain", "var_1"}));
    QCOMPARE(mapped.mapping.value(QStringLiteral("a-bc")), QStringLiteral("var_1"));
    QCOMPARE(mapped.mapping.size(), 2);
    // Gives 10 + 1. Without mapping, the hyphens would be read as subtractions.
    QCOMPARE(FormulaService().compute(QStringLiteral("a-bc + a-b"), {}, numbers({{"a-b", 1}, {"a-bc", 10}})), 11.0);

    // Conditions map names the same way, over the raw values.
    OrderedMap<Json> raw;
    raw.insert(QStringLiteral("模式"), "eco");
    raw.insert(QStringLiteral("电量"), "7");
    raw.insert(QStringLiteral("电量上限"), 6);
    // 电量 is the beginning of 电量上限, so the longer name must again go first. The text "7" is read as
    // a number, and 7 > 6 holds.
    QVERIFY(ConditionEvaluator().evaluate(QStringLiteral("模式 == 'eco' && 电量 > 电量上限"), raw));
    testsupport::DiagCapture diag;
    QVERIFY(!ConditionEvaluator().evaluate(QStringLiteral("模式 > 1"), raw));
    QCOMPARE(diag.lines().size(), 1);
    // The line lists all mapped variables, not just the one used, with numbers already converted
    // to reals: the text "7" shows as 7.0.
    QVERIFY2(
        diag.lines()[0].endsWith(QStringLiteral(", mapped: var_0 > 1, vars: {var_0: eco, var_1: 7.0, var_2: 6.0}")),
        qPrintable(diag.lines()[0]));
  }

  void computes() {
    FormulaService service;
    testsupport::DiagCapture diag;
    // " -- " gives no value, yet it is not reported as an error: the check for empty diagnostics
    // below covers this call too.
    QCOMPARE(service.compute(QStringLiteral(" -- "), {}, {}), std::nullopt);
    QCOMPARE(service.compute(QStringLiteral("x > 3"), {}, numbers({{"x", 5}})), 1.0);
    QCOMPARE(service.compute(QStringLiteral("电池容量 / 日耗电"), {}, numbers({{"电池容量", 3000}, {"日耗电", 40}})),
             75.0);
    // A value replaces a constant of the same name.
    QCOMPARE(service.compute(QStringLiteral("k * 2"), numbers({{"k", 1}}), numbers({{"k", 4}})), 8.0);
    // A text result counts as 0.0 and is no failure.
    QCOMPARE(service.compute(QStringLiteral("'text'"), {}, {}), 0.0);
    // Must come before the failing call below, because the same capture goes on collecting.
    QVERIFY(diag.lines().isEmpty());

    // A failure gives no value, never a number in its place, and says why.
    QString failure;
    // y is unknown and so null, and the addition fails on it. The constant k is not used but still
    // shows up in the mapped values.
    QCOMPARE(service.compute(QStringLiteral("y + 1"), numbers({{"k", 1}}), {}, &failure), std::nullopt);
    QCOMPARE(failure, QStringLiteral("Operator + cannot take null and int"));
    const QStringList lines = diag.lines();
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[0].startsWith(QStringLiteral("Formula parse/eval error: ")));
    QCOMPARE(lines[1], QStringLiteral("  Original expr: y + 1"));
    QCOMPARE(lines[2], QStringLiteral("  Mapped expr: y + 1"));
    QCOMPARE(lines[3], QStringLiteral("  Variable mapping: {}"));
    QCOMPARE(lines[4], QStringLiteral("  Mapped vars: {k: 1.0}"));
  }
};

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included after it;
// without that the meta-object code of the class would be missing at link time.
KORVANE_TEST_MAIN(TestFormulaEngine)
#include "test_formula_engine.moc"
