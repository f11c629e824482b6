// A 200-command run of the command runner with the device answering at once. The run's time beyond the
// runner's own pauses (100 ms before every command but the first) is its overhead:
//  - Serial200: the device simulator on a pseudo-terminal. Every reply also waits out the link's 50 ms serial
//    gather window, which is the link's, not the runner's: overhead = (total - 199 x 100 ms - 200 x 50 ms) / 200.
//    runner_gap_ms is the runner's own time between a reply reaching the link's listeners and the next command
//    going out, beyond its 100 ms pause (mean over the 199 gaps); reply_p95_beyond_gather_ms the 95th percentile
//    of a command going out to its reply reaching the listeners, beyond the gather window. The pacing itself:
//    shortest_pause_ms is the shortest time from a reply reaching the listeners to the next command going out (never
//    below the 100 ms pause), status_before_write_ms the shortest time a command shows its running status before it
//    goes out (the status comes before the pause: about the pause, never a moment).
//  - Ble200: the simulated Bluetooth LE peripheral in process, replies in 5-byte fragments joined at "#"
//    (no gather window): overhead = (total - 199 x 100 ms) / 200.
//  - ChatterDuringRun: 4 MiB of device log lines handed to the runner while a command waits, its CPU time against a
//    plain read of the same bytes.
//  - ReadPace: a read of nine queries, each answered by its value line alone (no closing OK), ended by CR LF or
//    framed with "#", quiet and amid the device's position reports (4 a second): the read's time (first write to
//    its end) against N x (pause + gather), twice on one link (the first read learns that the device sends no
//    closing line).
// KORVANE_BENCH_SMOKE=1: three commands each, 16 KiB of chatter.
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <ctime>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "bench_clock.h"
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
const qsizetype kChatterBytes = bench_size::pick<qsizetype>(4 * 1024 * 1024, 16 * 1024);
const int kReadQueries = bench_size::pick(9, 3);
constexpr double kPauseMs = 100;
constexpr double kGatherMs = 50;
// 200 commands take about 30 s on serial: a run that has not ended after two minutes hangs.
constexpr int kRunLimitMs = 120000;

// Diagnostic lines go to a log file, as the tool's do; the moments commands go out are noted.
struct Log {
  std::shared_ptr<QFile> file;
  QElapsedTimer clock;
  std::vector<double> sendMs;
  // The same moments on the wall clock, as a command's running status is stamped.
  std::vector<qint64> sendWallMs;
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
// did not succeed. items: the commands as the run ended them.
double runAll(CurrentDeviceProvider* device, const QList<CommandItem>& commands, QList<CommandItem>* items = nullptr) {
  CommandExecutionController& runner = CommandExecutionController::instance();
  const std::shared_ptr<CommandRun> run =
      runner.prepare(commands, {&CommunicationManager::instance(), device, nullptr}, nullptr, true);
  g_log->sendMs.clear();
  g_log->sendWallMs.clear();
  QElapsedTimer clock;
  clock.start();
  const CommandRunResult result = testsupport::await(finished(run), kRunLimitMs);
  const double ms = clock.nsecsElapsed() / 1e6;
  run->retire();
  if (items) *items = result.items;
  return result.succeeded() ? ms : -1;
}

// The simulator's port set up as the device link, closed again when this goes.
class SimulatorLink {
 public:
  SimulatorLink()
      : m_path(QDir::tempPath() +
               QStringLiteral("/ttyKORVANE-runner-bench-%1").arg(QCoreApplication::applicationPid())),
        m_provider(SerialPortNotificationSimulator::instance(), std::make_shared<OnePortEnumerator>(m_path)) {}
  ~SimulatorLink() {
    CommunicationManager& m = CommunicationManager::instance();
    m.removeAllDataListeners();
    testsupport::await(m.disconnect());
    m.setSerialPortProvider(nullptr);
    m_sim.write("quit\n");
    m_sim.waitForFinished(3000);
  }
  // Empty when it came up, else why not.
  const char* open(const QString& model = QStringLiteral("runner.json")) {
    m_sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/device-simulator"),
                {QStringLiteral("--model"), QStringLiteral(KORVANE_SOURCE_DIR "/tests/fixtures/device/") + model,
                 QStringLiteral("--link"), m_path});
    if (!m_sim.waitForReadyRead(10000)) return "the simulator did not start";
    testsupport::await(m_provider.refreshAvailablePorts());
    CommunicationManager& m = CommunicationManager::instance();
    m.setSerialPortProvider(&m_provider);
    if (testsupport::await(m_provider.connectPort(m_path, 115200)) != 0 ||
        !testsupport::await(m.setupSerialPortConnection(m_path, 115200))) {
      return "the simulator link did not come up";
    }
    return nullptr;
  }
  // A control line for the simulator (talk, pieces, delay).
  void control(const QByteArray& line) {
    m_sim.write(line + '\n');
    m_sim.waitForBytesWritten(1000);
  }

 private:
  QString m_path;
  QProcess m_sim;
  SerialPortProvider m_provider;
};

