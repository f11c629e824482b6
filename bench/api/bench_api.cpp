// Reading server replies into records, and the offline cache's write and read of them.
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
  return 0;
}
