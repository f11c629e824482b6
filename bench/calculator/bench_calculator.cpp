// The calculator's core: a whole calculation (order, selection, computation) of generated modes of 200 and 2,000
// formulas and of the authored modes, and the records file's read and save at 1,000 and 10,000 records (a save
// after its own, and after another window's write), and the record window's export of 10,000 records.
// KORVANE_BENCH_SMOKE=1: small modes and files, one run of each.
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

#include "bench_size.h"
#include "core/app/diagnostics.h"
#include "core/calculator/calc_results_record_state.h"
#include "core/calculator/calculation_record_service.h"
#include "core/calculator/config_service.h"
#include "core/calculator/formula_expression.h"
#include "core/calculator/formula_service.h"
#include "core/calculator/options_service.h"
#include "core/calculator/translation_service.h"
#include "core/calculator/xlsx_workbook.h"
#include "core/util/clock.h"

namespace {

// The generated modes' sizes: the figures' two (the shape compares them) and the table's curve.
const int kFormulas = bench_size::pick(200, 20);
const int kManyFormulas = bench_size::pick(2000, 200);
// A records file beyond the cap of 1,000 (written elsewhere or by hand), and the records an export writes.
const int kManyRecords = bench_size::pick(10000, 1200);
const int kExportRecords = bench_size::pick(10000, 50);

void formulaSizes(benchmark::internal::Benchmark* b) {
  for (const int n : {50, kFormulas, 800, kManyFormulas}) {
    if (!bench_size::smoke() || n <= kManyFormulas) b->Arg(n);
  }
}

// A mode of count formulas chained in dependency (each uses the one before), defined last first so the ordering
// has to reorder all of them, with three candidates each: two conditions and a default.
Mode generatedMode(int count) {
  Mode mode;
  mode.name = QStringLiteral("Generated");
  mode.constants.insert(QStringLiteral("gain"), 1.01);
  mode.constants.insert(QStringLiteral("offset"), 2);
  for (int i = count - 1; i >= 0; --i) {
    const QString previous = i == 0 ? QStringLiteral("x") : QStringLiteral("f%1").arg(i - 1);
    QList<FormulaItem> items(3);
    items[0].condition = QStringLiteral("level > 5");
    items[0].expression = previous + QStringLiteral(" * gain + x");
    items[1].condition = QStringLiteral("mode == 'eco'");
    items[1].expression = previous + QStringLiteral(" + offset");
    items[2].expression = QStringLiteral("%1 + x / 2").arg(previous);
    mode.formulas.insert(QStringLiteral("f%1").arg(i), items);
  }
  return mode;
}

struct Inputs {
  OrderedMap<double> numbers;
  OrderedMap<Json> raw;
};

// What Calculate does with the form's values: the order, then per formula the candidate and its value, each
// result feeding the later formulas and conditions (with their evaluator names, as the page keeps them).
int calculate(const FormulaService& formulas, const Mode& mode, const Inputs& inputs) {
  OrderedMap<Json> selection;
  for (const auto& [name, value] : mode.constants) selection.insert(name, value);
  for (const auto& [name, value] : inputs.raw) selection.insert(name, value);
  OrderedMap<double> values = inputs.numbers;
  VariableMapper::Names valueNames = VariableMapper::Names::of(mode.constants);
  for (const auto& entry : values) valueNames.add(entry.first);
  VariableMapper::Names selectionNames = VariableMapper::Names::of(selection);
  const auto order = formulas.analyzeFormulaDependencies(mode.formulas, mode.constants.keys(), inputs.numbers.keys());
  if (!order.ok()) qFatal("%s", qPrintable(order.error));
  for (const QString& name : *order.value) {
    const auto chosen = formulas.selectFormula(*mode.formulas.find(name), selection, selectionNames);
    if (!chosen.ok()) qFatal("%s", qPrintable(chosen.error));
    const double value = formulas.compute(chosen.value->expression, mode.constants, values, valueNames).value_or(0);
    values.insert(name, value);
    valueNames.add(name);
    selection.insert(name, value);
    selectionNames.add(name);
  }
  return static_cast<int>(order.value->size());
}

// The baseline of a calculation: only the parse and evaluation of the same candidates' conditions and expressions
// in the same order, over one map of values, without ordering, selection or name mapping.
int evaluateOnly(const Mode& mode, const QStringList& order, const Inputs& inputs) {
  OrderedMap<CalcValue> values;
  for (const auto& [name, value] : mode.constants) values.insert(name, CalcValue::real(value));
  for (const auto& [name, value] : inputs.numbers) values.insert(name, CalcValue::real(value));
  for (const QString& name : order) {
    const QList<FormulaItem>& items = *mode.formulas.find(name);
    for (const FormulaItem& item : items) {
      if (!item.condition.isEmpty()) formula_expression::evaluate(item.condition, values);
    }
    const formula_expression::Result result = formula_expression::evaluate(items.last().expression, values);
    values.insert(name, CalcValue::real(result.ok && result.value.isNumber() ? result.value.toReal() : 0));
  }
  return static_cast<int>(values.size());
}

Inputs generatedInputs() {
  Inputs inputs;
  inputs.numbers.insert(QStringLiteral("x"), 3);
  inputs.numbers.insert(QStringLiteral("level"), 4);
  inputs.numbers.insert(QStringLiteral("mode"), 0);
  inputs.raw.insert(QStringLiteral("x"), "3");
  inputs.raw.insert(QStringLiteral("level"), "4");
  inputs.raw.insert(QStringLiteral("mode"), "normal");
  return inputs;
}

// The form's defaults of an authored mode, as raw values and as numbers.
Inputs defaultsOf(const Mode& mode) {
  Inputs inputs;
  const auto add = [&inputs](const QString& variable, const Json& value) {
    inputs.raw.insert(variable, value);
    double number = 0;
    if (value.is_number()) number = value.get<double>();
    if (value.is_boolean()) number = value.get<bool>() ? 1 : 0;
    inputs.numbers.insert(variable, number);
  };
  for (const UIElement& e : mode.ui) {
    for (const QString& variable : e.variables) add(variable, e.config.defaultValue);
    if (!e.config.comboOptions) continue;
    for (const auto& [key, option] : *e.config.comboOptions) {
      for (const ComboInput& input : option.inputs) add(input.variable, input.defaultValue);
    }
  }
  return inputs;
}

QList<Mode> authoredModes() {
  static QList<Mode> modes;
  if (modes.isEmpty()) {
    const ConfigService::Load load = ConfigService().loadDevices();
    if (!load.ok()) qFatal("%s", qPrintable(load.error));
    for (const Device& device : load.devices) modes.append(device.modes);
  }
  return modes;
}

CalculationRecord record(int i) {
  CalculationRecord r;
  r.id = QString::number(1797327005123LL + i);
  r.deviceName = QStringLiteral("GT-100");
  r.modeName = QStringLiteral("Periodic");
  r.timestamp = QDateTime(QDate(2026, 12, 15), QTime(9, 30, 5, 123));
  r.inputValues = Json::object({{"batteryCapacity", "5000"},
                                {"reportInterval", "60"},
                                {"networkType", "catm"},
                                {"gnssSystem", "gps"},
                                {"motionSensor", true},
                                {"positioning", "interval"},
                                {"fixesPerReport", "1"}});
  r.inputUnits = Json::object({{"batteryCapacity", "mAh"}, {"reportInterval", "min"}, {"fixesPerReport", "times"}});
  for (const char* name : {"reportsPerDay", "fixCharge", "dailyCharge", "batteryLifeDays", "batteryLifeMonths"}) {
    r.results[name] = Json::object({{"value", 351.8170731707317}, {"displayValue", "351.82"}, {"unit", "days"}});
  }
  return r;
}

// The records file's text with count records (beyond the cap of 1,000: a file written elsewhere or by hand).
QByteArray recordsText(int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) list.push_back(record(i).toJson());
  return QByteArray::fromStdString(list.dump());
}

