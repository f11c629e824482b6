// Generated pages of 100 / 1,000 / 3,000 instructions with three parameters of mixed types each: the bridge's
// conversion into sections, and the form built from them until it is on screen (offscreen), as after every query.
// The form makes the sections out of sight after its first paint, a slice per event-loop turn: the time until
// every section is made, the longest event-loop turn meanwhile (what scrolling can meet) and a jump to the end of
// the list right after the first paint are measured too. After the runs, each size's figure is printed against
// its goal with the curve's shape (time per instruction at the largest size over that at the smallest).
// KORVANE_BENCH_SMOKE=1: pages of 10 and 30 instructions, one run each.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "bench_size.h"
#include "core/api/language_provider.h"
#include "core/app/diagnostics.h"
#include "core/config/instruction_config_bridge.h"
#include "core/startup/service_owner.h"
#include "ui/config/configuration_page.h"
#include "ui/shell/window_startup.h"

namespace {

// The page sizes of the figures; the form's first screen also at 200, where it has a goal.
const std::vector<int> kSizes = bench_size::pick<std::vector<int>>({100, 1000, 3000}, {10, 30});
const int kMaxInstructions = kSizes.back();

void pageSizes(benchmark::internal::Benchmark* b) {
  for (const int n : kSizes) b->Arg(n);
}
void pageSizesWith200(benchmark::internal::Benchmark* b) {
  for (const int n : kSizes) {
    b->Arg(n);
    if (n == 100) b->Arg(200);
  }
}
// The jump to the end, where the list is long.
void longPageSizes(benchmark::internal::Benchmark* b) {
  for (auto n = kSizes.begin() + 1; n != kSizes.end(); ++n) b->Arg(*n);
}

// The tool's services, as main() made them.
const AppServices* g_services = nullptr;

LanguageProvider* language() {
  static LanguageProvider* provider = [] {
    auto* p = new LanguageProvider(*g_services);
    Json table = Json::object();
    for (int i = 0; i < 3 * kMaxInstructions; ++i)
      table["instruction_p" + std::to_string(i)] = "Parameter " + std::to_string(i);
    for (int i = 0; i < kMaxInstructions; ++i)
      table["instruction_i" + std::to_string(i)] = "Instruction " + std::to_string(i);
    for (const char* key : {"instruction_a", "instruction_b", "instruction_c", "unit_ms"}) table[key] = key;
    p->setLanguageTable(QStringLiteral("en"), table);
    p->setCurrentLanguageCode(QStringLiteral("en"));
    return p;
  }();
  return provider;
}

QList<InstructionDetailVO> generatedPage(int instructions) {
  static const char* types[] = {"switch", "radio", "select", "checkbox", "input", "input"};
  QList<InstructionDetailVO> page;
  int param = 0;
  for (int i = 0; i < instructions; ++i) {
    InstructionDetailVO vo;
    vo.id = 1000 + i;
    vo.name = QStringLiteral("instruction_i%1").arg(i);
    vo.msg = QStringLiteral("instruction_i%1").arg(i);
    vo.sort = (i * 37) % 11;
    vo.content = QStringLiteral("SET%1,{0},{1},{2}#").arg(i);
    vo.queryCmd = QStringLiteral("SET%1?").arg(i);
    vo.showQueryCmd = 1;
    QList<InstructionParamVO> params;
    for (int k = 0; k < 3; ++k, ++param) {
      InstructionParamVO p;
      p.id = param;
      p.name = QStringLiteral("instruction_p%1").arg(param);
      p.type = QString::fromLatin1(types[param % 6]);
      p.defaultVal = QStringLiteral("1");
      if (param % 6 == 5) p.unit = QStringLiteral("unit_ms");
      if (param % 6 >= 4) p.dataRangeVO = QList<DataRangeVO>{{QStringLiteral("100"), QStringLiteral("1")}};
      if (param % 6 >= 1 && param % 6 <= 3) {
        p.paramItemVO = QList<ParamItemVO>{{1, QStringLiteral("instruction_b"), 2, QStringLiteral("1")},
                                           {2, QStringLiteral("instruction_a"), 1, QStringLiteral("0")},
                                           {3, QStringLiteral("instruction_c"), 3, QStringLiteral("2")}};
      }
      params << p;
    }
    vo.params = params;
    page << vo;
  }
  return page;
}

void convertToConfigSections(benchmark::State& state) {
  const QList<InstructionDetailVO> page = generatedPage(int(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(InstructionConfigBridge::convertToConfigSections(page, *language()));
  }
}
BENCHMARK(convertToConfigSections)->Apply(pageSizes)->Unit(benchmark::kMillisecond);

void createFormUntilShown(benchmark::State& state) {
  const auto sections = std::make_shared<const QList<ConfigSection>>(
      InstructionConfigBridge::convertToConfigSections(generatedPage(int(state.range(0))), *language()));
  for (auto _ : state) {
    config::ConfigurationPage::Options options;
    options.title = QStringLiteral("Generated");
    options.sections = sections;
    options.updateTime = QStringLiteral("2026-12-14 10:00:00");
    config::ConfigurationPage form(options, language());
    form.resize(1100, 800);
    form.show();
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(form.isVisible());
  }
}
BENCHMARK(createFormUntilShown)->Apply(pageSizesWith200)->Unit(benchmark::kMillisecond);

config::ConfigurationPage::Options generatedOptions(int instructions) {
  config::ConfigurationPage::Options options;
  options.title = QStringLiteral("Generated");
  options.sections = std::make_shared<const QList<ConfigSection>>(
      InstructionConfigBridge::convertToConfigSections(generatedPage(instructions), *language()));
  options.updateTime = QStringLiteral("2026-12-14 10:00:00");
  return options;
}

// From the form's creation until every section is made, the event loop running; the longest turn of the loop
// meanwhile is the counter "longest_turn_ms", the destruction of the complete form once hidden (as at the next
// refresh) "teardown_ms".
void everySectionMade(benchmark::State& state) {
  const config::ConfigurationPage::Options options = generatedOptions(int(state.range(0)));
  double longest = 0;
  double teardown = 0;
  for (auto _ : state) {
    auto* form = new config::ConfigurationPage(options, language());
    form->resize(1100, 800);
    form->show();
    QElapsedTimer turn;
    while (form->builtSectionCount() < options.sections->size()) {
      turn.start();
      QCoreApplication::processEvents();
      longest = std::max(longest, turn.nsecsElapsed() / 1e6);
    }
    state.PauseTiming();
    // The page hides a form before it deletes it (the loading ring takes its place).
    form->hide();
    QElapsedTimer destruction;
    destruction.start();
    delete form;
    teardown = std::max(teardown, destruction.nsecsElapsed() / 1e6);
    state.ResumeTiming();
  }
  state.counters["longest_turn_ms"] = longest;
  state.counters["teardown_ms"] = teardown;
}
// Seven runs per size, their medians reported: one run of the whole form swings with the machine's load.
BENCHMARK(everySectionMade)
    ->Apply(pageSizes)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(bench_size::runs(7))
    ->ReportAggregatesOnly(true);

// A jump to the end of the list right after the first paint, until the end is painted with its controls.
void jumpToTheEnd(benchmark::State& state) {
  const config::ConfigurationPage::Options options = generatedOptions(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto* form = new config::ConfigurationPage(options, language());
    form->resize(1100, 800);
    form->show();
    QCoreApplication::processEvents();
    QScrollBar* bar = form->findChild<QScrollArea*>()->verticalScrollBar();
    state.ResumeTiming();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    state.PauseTiming();
    delete form;
    state.ResumeTiming();
  }
}
BENCHMARK(jumpToTheEnd)->Apply(longPageSizes)->Unit(benchmark::kMillisecond);

// The console's lines, and each run's time per iteration (ms) kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::map<int, double>> ms;
  // This process's CPU time per iteration: the figure that other programs' load on the machine does not stretch.
  std::map<std::string, std::map<int, double>> cpuMs;

  std::map<int, double> longestTurnMs;
  std::map<int, double> teardownMs;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // A run repeated counts by its median.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.error_occurred || !(run.run_type == Run::RT_Iteration || median)) continue;
      const int n = std::stoi(run.run_name.args);
      ms[run.run_name.function_name][n] = run.GetAdjustedRealTime();
      cpuMs[run.run_name.function_name][n] = run.GetAdjustedCPUTime();
      if (const auto turn = run.counters.find("longest_turn_ms"); turn != run.counters.end()) {
        longestTurnMs[n] = turn->second.value;
      }
      if (const auto teardown = run.counters.find("teardown_ms"); teardown != run.counters.end()) {
        teardownMs[n] = teardown->second.value;
      }
    }
  }
};

