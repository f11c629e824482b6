// A 200-command run of the command runner with the device answering at once. The run's time beyond the
// runner's own pauses (100 ms before every command but the first) is its overhead:
//  - Serial200: the device simulator on a pseudo-terminal. Every reply also waits out the link's 50 ms serial
//    gather window, which is the link's, not the runner's: overhead = (total - 199 x 100 ms - 200 x 50 ms) / 200.
//    runner_gap_ms is the runner's own time between a reply reaching the link's listeners and the next command
//    going out, beyond its 100 ms pause (mean over the 199 gaps); reply_p95_beyond_gather_ms the 95th percentile
//    of a command going out to its reply reaching the listeners, beyond the gather window.
//  - Ble200: the simulated Bluetooth LE peripheral in process, replies in 5-byte fragments joined at "#"
//    (no gather window): overhead = (total - 199 x 100 ms) / 200.
// KORVANE_BENCH_SMOKE=1: three commands each.
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "bench_size.h"
#include "core/app/diagnostics.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/link/bluetooth_provider.h"
#include "core/link/communication_manager.h"
#include "core/link/serial_port_provider.h"
#include "core/runner/command_execution_controller.h"
#include "core/startup/service_owner.h"
#include "one_port_enumerator.h"
#include "simulated_ble_peripheral.h"
#include "support/await_task.h"

namespace {
const int kCommands = bench_size::pick(200, 3);
constexpr double kPauseMs = 100;
constexpr double kGatherMs = 50;
// 200 commands take about 30 s on serial: a run that has not ended after two minutes hangs.
constexpr int kRunLimitMs = 120000;

// Diagnostic lines go to a log file, as the tool's do; the moments commands go out are noted.
struct Log {
  std::shared_ptr<QFile> file;
  QElapsedTimer clock;
  std::vector<double> sendMs;
};
Log* g_log = nullptr;

QList<CommandItem> commands(const QString& content, const QString& flag) {
  CommandItem item;
  item.commandContent = content;
  item.executeFlags = QStringList{flag};
  return QList<CommandItem>(kCommands, item);
}

QCoro::Task<CommandRunResult> finished(std::shared_ptr<CommandRun> run) { co_return co_await *run; }

// Runs the commands to their end with the standard settings; the run's wall time in ms, or -1 when a command
// did not succeed.
double runAll(CurrentDeviceProvider* device, const QList<CommandItem>& items) {
  CommandExecutionController& runner = CommandExecutionController::instance();
  const std::shared_ptr<CommandRun> run =
      runner.prepare(items, {&CommunicationManager::instance(), device, nullptr}, nullptr, true);
  g_log->sendMs.clear();
  QElapsedTimer clock;
  clock.start();
  const CommandRunResult result = testsupport::await(finished(run), kRunLimitMs);
  const double ms = clock.nsecsElapsed() / 1e6;
  run->retire();
  return result.succeeded() ? ms : -1;
}

void Serial200(benchmark::State& state) {
  const QString link =
      QDir::tempPath() + QStringLiteral("/ttyKORVANE-runner-bench-%1").arg(QCoreApplication::applicationPid());
  QProcess sim;
  sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/device-simulator"),
            {QStringLiteral("--model"), QStringLiteral(KORVANE_SOURCE_DIR "/tests/fixtures/device/runner.json"),
             QStringLiteral("--link"), link});
  if (!sim.waitForReadyRead(10000)) return state.SkipWithError("the simulator did not start");
  SerialPortProvider provider(SerialPortNotificationSimulator::instance(), std::make_shared<OnePortEnumerator>(link));
  testsupport::await(provider.refreshAvailablePorts());
  CommunicationManager& m = CommunicationManager::instance();
  m.setSerialPortProvider(&provider);
  if (testsupport::await(provider.connectPort(link, 115200)) != 0 ||
      !testsupport::await(m.setupSerialPortConnection(link, 115200))) {
    return state.SkipWithError("the simulator link did not come up");
  }
  std::vector<double> replyMs;
  m.addDataListener(
      DataCallback(&replyMs, "bench",
                   [&replyMs](const QByteArray&) { replyMs.push_back(g_log->clock.nsecsElapsed() / 1e6); }),
      QStringLiteral("bench"));
  CurrentDeviceProvider device{ConfigManager::instance()};
  auto item = std::make_shared<DeviceItem>();
  item->modelCode = QStringLiteral("RN200");
  item->prefixSuffixEnabled = 1;
  item->commandSuffix = QStringLiteral("#");
  device.setCurrentDevice(item);
  for (auto _ : state) {
    replyMs.clear();
    const double ms = runAll(&device, commands(QStringLiteral("CHECK"), QStringLiteral("OK")));
    if (ms < 0) return state.SkipWithError("a command did not succeed");
    state.SetIterationTime(ms / 1000);
    state.counters["total_s"] = ms / 1000;
    state.counters["overhead_ms_per_cmd"] = (ms - (kCommands - 1) * kPauseMs - kCommands * kGatherMs) / kCommands;
    double gaps = 0;
    const size_t n = std::min(replyMs.size(), g_log->sendMs.size());
    for (size_t i = 0; i + 1 < n; ++i) gaps += g_log->sendMs[i + 1] - replyMs[i] - kPauseMs;
    state.counters["runner_gap_ms"] = n > 1 ? gaps / static_cast<double>(n - 1) : -1;
    std::vector<double> latency;
    for (size_t i = 0; i < n; ++i) latency.push_back(replyMs[i] - g_log->sendMs[i] - kGatherMs);
    std::sort(latency.begin(), latency.end());
    const double p95 = latency.empty() ? -1 : latency[std::min(latency.size() - 1, latency.size() * 95 / 100)];
    const double median = latency.empty() ? -1 : latency[latency.size() / 2];
    state.counters["reply_p95_beyond_gather_ms"] = p95;
    const double overhead = state.counters["overhead_ms_per_cmd"];
    std::printf(
        "Serial200: overhead %.2f ms per command / goal 1 ms (%.2fx); reply beyond the gather: median %.2f ms, "
        "p95 %.2f ms / goal 2 ms (%.2fx)\n",
        overhead, overhead / 1.0, median, p95, p95 / 2.0);
  }
  m.removeAllDataListeners();
  testsupport::await(m.disconnect());
  m.setSerialPortProvider(nullptr);
  sim.write("quit\n");
  sim.waitForFinished(3000);
}