void fillRecords(int count = CalculationRecordService::kMaxRecords) {
  static QHash<int, QByteArray> texts;
  if (!texts.contains(count)) texts.insert(count, recordsText(count));
  const QString recordsPath = CalculationRecordService::getInstance().filePath();
  QFile file(recordsPath);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(recordsPath));
  file.write(texts.value(count));
}

template <typename T>
T run(QCoro::Task<T>&& task) {
  std::optional<T> result;
  QEventLoop loop;
  [](QCoro::Task<T> t, std::optional<T>* out, QEventLoop* l) -> QCoro::Task<void> {
    *out = co_await std::move(t);
    l->quit();
  }(std::move(task), &result, &loop);
  if (!result) loop.exec();
  return *result;
}

void BM_CalculateGenerated(benchmark::State& state) {
  const Mode mode = generatedMode(static_cast<int>(state.range(0)));
  const Inputs inputs = generatedInputs();
  FormulaService formulas;
  for (auto _ : state) benchmark::DoNotOptimize(calculate(formulas, mode, inputs));
}
BENCHMARK(BM_CalculateGenerated)->Apply(formulaSizes)->Unit(benchmark::kMillisecond);

void BM_CalculateAuthored(benchmark::State& state) {
  const Mode mode = authoredModes().at(static_cast<int>(state.range(0)));
  const Inputs inputs = defaultsOf(mode);
  FormulaService formulas;
  for (auto _ : state) benchmark::DoNotOptimize(calculate(formulas, mode, inputs));
}
BENCHMARK(BM_CalculateAuthored)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_GetRecords(benchmark::State& state) {
  fillRecords(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(CalculationRecordService::getInstance().getRecords().size());
}
BENCHMARK(BM_GetRecords)
    ->Apply([](benchmark::internal::Benchmark* b) { b->Arg(CalculationRecordService::kMaxRecords)->Arg(kManyRecords); })
    ->Unit(benchmark::kMillisecond);

// With the 50 ms pause after the write scaled away: the save's own work at a full file.
void BM_SaveRecord1000(benchmark::State& state) {
  fillRecords();
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(run(CalculationRecordService::getInstance().saveRecord(record(++i))));
}
BENCHMARK(BM_SaveRecord1000)->Unit(benchmark::kMillisecond);

enum class Clock { cpu, wall };

// The median of runs, in milliseconds of the process's CPU time or of the wall clock; prepare runs before each
// and is not counted.
double medianMs(
    const std::function<void()>& work, int runs, Clock clock = Clock::cpu,
    const std::function<void()>& prepare = [] {}) {
  const clockid_t id = clock == Clock::cpu ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_MONOTONIC;
  std::vector<double> times;
  runs = bench_size::runs(runs);
  for (int i = 0; i < runs; ++i) {
    prepare();
    timespec a{}, b{};
    clock_gettime(id, &a);
    work();
    clock_gettime(id, &b);
    times.push_back((b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void line(const char* what, double ms, double goalMs) {
  std::printf("  %-52s %8.3f ms / %g ms goal (%s)\n", what, ms, goalMs, ms <= goalMs ? "met" : "not met");
}

// A figure beside its baseline of the same run.
void lineWithBaseline(const char* what, double ms, double goalMs, const char* baseline, double baselineMs) {
  line(what, ms, goalMs);
  std::printf("  %-52s %8.3f ms (figure / baseline %.2f)\n", baseline, baselineMs, ms / baselineMs);
}

// The figures against their goals (CPU milliseconds of the process, medians).
void report() {
  FormulaService formulas;
  std::printf("\nFigures against their goals (CPU time, median):\n");
  const Mode generated = generatedMode(kFormulas);
  const Inputs inputs = generatedInputs();
  line("full calculation, 200 chained formulas x 3 candidates",
       medianMs([&] { calculate(formulas, generated, inputs); }, 31), 10);
  // A calculation grows with its formulas, not with their square: the cost per formula at 2,000 against 200.
  const double at200 = medianMs([&] { calculate(formulas, generated, inputs); }, 31) / kFormulas;
  const Mode large = generatedMode(kManyFormulas);
  const QStringList largeOrder =
      *formulas.analyzeFormulaDependencies(large.formulas, large.constants.keys(), inputs.numbers.keys()).value;
  const double full2000 = medianMs([&] { calculate(formulas, large, inputs); }, 9);
  lineWithBaseline("full calculation, 2,000 chained formulas x 3 candidates", full2000, 40,
                   "  the same conditions and expressions evaluated bare",
                   medianMs([&] { evaluateOnly(large, largeOrder, inputs); }, 9));
  std::printf("  %-52s %8.2f (goal <= 1.5)\n", "time per formula at 2,000 / at 200", full2000 / kManyFormulas / at200);
  const QList<Mode> modes = authoredModes();
  for (const Mode& mode : modes) {
    const Inputs defaults = defaultsOf(mode);
    const QByteArray what = ("full calculation, authored mode " + mode.name).toUtf8();
    line(what.constData(), medianMs([&] { calculate(formulas, mode, defaults); }, 101), 1);
  }
  fillRecords();
  line("getRecords, 1000 records", medianMs([] { CalculationRecordService::getInstance().getRecords(); }, 21), 20);
  int i = 0;
  line("saveRecord at 1000 records, beyond its 50 ms pause",
       medianMs([&i] { run(CalculationRecordService::getInstance().saveRecord(record(++i))); }, 21), 30);
  // The same after another window's write: the file is then decoded again (above, each save finds its own text).
  line("saveRecord at 1000 records another window wrote",
       medianMs([&i] { run(CalculationRecordService::getInstance().saveRecord(record(++i))); }, 21, Clock::cpu,
                [] { fillRecords(); }),
       30);

  // A file of 10,000 records (beyond the cap: written elsewhere or by hand): its read beside a bare parse of the
  // same bytes, and the save's wall time (read, cap to 1,000, atomic write) beside a bare parse of the file and an
  // atomic write of the 1,000 records it keeps.
  const QString recordsPath = CalculationRecordService::getInstance().filePath();
  const QByteArray kept = recordsText(CalculationRecordService::kMaxRecords);
  const auto bareParse = [&recordsPath] {
    QFile file(recordsPath);
    if (file.open(QIODevice::ReadOnly)) benchmark::DoNotOptimize(Json::parse(file.readAll().toStdString()));
  };
  const auto bareSave = [&recordsPath, &kept] {
    QFile in(recordsPath);
    if (in.open(QIODevice::ReadOnly)) benchmark::DoNotOptimize(Json::parse(in.readAll().toStdString()));
    QSaveFile out(recordsPath);
    if (out.open(QIODevice::WriteOnly)) out.write(kept);
    out.commit();
  };
  fillRecords(kManyRecords);
  lineWithBaseline("getRecords, 10,000 records",
                   medianMs([] { CalculationRecordService::getInstance().getRecords(); }, 9), 200,
                   "  the file's bytes parsed as JSON alone", medianMs(bareParse, 9));
  const auto refill = [] { fillRecords(kManyRecords); };
  lineWithBaseline(
      "saveRecord at 10,000 records, wall time beyond its pause",
      medianMs([&i] { run(CalculationRecordService::getInstance().saveRecord(record(++i))); }, 9, Clock::wall, refill),
      250, "  the file parsed and the kept 1,000 written alone", medianMs(bareSave, 9, Clock::wall, refill));

  // The record window: its table after "calcresultupdate" with 1000 records of the shown mode, and the export
  // of 10,000 records of one device spread over five modes.
  fillRecords();
  CalcResultsRecordState records(TranslationService::instance(), OptionsService::instance(),
                                 CalculationRecordService::instance(), nullptr, QStringLiteral("en"));
  records._initializeServices();
  line("record window state after calcresultupdate, 1000 records",
       medianMs(
           [&records] {
             records.calcResultUpdate();
             for (const CalculationRecord& r : records.shownRecords()) records.cellTexts(r, records.table());
           },
           21),
       200);
  // Each record with values of its own (identical cells would deflate far faster than a device's real history).
  QList<CalculationRecord> fiveModes;
  for (int k = 0; k < kExportRecords; ++k) {
    CalculationRecord r = record(k);
    r.modeName = QStringLiteral("Mode %1").arg(k % 5);
    r.inputValues["batteryCapacity"] = std::to_string(1000 + k % 9000);
    r.inputValues["reportInterval"] = std::to_string(1 + k % 1440);
    for (auto& [name, result] : r.results.items()) {
      const double value = 351.8170731707317 * (1 + k % 997) / 500;
      result["value"] = value;
      result["displayValue"] = QString::number(value, 'f', 2).toStdString();
    }
    fiveModes.append(std::move(r));
  }
  const QString path = QDir::current().filePath(QStringLiteral("export.xlsx"));
  // Beside it, the zip part of any export of the same cells: their texts as one entry of a zip (the same library
  // and compression as the workbook's), written beside the file and renamed over it.
  QByteArray cells;
  for (const xlsx_workbook::Sheet& sheet : records.sheetsFor(fiveModes)) {
    for (const QStringList& row : sheet.rows) cells += row.join(QLatin1Char('\t')).toUtf8() + '\n';
  }
  const QString barePath = QDir::current().filePath(QStringLiteral("export.zip"));
  const auto bareZip = [&cells, &barePath] {
    const QString part = barePath + QStringLiteral(".part");
    QuaZip zip(part);
    if (!zip.open(QuaZip::mdCreate)) qFatal("cannot write %s", qPrintable(part));
    QuaZipFile entry(&zip);
    if (entry.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("cells.txt")))) entry.write(cells);
    entry.close();
    zip.close();
    QFile::remove(barePath);
    QFile::rename(part, barePath);
  };
  lineWithBaseline("export of 10,000 records in five modes",
                   medianMs(
                       [&] {
                         QString error;
                         if (!xlsx_workbook::write(path, records.sheetsFor(fiveModes), &error)) {
                           qFatal("%s", qPrintable(error));
                         }
                       },
                       11, Clock::wall),
                   1000, "  the same cells' texts zipped and written alone", medianMs(bareZip, 11, Clock::wall));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  QDir::setCurrent(folder.path());
  setDiagnosticSink([](const QString&) {});
  clock_source::setTimeScale(0.001);
  CalculationRecordService::initInstance();
  TranslationService::initInstance();
  OptionsService::initInstance();
  bench_size::BenchmarkArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  benchmark::RunSpecifiedBenchmarks();
  report();
  benchmark::Shutdown();
  OptionsService::freeInstance();
  TranslationService::freeInstance();
  CalculationRecordService::freeInstance();
  return 0;
}