std::shared_ptr<DeviceItem> runnerDevice() {
  auto item = std::make_shared<DeviceItem>();
  item->modelCode = QStringLiteral("RN200");
  item->prefixSuffixEnabled = 1;
  item->commandSuffix = QStringLiteral("#");
  return item;
}

void Serial200(benchmark::State& state) {
  SimulatorLink simulator;
  if (const char* error = simulator.open()) return state.SkipWithError(error);
  CommunicationManager& m = CommunicationManager::instance();
  std::vector<double> replyMs;
  m.addDataListener(
      DataCallback(&replyMs, "bench",
                   [&replyMs](const QByteArray&) { replyMs.push_back(g_log->clock.nsecsElapsed() / 1e6); }),
      QStringLiteral("bench"));
  CurrentDeviceProvider device{ConfigManager::instance()};
  device.setCurrentDevice(runnerDevice());
  for (auto _ : state) {
    replyMs.clear();
    QList<CommandItem> ran;
    const double ms = runAll(&device, commands(QStringLiteral("CHECK"), QStringLiteral("OK")), &ran);
    if (ms < 0) return state.SkipWithError("a command did not succeed");
    state.SetIterationTime(ms / 1000);
    state.counters["total_s"] = ms / 1000;
    state.counters["overhead_ms_per_cmd"] = (ms - (kCommands - 1) * kPauseMs - kCommands * kGatherMs) / kCommands;
    double gaps = 0;
    const size_t n = std::min(replyMs.size(), g_log->sendMs.size());
    for (size_t i = 0; i + 1 < n; ++i) gaps += g_log->sendMs[i + 1] - replyMs[i] - kPauseMs;
    state.counters["runner_gap_ms"] = n > 1 ? gaps / static_cast<double>(n - 1) : -1;
    double shortestPause = -1;
    for (size_t i = 0; i + 1 < n; ++i) {
      const double pause = g_log->sendMs[i + 1] - replyMs[i];
      if (shortestPause < 0 || pause < shortestPause) shortestPause = pause;
    }
    state.counters["shortest_pause_ms"] = shortestPause;
    qint64 statusBeforeWrite = -1;
    for (qsizetype i = 1; i < ran.size() && i < static_cast<qsizetype>(g_log->sendWallMs.size()); ++i) {
      if (!ran[i].sentTime) continue;
      const qint64 shown = g_log->sendWallMs[static_cast<size_t>(i)] - ran[i].sentTime->toMSecsSinceEpoch();
      if (statusBeforeWrite < 0 || shown < statusBeforeWrite) statusBeforeWrite = shown;
    }
    state.counters["status_before_write_ms"] = static_cast<double>(statusBeforeWrite);
    std::vector<double> latency;
    for (size_t i = 0; i < n; ++i) latency.push_back(replyMs[i] - g_log->sendMs[i] - kGatherMs);
    std::sort(latency.begin(), latency.end());
    const double p95 = latency.empty() ? -1 : latency[std::min(latency.size() - 1, latency.size() * 95 / 100)];
    const double median = latency.empty() ? -1 : latency[latency.size() / 2];
    state.counters["reply_p95_beyond_gather_ms"] = p95;
    const double overhead = state.counters["overhead_ms_per_cmd"];
    std::printf(
        "Serial200: overhead %.2f ms per command / goal 1 ms (%.2fx); reply beyond the gather: median %.2f ms, "
        "p95 %.2f ms / goal 2 ms (%.2fx); shortest pause after a reply %.1f ms / at least %.0f ms; running status "
        "before each write at least %lld ms / about %.0f ms\n",
        overhead, overhead / 1.0, median, p95, p95 / 2.0, shortestPause, kPauseMs,
        static_cast<long long>(statusBeforeWrite), kPauseMs);
  }
}

