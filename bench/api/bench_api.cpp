// Reading server replies into records, and the offline cache's write and read of them.
// KORVANE_BENCH_SMOKE=1: catalogues of 20 and 200 instructions, one fresh process each.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "bench_clock.h"
#include "bench_size.h"
#include "core/api/base_api_service.h"
#include "core/api/cache_offline/offline_cache_service.h"
#include "core/api/instruction_detail_api_service.h"
#include "core/api/models/record_events.h"
#include "core/app/diagnostics.h"
#include "core/app/preferences.h"
#include "core/startup/service_owner.h"
#include "support/await_task.h"

namespace {

// The catalogue of the benchmarks' tables; the figures below read it at this size and ten times it.
const int kCatalogue = bench_size::pick(500, 20);

// A reply of "/instruction/detail/" with count instructions of params parameters (each with two choices and a
// range) and as many reply fields.
Json catalogue(int count, int paramCount) {
  Json data = Json::array();
  for (int i = 0; i < count; ++i) {
    Json params = Json::array();
    for (int p = 0; p < paramCount; ++p) {
      params.push_back(Json{{"defaultVal", "1"},
                            {"enabledFlag", 1},
                            {"executeFlag", nullptr},
                            {"id", i * 10 + p},
                            {"maxValue", "65535"},
                            {"minValue", "0"},
                            {"msg", "parameter description"},
                            {"name", "Param " + std::to_string(p)},
                            {"paramItemVO",
                             {{{"id", 1}, {"name", "Off"}, {"sort", 1}, {"value", "0"}},
                              {{"id", 2}, {"name", "On"}, {"sort", 2}, {"value", "1"}}}},
                            {"sort", p},
                            {"type", "select"},
                            {"unit", "s"},
                            {"dataRangeVO", {{{"maxValue", "65535"}, {"minValue", "0"}}}}});
    }
    Json results = Json::array();
    for (int r = 0; r < paramCount; ++r) {
      results.push_back(Json{{"enabledFlag", 1},
                             {"id", i * 10 + r},
                             {"index", r + 1},
                             {"name", "Field"},
                             {"paramItemVO", nullptr},
                             {"sort", r}});
    }
    data.push_back(Json{{"content", "CMD" + std::to_string(i) + ",{0},{1},{2}#"},
                        {"id", i},
                        {"msg", "instruction"},
                        {"name", "Instruction " + std::to_string(i)},
                        {"params", params},
                        {"queryCmd", "CMD" + std::to_string(i) + "#"},
                        {"resultContent", "CMD,{0},{1},{2}"},
                        {"resultParamVOS", results},
                        {"resultSplit", ","},
                        {"sort", i},
                        {"typeId", std::to_string(i % 4 + 1)},
                        {"typeName", "Network"},
                        {"waitRespond", 1},
                        {"showQueryCmd", 1},
                        {"executeFlag", "OK"}});
  }
  return Json{{"code", 0}, {"msg", "success"}, {"data", data}};
}

QByteArray modelListReply() {
  QFile file(QStringLiteral(KORVANE_FIXTURE_DIR "/models.json"));
  file.open(QIODevice::ReadOnly);
  return QByteArray::fromStdString(Json{{"code", 0}, {"msg", "success"}, {"data", json::parse(file.readAll())}}.dump());
}

void BM_ReadModelList(benchmark::State& state) {
  const QByteArray text = modelListReply();
  for (auto _ : state) {
    auto reply = ModelListResponse::fromJson(json::parse(text));
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_ReadModelList)->Unit(benchmark::kMicrosecond);

void BM_ReadCatalogue500(benchmark::State& state) {
  const QByteArray text = QByteArray::fromStdString(catalogue(kCatalogue, int(state.range(0))).dump());
  for (auto _ : state) {
    auto reply = InstructionDetailResponse::fromJson(json::parse(text));
    benchmark::DoNotOptimize(reply);
  }
  state.counters["json_bytes"] = double(text.size());
}
BENCHMARK(BM_ReadCatalogue500)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

QByteArray catalogueText(int count, int paramCount) {
  return QByteArray::fromStdString(catalogue(count, paramCount).dump());
}

void BM_CacheWriteCatalogue500(benchmark::State& state) {
  const QByteArray text = catalogueText(kCatalogue, int(state.range(0)));
  auto& cache = OfflineCacheService::instance();
  for (auto _ : state) {
    const QString error = cache.saveResponse(QStringLiteral("/instruction/detail/QS600"), text);
    benchmark::DoNotOptimize(error);
  }
}
BENCHMARK(BM_CacheWriteCatalogue500)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// The offline answer of the catalogue as a page asks for it, from the file to the records.
InstructionDetailResponse offlineCatalogue() {
  const ApiResponse<InstructionDetailResponse> response =
      testsupport::await(InstructionDetailApiService::instance().getInstructionDetail(QStringLiteral("QS600")));
  return response.data.value_or(InstructionDetailResponse());
}

// A read of a file read before (the tag is not checked again).
void BM_CacheReadCatalogue500(benchmark::State& state) {
  OfflineCacheService::instance().saveResponse(QStringLiteral("/instruction/detail/QS600"),
                                               catalogueText(kCatalogue, int(state.range(0))));
  ApiConfig::instance().setOfflineMode(true);
  for (auto _ : state) {
    auto record = offlineCatalogue();
    if (record.data.size() != kCatalogue) state.SkipWithError("cache read failed");
    benchmark::DoNotOptimize(record);
  }
  ApiConfig::instance().setOfflineMode(false);
}
BENCHMARK(BM_CacheReadCatalogue500)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// The same read when the file changed since the last one (two versions written in turn): the whole check and
// read, as at the first read of a run.
void BM_CacheFirstReadCatalogue500(benchmark::State& state) {
  auto& cache = OfflineCacheService::instance();
  Json versions[2] = {catalogue(kCatalogue, int(state.range(0))), {}};
  versions[1] = versions[0];
  versions[1]["msg"] = "changed";
  const QByteArray texts[2] = {QByteArray::fromStdString(versions[0].dump()),
                               QByteArray::fromStdString(versions[1].dump())};
  ApiConfig::instance().setOfflineMode(true);
  int turn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cache.saveResponse(QStringLiteral("/instruction/detail/QS600"), texts[turn++ % 2]);
    state.ResumeTiming();
    auto record = offlineCatalogue();
    if (record.data.size() != kCatalogue) state.SkipWithError("cache read failed");
    benchmark::DoNotOptimize(record);
  }
  ApiConfig::instance().setOfflineMode(false);
}
BENCHMARK(BM_CacheFirstReadCatalogue500)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_CacheRoundTripModelList(benchmark::State& state) {
  const QByteArray text = modelListReply();
  auto& cache = OfflineCacheService::instance();
  for (auto _ : state) {
    cache.saveResponse(QStringLiteral("/models/list"), text);
    const auto cached = cache.getCachedText(QStringLiteral("/models/list"));
    auto record = record_events::read<ModelListResponse>(*cached);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_CacheRoundTripModelList)->Unit(benchmark::kMicrosecond);

// Milliseconds of this thread's CPU: the figures below are taken on machines that run other work meanwhile.
double usageMs(const rusage& usage) {
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Page faults of this process so far: each page a read touches first costs one, which the load of the machine
// does not change.
long pageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// One measured read: started at construction, printed as the child's last line "ms faults count".
class ReadMeasure {
 public:
  ReadMeasure() : m_faults(pageFaults()), m_start(bench_clock::threadCpuMs()) {}
  int print(qsizetype count) const {
    const double ms = bench_clock::threadCpuMs() - m_start;
    std::printf("%.3f %ld %lld\n", ms, pageFaults() - m_faults, static_cast<long long>(count));
    return count > 0 ? 0 : 1;
  }

 private:
  long m_faults;
  double m_start;
};

// In a fresh process (the child modes below): the CPU time and page faults of its first offline read of the
// catalogue, of the same read through a JSON tree, or of a bare read of the same file (the baseline).
int childRead(const QString& mode, const QString& folder) {
  QDir::setCurrent(folder);
  if (mode == QLatin1String("--file-only")) {
    const QStringList files = QDir(QStringLiteral("dataCache")).entryList(QDir::Files);
    const ReadMeasure measure;
    QFile file(QStringLiteral("dataCache/") + files.value(0));
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    return measure.print(bytes.size());
  }
  if (mode == QLatin1String("--tree-read")) {
    // The read through a JSON tree, as before the event reader: the file checked, parsed, then the records.
    const ReadMeasure measure;
    const auto cached = OfflineCacheService::instance().getCachedResponse(QStringLiteral("/instruction/detail/QS600"));
    const auto record = BaseApiService::deserializeResponse<InstructionDetailResponse>(*cached);
    return measure.print(record.ok() ? record.value().data.size() : 0);
  }
  if (mode == QLatin1String("--checked-text")) {
    // The first of the read's two steps: the file read, decoded and its tag checked.
    const ReadMeasure measure;
    const auto text = OfflineCacheService::instance().getCachedText(QStringLiteral("/instruction/detail/QS600"));
    return measure.print(text ? text->size() : 0);
  }
  if (mode == QLatin1String("--records")) {
    // The second: the records from the checked text (its step in this process not counted).
    const auto text = OfflineCacheService::instance().getCachedText(QStringLiteral("/instruction/detail/QS600"));
    const ReadMeasure measure;
    const auto record = record_events::read<InstructionDetailResponse>(text.value_or(QByteArray()));
    return measure.print(record ? record->data.size() : 0);
  }
  ApiConfig::instance().setOfflineMode(true);
  const ReadMeasure measure;
  const InstructionDetailResponse record = offlineCatalogue();
  return measure.print(record.data.size());
}

// Medians over fresh processes of one mode: the read's CPU and page faults, and the whole process's CPU (start,
// services, read, exit).
struct Fresh {
  double readMs = -1;
  double faults = -1;
  double processMs = -1;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

Fresh freshMedians(const QString& mode, const QString& folder, int runs) {
  std::vector<double> reads, faults, processes;
  for (int i = 0; i < runs; ++i) {
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {mode, folder});
    child.waitForFinished(120000);
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    // The last line: the services' start-up writes lines of its own first.
    const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (child.exitCode() != 0 || out.size() != 3) {
      std::fprintf(stderr, "%s failed\n", qPrintable(mode));
      return {};
    }
    reads.push_back(out[0].toDouble());
    faults.push_back(out[1].toDouble());
    processes.push_back(usageMs(after) - usageMs(before));
  }
  return Fresh{median(reads), median(faults), median(processes)};
}

// The figure: a fresh process's first offline read of the catalogue to its records, beside a fresh process that
// only reads the same file, at 500 and 5,000 instructions (median of 9 runs each).
void printFirstReadFigures() {
  constexpr double goalMs = 10.0;  // at 500 instructions, in proportion at other sizes
  const int runs = bench_size::runs(9);
  std::printf("\nOffline cache, first read in a fresh process (median CPU ms of the reading thread, %d runs)\n", runs);
  double perInstruction[2] = {};
  const int counts[2] = {kCatalogue, 10 * kCatalogue};
  for (int i = 0; i < 2; ++i) {
    QTemporaryDir folder;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
    const QByteArray text = catalogueText(counts[i], 3);
    OfflineCacheService::instance().saveResponse(QStringLiteral("/instruction/detail/QS600"), text);
    QDir::setCurrent(previous);
    const Fresh read = freshMedians(QStringLiteral("--first-read"), folder.path(), runs);
    const Fresh tree = freshMedians(QStringLiteral("--tree-read"), folder.path(), runs);
    const Fresh file = freshMedians(QStringLiteral("--file-only"), folder.path(), runs);
    const Fresh checked = freshMedians(QStringLiteral("--checked-text"), folder.path(), runs);
    const Fresh records = freshMedians(QStringLiteral("--records"), folder.path(), runs);
    perInstruction[i] = read.readMs * 1000.0 / counts[i];
    std::printf(
        "  %d instructions x 3 parameters (%lld bytes of JSON): %.2f ms / %.1f ms goal (%s); file read "
        "alone %.2f ms (ratio %.1fx); through a JSON tree %.2f ms\n",
        counts[i], static_cast<long long>(text.size()), read.readMs, goalMs * counts[i] / 500,
        read.readMs <= goalMs * counts[i] / 500 ? "met" : "not met", file.readMs,
        file.readMs > 0 ? read.readMs / file.readMs : 0.0, tree.readMs);
    std::printf(
        "    page faults of the read %.0f (file read alone %.0f, through a JSON tree %.0f); whole process CPU "
        "%.1f ms (file read alone %.1f ms)\n",
        read.faults, file.faults, tree.faults, read.processMs, file.processMs);
    std::printf("    its steps: the checked text %.2f ms (%.0f page faults), the records %.2f ms (%.0f page faults)\n",
                checked.readMs, checked.faults, records.readMs, records.faults);
  }
  const double growth = perInstruction[1] / perInstruction[0];
  std::printf("  shape: the cost per instruction at %d is %.2fx that at %d: %s\n", counts[1], growth, counts[0],
              growth < 1.5 ? "linear" : "worse than linear");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The tool's services as the tool makes them (their steps unreported: the output is the figures).
  ServiceOwner services({}, false);
  QTemporaryDir dir;
  Preferences::instance().setFilePath(dir.path() + QStringLiteral("/preferences.json"));
  setDiagnosticSink([](const QString&) {});
  const QStringList args = app.arguments();
  if (args.size() == 3 && args[1].startsWith(QLatin1String("--"))) return childRead(args[1], args[2]);
  QDir::setCurrent(dir.path());
  bench_size::BenchmarkArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printFirstReadFigures();
  return 0;
}