void Ble200(benchmark::State& state) {
  DeviceScript script;
  QString error;
  if (!script.load(QStringLiteral(KORVANE_SOURCE_DIR "/tests/fixtures/device/runner.json"), &error)) {
    return state.SkipWithError("the model file did not load");
  }
  const QString id = QStringLiteral("C4:7F:51:00:00:99");
  auto transport = std::make_unique<SimulatedBlePeripheral>(script, id, QStringLiteral("RN-BENCH"));
  SimulatedBlePeripheral* peripheral = transport.get();
  BluetoothProvider provider(std::move(transport));
  testsupport::await(provider.initialize());
  CommunicationManager& m = CommunicationManager::instance();
  if (!testsupport::await(provider.connectDevice(id, 30000))) return state.SkipWithError("no connection");
  m.setBluetoothProvider(&provider);
  if (!testsupport::await(m.setupBluetoothConnection(id, peripheral->serviceUuid(), peripheral->writeUuid(),
                                                     peripheral->notifyUuid(), BluetoothProtocol::iotV1))) {
    return state.SkipWithError("the link did not come up");
  }
  CurrentDeviceProvider device{ConfigManager::instance()};
  auto item = std::make_shared<DeviceItem>();
  item->modelCode = QStringLiteral("RN200");
  device.setCurrentDevice(item);
  for (auto _ : state) {
    const double ms = runAll(&device, commands(QStringLiteral("VERSION"), QStringLiteral("RN200")));
    if (ms < 0) return state.SkipWithError("a command did not succeed");
    state.SetIterationTime(ms / 1000);
    state.counters["total_s"] = ms / 1000;
    const double overhead = (ms - (kCommands - 1) * kPauseMs) / kCommands;
    state.counters["overhead_ms_per_cmd"] = overhead;
    std::printf("Ble200: overhead %.2f ms per command / goal 1 ms (%.2fx)\n", overhead, overhead / 1.0);
  }
  testsupport::await(m.disconnect());
  m.setBluetoothProvider(nullptr);
}
}  // namespace

BENCHMARK(Serial200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Ble200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The tool's services as the tool makes them (their steps unreported: the output is the figures).
  ServiceOwner services({}, false);
  // The command stores that a current device points at live in a scratch working directory.
  QTemporaryDir work;
  QDir::setCurrent(work.path());
  testsupport::await(ConfigManager::instance().init());
  Log log;
  log.file = std::make_shared<QFile>(QDir::tempPath() + QStringLiteral("/runner-bench.log"));
  log.file->open(QIODevice::WriteOnly | QIODevice::Truncate);
  log.clock.start();
  g_log = &log;
  setDiagnosticSink([](const QString& line) {
    if (line.contains(QLatin1String("sending string: "))) g_log->sendMs.push_back(g_log->clock.nsecsElapsed() / 1e6);
    g_log->file->write(line.toUtf8() + '\n');
  });
  bench_size::BenchmarkArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