// A device that talks while a command waits for its reply: kChatterBytes of log lines (none the command's reply,
// none closing a reply) handed to the runner's listener in the link's 1024-byte chunks. The run's CPU time against
// a plain read of the same chunks (each byte made text and looked at once): the run looks at each byte a bounded
// number of times, so the ratio stays the same however much the device sends.
void ChatterDuringRun(benchmark::State& state) {
  SimulatorLink simulator;
  if (const char* error = simulator.open()) return state.SkipWithError(error);
  CurrentDeviceProvider device{ConfigManager::instance()};
  device.setCurrentDevice(runnerDevice());
  const QByteArray line = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
  QByteArray chatter;
  while (chatter.size() < kChatterBytes) chatter += line;
  QList<QByteArray> chunks;
  for (qsizetype at = 0; at < chatter.size(); at += 1024) chunks << chatter.mid(at, 1024);
  CommandExecutionController& runner = CommandExecutionController::instance();
  for (auto _ : state) {
    CommandItem silent;
    silent.commandContent = QStringLiteral("SILENT");
    silent.executeFlags = QStringList{QStringLiteral("OK")};
    const std::shared_ptr<CommandRun> run = runner.prepare(
        {silent}, {&CommunicationManager::instance(), &device, nullptr}, nullptr, true, CommandRunSettings{100, 30, 1});
    QCoro::Task<CommandRunResult> task = finished(run);
    QElapsedTimer waited;
    waited.start();
    while (!run->waitingIndex() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!run->waitingIndex()) return state.SkipWithError("the command did not go out");
    // The write itself ends before the chatter.
    while (waited.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double runStart = bench_clock::threadCpuMs();
    for (const QByteArray& chunk : chunks) runner.handleReceivedData(chunk);
    const double runMs = bench_clock::threadCpuMs() - runStart;
    const double readStart = bench_clock::threadCpuMs();
    qsizetype endings = 0;
    for (const QByteArray& chunk : chunks) {
      const QString text = QString::fromLatin1(chunk);
      for (const QChar c : text) endings += c == QLatin1Char('\n') || c == QLatin1Char('\r') ? 1 : 0;
    }
    const double readMs = bench_clock::threadCpuMs() - readStart;
    benchmark::DoNotOptimize(endings);
    const bool judged = run->items().value(0).status == CommandStatus::running;
    run->stop();
    testsupport::await(std::move(task));
    run->retire();
    if (!judged) return state.SkipWithError("the chatter ended the command's wait");
    const double mib = chatter.size() / (1024.0 * 1024.0);
    state.SetIterationTime(runMs / 1000);
    state.counters["run_cpu_ms_per_mib"] = runMs / mib;
    state.counters["plain_read_cpu_ms_per_mib"] = readMs / mib;
    // At 115200 baud a device sends at most 11,520 bytes a second.
    const double sharePercent = runMs / mib * (11520.0 / (1024.0 * 1024.0)) / 1000.0 * 100.0;
    std::printf(
        "ChatterDuringRun: %.0f KiB of device chatter while a command waits: run %.1f ms CPU per MiB against a plain "
        "read's %.2f ms (%.0fx); at 115200 baud the run's judging takes %.2f %% of a core / goal 1 %%\n",
        chatter.size() / 1024.0, runMs / mib, readMs / mib, runMs / std::max(readMs, 0.001), sharePercent);
  }
}

// A read on a device that answers each query with its value line alone: "CR LF" (APN:cmnet) or "#" framed
// (SIGNAL:7,45,home,80#, after its echo), quiet or "talking" (a position report every 250 ms).
void ReadPace(benchmark::State& state, const char* framing, const char* talk) {
  const bool framed = QByteArray(framing) == "#";
  SimulatorLink simulator;
  if (const char* error =
          simulator.open(framed ? QStringLiteral("config_page_framed.json") : QStringLiteral("tx418n.json"))) {
    return state.SkipWithError(error);
  }
  if (QByteArray(talk) == "talking") simulator.control("talk 1000000 4 $GPRMC,123519,A,4807.038,N,01131.000,E,");
  const QStringList words = framed ? QStringList{"SIGNAL", "BUZZER", "APN"} : QStringList{"APN", "TIMER", "SERVER"};
  QList<CommandItem> items;
  for (int i = 0; i < kReadQueries; ++i) {
    CommandItem query;
    query.commandContent = words[i % words.size()] + QLatin1Char('?');
    query.isQueryCommand = true;
    query.key = QString::number(i);
    query.responseFormat = words[i % words.size()] + QStringLiteral(":{0}");
    items << query;
  }
  CurrentDeviceProvider device{ConfigManager::instance()};
  device.setCurrentDevice(runnerDevice());
  const double goalMs = kReadQueries * (kPauseMs + kGatherMs);
  for (auto _ : state) {
    double reads[2] = {0, 0};
    for (double& ms : reads) {
      ms = runAll(&device, items);
      if (ms < 0) return state.SkipWithError("a query was not answered");
    }
    state.SetIterationTime(reads[1] / 1000);
    state.counters["first_read_s"] = reads[0] / 1000;
    state.counters["read_s"] = reads[1] / 1000;
    std::printf(
        "ReadPace (%s, %s): a read of %d queries %.2f s, the first on the link %.2f s / goal %d x (%.0f ms "
        "pause + %.0f ms gather) = %.2f s (%.2fx, first %.2fx)\n",
        framed ? "framed with #" : "CR LF", talk, kReadQueries, reads[1] / 1000, reads[0] / 1000, kReadQueries,
        kPauseMs, kGatherMs, goalMs / 1000, reads[1] / goalMs, reads[0] / goalMs);
  }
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
BENCHMARK(ChatterDuringRun)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadPace, crlf_quiet, "CR LF", "quiet")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadPace, crlf_talking, "CR LF", "talking")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadPace, framed_quiet, "#", "quiet")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadPace, framed_talking, "#", "talking")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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
    if (line.contains(QLatin1String("sending string: "))) {
      g_log->sendMs.push_back(g_log->clock.nsecsElapsed() / 1e6);
      g_log->sendWallMs.push_back(QDateTime::currentMSecsSinceEpoch());
    }
    g_log->file->write(line.toUtf8() + '\n');
  });
  bench_size::BenchmarkArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
