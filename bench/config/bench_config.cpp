// ConfigManager.init over a generated tree of 500 store files of 20 commands each. The rewrite inside init runs
// once per process, so every measured init is the first of a fresh child process (this program with --child).
// KORVANE_BENCH_SMOKE=1: 2 models of 2 devices, one child each.
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_size.h"
#include "core/app/diagnostics.h"
#include "core/app/preferences.h"
#include "core/config/config_manager.h"
#include "core/startup/service_owner.h"
#include "core/util/atomic_file.h"
#include "support/await_task.h"

namespace {

const int kModels = bench_size::pick(50, 2);
const int kDevicesPerModel = bench_size::pick(10, 2);
constexpr int kCommandsPerFile = 20;

CommandConfig configCommand(int n) {
  CommandConfig c;
  c.deviceModelCode = QStringLiteral("MODEL%1").arg(n % kModels);
  c.name = QStringLiteral("cmd_%1").arg(1000 + n);
  c.commandKey = c.name;
  c.command = QStringLiteral("PARAM%1,1,120,internet.example,0#").arg(n);
  c.description = c.name + QStringLiteral(" auto generated");
  c.isConfigCommand = true;
  c.configType = QStringLiteral("Network");
  c.configTypeId = 3;
  c.executeFlags = {QStringLiteral("OK")};
  return c;
}

// Every file compact, as the store writes it; withOrdinary: a tenth of the files also hold ordinary commands.
void generateTree(bool withOrdinary) {
  for (int model = 0; model < kModels; ++model) {
    for (int device = 0; device < kDevicesPerModel; ++device) {
      const int file = model * kDevicesPerModel + device;
      CommandList commands;
      for (int i = 0; i < kCommandsPerFile; ++i) {
        CommandConfig c = configCommand(file * kCommandsPerFile + i);
        if (withOrdinary && file % 10 == 0 && i % 2 == 0) {
          c.isConfigCommand = false;
          c.commandKey.reset();
          c.id = file * 100 + i;
        }
        commands.append(c);
      }
      atomic_file::write(QStringLiteral("korvane_configs/MODEL%1/8612345678%2_custom_commands.json")
                             .arg(model)
                             .arg(device, 5, 10, QLatin1Char('0')),
                         json::dump(command_list::toJson(commands)).toUtf8());
    }
  }
}

int runChild(bool withOrdinary) {
  generateTree(withOrdinary);
  Preferences::instance().setString(QStringLiteral("last_device_model"), QStringLiteral("MODEL0"));
  Preferences::instance().setString(QStringLiteral("last_device_imei"), QStringLiteral("861234567800000"));
  QElapsedTimer timer;
  timer.start();
  const QString error = testsupport::await(ConfigManager::instance().init());
  const qint64 ns = timer.nsecsElapsed();
  std::printf("%lld\n", static_cast<long long>(ns));
  return error.isEmpty() ? 0 : 1;
}

void runInit(benchmark::State& state, const char* mode) {
  for (auto _ : state) {
    QTemporaryDir dir;
    QProcess child;
    child.setWorkingDirectory(dir.path());
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), QString::fromLatin1(mode), dir.path()});
    if (!child.waitForFinished(60000) || child.exitCode() != 0) {
      state.SkipWithError("child failed");
      return;
    }
    // The child's last line is its figure.
    state.SetIterationTime(child.readAllStandardOutput().trimmed().split('\n').last().toLongLong() / 1e9);
  }
}

void BM_InitPrunedTree(benchmark::State& state) { runInit(state, "pruned"); }
BENCHMARK(BM_InitPrunedTree)->UseManualTime()->Iterations(bench_size::runs(15))->Unit(benchmark::kMillisecond);

void BM_InitTreeWithOrdinaryCommands(benchmark::State& state) { runInit(state, "mixed"); }
BENCHMARK(BM_InitTreeWithOrdinaryCommands)
    ->UseManualTime()
    ->Iterations(bench_size::runs(15))
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The output is the figures: diagnostic lines, also those of the services' creation, go nowhere.
  setDiagnosticSink([](const QString&) {});
  // The tool's services as the tool makes them (their steps unreported).
  ServiceOwner services({}, false);
  if (argc == 4 && QByteArray(argv[1]) == "--child") {
    QDir::setCurrent(QString::fromLocal8Bit(argv[3]));
    Preferences::instance().setFilePath(QDir::current().absoluteFilePath(QStringLiteral("preferences.json")));
    return runChild(QByteArray(argv[2]) == "mixed");
  }
  bench_size::BenchmarkArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
