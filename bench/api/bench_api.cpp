// Reading server replies into records, and the offline cache's write and read of them.
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

#include "core/api/base_api_service.h"
#include "core/api/cache_offline/offline_cache_service.h"
#include "core/app/diagnostics.h"
#include "core/app/preferences.h"
#include "core/startup/service_owner.h"

namespace {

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
  const QByteArray text = QByteArray::fromStdString(catalogue(500, int(state.range(0))).dump());
  for (auto _ : state) {
    auto reply = InstructionDetailResponse::fromJson(json::parse(text));
    benchmark::DoNotOptimize(reply);
  }
  state.counters["json_bytes"] = double(text.size());
}
BENCHMARK(BM_ReadCatalogue500)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_CacheWriteCatalogue500(benchmark::State& state) {
  const auto reply = InstructionDetailResponse::fromJson(catalogue(500, int(state.range(0))));
  auto& cache = OfflineCacheService::instance();
  for (auto _ : state) {
    const QString error = cache.saveResponse(QStringLiteral("/instruction/detail/QS600"), reply.toJson());
    benchmark::DoNotOptimize(error);
  }
}
BENCHMARK(BM_CacheWriteCatalogue500)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_CacheReadCatalogue500(benchmark::State& state) {
  auto& cache = OfflineCacheService::instance();
  cache.saveResponse(QStringLiteral("/instruction/detail/QS600"),
                     InstructionDetailResponse::fromJson(catalogue(500, int(state.range(0)))).toJson());
  for (auto _ : state) {
    const auto cached = cache.getCachedResponse(QStringLiteral("/instruction/detail/QS600"));
    auto record = BaseApiService::deserializeResponse<InstructionDetailResponse>(*cached);
    if (!record.ok() || record.value().data.size() != 500) state.SkipWithError("cache read failed");
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_CacheReadCatalogue500)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// The same read when the file changed since the last one (two versions written in turn): the whole check and
// parse, as at the first read of a run.
void BM_CacheFirstReadCatalogue500(benchmark::State& state) {
  auto& cache = OfflineCacheService::instance();
  Json versions[2] = {InstructionDetailResponse::fromJson(catalogue(500, int(state.range(0)))).toJson(), {}};
  versions[1] = versions[0];
  versions[1]["msg"] = "changed";
  int turn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cache.saveResponse(QStringLiteral("/instruction/detail/QS600"), versions[turn++ % 2]);
    state.ResumeTiming();
    const auto cached = cache.getCachedResponse(QStringLiteral("/instruction/detail/QS600"));
    auto record = BaseApiService::deserializeResponse<InstructionDetailResponse>(*cached);
    if (!record.ok() || record.value().data.size() != 500) state.SkipWithError("cache read failed");
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_CacheFirstReadCatalogue500)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_CacheRoundTripModelList(benchmark::State& state) {
  const auto reply = ModelListResponse::fromJson(json::parse(modelListReply()));
  auto& cache = OfflineCacheService::instance();
  for (auto _ : state) {
    cache.saveResponse(QStringLiteral("/models/list"), reply.toJson());
    const auto cached = cache.getCachedResponse(QStringLiteral("/models/list"));
    auto record = BaseApiService::deserializeResponse<ModelListResponse>(*cached);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_CacheRoundTripModelList)->Unit(benchmark::kMicrosecond);

// Milliseconds of this thread's CPU: the figures below are taken on machines that run other work meanwhile.
double cpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The median CPU time of runs of work, each after prepare (not timed).
double medianMs(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    prepare();
    const double start = cpuMs();
    work();
    times.push_back(cpuMs() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// A first read (the file changed since the last read) of a catalogue of count instructions, to the records.
double firstReadMs(int count, int paramCount, int runs) {
  auto& cache = OfflineCacheService::instance();
  const QString endpoint = QStringLiteral("/instruction/detail/QS600");
  Json versions[2] = {InstructionDetailResponse::fromJson(catalogue(count, paramCount)).toJson(), {}};
  versions[1] = versions[0];
  versions[1]["msg"] = "changed";
  int turn = 0;
  return medianMs(
      runs, [&] { cache.saveResponse(endpoint, versions[turn++ % 2]); },
      [&] {
        const auto cached = cache.getCachedResponse(endpoint);
        const auto record = BaseApiService::deserializeResponse<InstructionDetailResponse>(*cached);
        if (!record.ok() || record.value().data.size() != qsizetype(count)) std::fputs("cache read failed\n", stderr);
      });
}

// The figure against its goal, the scaling curve with its shape, and the stages of a first read of the goal's
// catalogue, each stage alone: where the time goes.
void printCacheFigures() {
  constexpr double goalMs = 5.0;
  std::printf("\nOffline cache, first read of a catalogue to its records (median CPU ms of this thread)\n");
  const double at500 = firstReadMs(500, 3, 31);
  std::printf("  500 instructions x 3 parameters: %.2f ms / %.1f ms goal (%s)\n", at500, goalMs,
              at500 <= goalMs ? "met" : "not met");
  std::printf("  500 instructions x 1 parameter:  %.2f ms\n", firstReadMs(500, 1, 31));
  const int counts[] = {100, 500, 2000};
  double perInstruction[3] = {};
  std::printf("  curve (3 parameters):");
  for (int i = 0; i < 3; ++i) {
    const double ms = i == 1 ? at500 : firstReadMs(counts[i], 3, counts[i] > 1000 ? 11 : 31);
    perInstruction[i] = ms * 1000.0 / counts[i];
    std::printf(" %d: %.2f ms (%.1f us each);", counts[i], ms, perInstruction[i]);
  }
  const double growth = perInstruction[2] / perInstruction[0];
  std::printf("\n  shape: the cost per instruction at 2,000 is %.2fx that at 100: %s\n", growth,
              growth < 1.5 ? "linear" : "worse than linear");

  // The stages of the same read, each measured alone on the same bytes.
  const Json record = InstructionDetailResponse::fromJson(catalogue(500, 3)).toJson();
  const QByteArray text = QByteArray::fromStdString(record.dump());
  const QByteArray file = text.toBase64();
  const QByteArray key = OfflineCacheService::instance().cacheTagKey().toUtf8();
  const auto nothing = [] {};
  const double decodeMs = medianMs(31, nothing, [&] {
    const auto decoded = QByteArray::fromBase64Encoding(file, QByteArray::AbortOnBase64DecodingErrors);
    benchmark::DoNotOptimize(decoded.decoded.constData());
  });
  const double tagMs = medianMs(31, nothing, [&] {
    benchmark::DoNotOptimize(QMessageAuthenticationCode::hash(text, key, QCryptographicHash::Sha256));
  });
  std::shared_ptr<Json> parsed;
  const double parseMs = medianMs(
      31, [&] { parsed.reset(); }, [&] { parsed = std::make_shared<Json>(json::parse(text)); });
  const double recordsMs = medianMs(31, nothing, [&] {
    auto records = InstructionDetailResponse::fromJson(*parsed);
    benchmark::DoNotOptimize(records);
  });
  Json spare;
  const double freeMs = medianMs(
      31, [&] { spare = *parsed; }, [&] { spare = Json(); });
  std::printf(
      "  stages (500 x 3, %lld bytes of JSON): base64 %.2f ms, tag %.2f ms, parse %.2f ms, records %.2f ms; "
      "freeing a replaced value %.2f ms\n",
      static_cast<long long>(text.size()), decodeMs, tagMs, parseMs, recordsMs, freeMs);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The tool's services as the tool makes them (their steps unreported: the output is the figures).
  ServiceOwner services({}, false);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  Preferences::instance().setFilePath(dir.path() + QStringLiteral("/preferences.json"));
  setDiagnosticSink([](const QString&) {});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printCacheFigures();
  return 0;
}
