// The formula engine: any text over any variables parses and evaluates in bounded time, and the condition and
// variable rules around it. The text may be long (long_text.h): operator chains of any length must not run the
// stack out.
#include <ctime>

#include "core/calculator/formula_expression.h"
#include "core/calculator/formula_service.h"
#include "fuzz_support.h"
#include "long_text.h"

using fuzzsupport::check;

namespace {
// Generous: the slowest text of 140 KB found (36,000 additions) takes about 2 s under the sanitizers. Counted in
// this thread's processor time, so other work on the machine does not stretch it into a finding.
constexpr qint64 kBoundMs = 10000;

qint64 cpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

CalcValue valueOf(int kind, const QByteArray& text) {
  switch (kind) {
    case 0: return CalcValue::integer(text.toLongLong());
    case 1: return CalcValue::real(text.toDouble());
    case 2: return CalcValue::boolean(!text.isEmpty());
    case 3: return CalcValue::text(QString::fromUtf8(text));
    default: return CalcValue();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::init();
  fuzzsupport::InputPieces parts(data, size);
  const QString text = QString::fromUtf8(fuzzsupport::longText(parts.next(), 140 * 1024));
  OrderedMap<CalcValue> variables;
  OrderedMap<Json> conditionVariables;
  OrderedMap<double> numbers;
  while (!parts.atEnd()) {
    const QString name = QString::fromUtf8(parts.next());
    const int kind = parts.choose(5);
    const QByteArray value = parts.next();
    variables.insert(name, valueOf(kind, value));
    conditionVariables.insert(name, Json(value.toDouble()));
    numbers.insert(name, value.toDouble());
  }
  const qint64 started = cpuMs();
  const formula_expression::Result result = formula_expression::evaluate(text, variables);
  check(result.ok || !result.error.isEmpty(), QStringLiteral("a failed evaluation gives no reason"));
  check(formula_expression::parses(text) || !result.ok, QStringLiteral("a text that does not parse evaluated"));
  const FormulaService formulas;
  formulas.selectFormula({FormulaItem{text, QStringLiteral("1"), std::nullopt, true, std::nullopt, 2}},
                         conditionVariables);
  formulas.compute(text, {}, numbers);
  FormulaService::extractVariables(text);
  const qint64 spent = cpuMs() - started;
  check(spent < kBoundMs, QStringLiteral("a formula ran %1 ms of processor time").arg(spent));
  return 0;
}