// The curve's shape: time per instruction at the largest size over that at the smallest (1.0 is linear).
void printShape(const char* name, const std::map<int, double>& curve) {
  if (curve.size() < 2) return;
  const auto& [first, firstMs] = *curve.begin();
  const auto& [last, lastMs] = *curve.rbegin();
  const double ratio = (lastMs / last) / (firstMs / first);
  std::printf("%s shape: per instruction %.4f ms at %d, %.4f ms at %d (x%.2f): %s\n", name, firstMs / first, first,
              lastMs / last, last, ratio, ratio <= 1.5 ? "linear" : "worse than linear");
}

void printSummary(const SummaryReporter& reporter) {
  std::printf("\n");
  if (const auto it = reporter.ms.find("convertToConfigSections"); it != reporter.ms.end()) {
    for (const auto& [n, ms] : it->second) std::printf("conversion, %d instructions: %.2f ms / goal linear\n", n, ms);
    printShape("conversion", it->second);
  }
  if (const auto it = reporter.ms.find("createFormUntilShown"); it != reporter.ms.end()) {
    const std::map<int, double> goals{{200, 100.0}, {1000, 300.0}};
    for (const auto& [n, ms] : it->second) {
      const auto goal = goals.find(n);
      if (goal == goals.end()) {
        std::printf("form shown, %d instructions: %.1f ms / goal none at this size\n", n, ms);
      } else {
        std::printf("form shown, %d instructions: %.1f ms / goal <= %.0f ms (%.2fx the goal)\n", n, ms, goal->second,
                    ms / goal->second);
      }
    }
    printShape("form shown", it->second);
  }
  if (const auto it = reporter.ms.find("everySectionMade"); it != reporter.ms.end()) {
    for (const auto& [n, ms] : it->second) {
      const auto turn = reporter.longestTurnMs.find(n);
      const auto teardown = reporter.teardownMs.find(n);
      std::printf(
          "every section made, %d instructions: %.1f ms; longest event-loop turn meanwhile %.1f ms / goal <= 16 ms "
          "(one frame); the complete form destroyed in %.1f ms\n",
          n, ms, turn == reporter.longestTurnMs.end() ? 0.0 : turn->second,
          teardown == reporter.teardownMs.end() ? 0.0 : teardown->second);
    }
    printShape("every section made", it->second);
  }
  const auto shown = reporter.ms.find("createFormUntilShown");
  const auto whole = reporter.ms.find("everySectionMade");
  if (shown != reporter.ms.end() && whole != reporter.ms.end()) {
    // The whole form's goal is linear growth from the smallest size: at 1,000 instructions at most 10x its figure
    // at 100. Its CPU is the figure: other programs' load stretches the wall time of the 8 ms slices.
    const std::map<int, double>& wholeCpu = reporter.cpuMs.at("everySectionMade");
    const auto& [smallest, smallestCpu] = *wholeCpu.begin();
    for (const auto& [n, wholeMs] : whole->second) {
      const auto first = shown->second.find(n);
      if (first == shown->second.end()) continue;
      const double cpu = wholeCpu.at(n);
      if (n == smallest) {
        std::printf(
            "the form at %d instructions: first screen %.1f ms, whole form %.1f ms, CPU %.1f ms / goal none "
            "(the base of the others)\n",
            n, first->second, wholeMs, cpu);
        continue;
      }
      const double goal = smallestCpu * n / smallest;
      std::printf(
          "the form at %d instructions: first screen %.1f ms, whole form %.1f ms, CPU %.1f ms / goal <= %.1f "
          "ms (%dx the figure at %d; %.2fx the goal)\n",
          n, first->second, wholeMs, cpu, goal, n / smallest, smallest, cpu / goal);
    }
    printShape("whole form, CPU", wholeCpu);
  }
  if (const auto it = reporter.ms.find("jumpToTheEnd"); it != reporter.ms.end()) {
    for (const auto& [n, ms] : it->second) {
      std::printf("jump to the end after the first paint, %d instructions: %.1f ms / goal <= 16 ms (one frame)\n", n,
                  ms);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The tool's services as its windows make them (their steps unreported: the output is the figures).
  ServiceOwner services(WindowStartup::services(), false);
  g_services = &services.services();
  // The conversion's diagnostic lines go nowhere here: the figure is the conversion's own time.
  setDiagnosticSink([](const QString&) {});
  bench_size::BenchmarkArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
