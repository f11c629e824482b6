// Device link over a pseudo-terminal with the device simulator on the other side:
//  - Stream1MB: 1 MiB at full speed through SerialPortProvider and CommunicationManager to one listener
//    (every byte checked, in order); throughput and this process's CPU time per MiB.
//  - Paced115200: 11.5 KB/s for 3 s; this process's CPU share of one core.
//  - RoundTrip: sendCommand("CHECK") until the reply reaches a listener, the simulator answering at once;
//    median and 99th percentile, in total and beyond the 50 ms serial gather window.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

#include "core/app/diagnostics.h"
#include "core/link/communication_manager.h"
#include "core/link/serial_port_provider.h"
#include "core/startup/service_owner.h"
#include "one_port_enumerator.h"
#include "support/await_task.h"

namespace {

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Sleeps in the event loop until done() holds (checked after every event), at most timeoutMs.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  bool timedOut = false;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [&timedOut] { timedOut = true; });
  limit.start(timeoutMs);
  while (!done()) {
    if (timedOut) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// The simulator, a provider with the port open, and the link set up with one listener.
class Rig {
 public:
  Rig() {
    const QString link =
        QDir::tempPath() + QStringLiteral("/ttyKORVANE-bench-%1").arg(QCoreApplication::applicationPid());
    m_sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/device-simulator"),
                {QStringLiteral("--model"), QStringLiteral(KORVANE_SOURCE_DIR "/tests/fixtures/device/tx418n.json"),
                 QStringLiteral("--link"), link});
    m_ok = waitFor("ready");
    m_provider = std::make_unique<SerialPortProvider>(std::make_shared<OnePortEnumerator>(link));
    testsupport::await(m_provider->refreshAvailablePorts());
    m_ok = m_ok && testsupport::await(m_provider->connectPort(link, 115200)) == 0;
    CommunicationManager& m = CommunicationManager::instance();
    m.setSerialPortProvider(m_provider.get());
    m_ok = m_ok && testsupport::await(m.setupSerialPortConnection(link, 115200));
    m.addDataListener(DataCallback(this, "bench", [this](const QByteArray& bytes) { onData(bytes); }),
                      QStringLiteral("bench"));
  }
  ~Rig() {
    CommunicationManager& m = CommunicationManager::instance();
    testsupport::await(m.disconnect());
    m.removeAllDataListeners();
    m.setSerialPortProvider(nullptr);
    m_sim.write("quit\n");
    m_sim.waitForFinished(3000);
  }
  bool ok() const { return m_ok; }

  bool waitFor(const QByteArray& line, int timeoutMs = 30000) {
    return waitUntil(
        [&] {
          if (m_sim.canReadLine()) m_out += m_sim.readAll();
          const qsizetype at = m_out.indexOf(line);
          if (at < 0) return false;
          m_out.remove(0, at + line.size());
          return true;
        },
        timeoutMs);
  }
  void control(const QByteArray& line) { m_sim.write(line + '\n'); }

  // Streamed bytes: counted and checked against the simulator's pattern.
  qint64 streamed = 0;
  bool inOrder = true;
  QByteArray reply;
  bool streaming = false;

 private:
  void onData(const QByteArray& bytes) {
    if (!streaming) {
      reply += bytes;
      return;
    }
    for (const char c : bytes) {
      if (static_cast<unsigned char>(c) != static_cast<unsigned char>(streamed % 251)) inOrder = false;
      ++streamed;
    }
  }

  QProcess m_sim;
  QByteArray m_out;
  bool m_ok = false;
  std::unique_ptr<SerialPortProvider> m_provider;
};

void Stream1MB(benchmark::State& state) {
  Rig rig;
  if (!rig.ok()) return state.SkipWithError("the simulator link did not come up");
  constexpr qint64 kBytes = 1 << 20;
  double cpu = 0;
  for (auto _ : state) {
    rig.streaming = true;
    rig.streamed = 0;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    rig.control("stream " + QByteArray::number(kBytes));
    if (!waitUntil([&] { return rig.streamed >= kBytes; }, 60000)) return state.SkipWithError("bytes lost");
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    cpu += cpuSeconds() - cpuBefore;
    rig.waitFor("ok stream");
  }
  if (!rig.inOrder) state.SkipWithError("bytes out of order");
  state.SetBytesProcessed(state.iterations() * kBytes);
  state.counters["tool_cpu_ms_per_MiB"] = cpu * 1000 / static_cast<double>(state.iterations());
  state.counters["all_bytes_in_order"] = rig.inOrder ? 1 : 0;
}

void Paced115200(benchmark::State& state) {
  Rig rig;
  if (!rig.ok()) return state.SkipWithError("the simulator link did not come up");
  constexpr qint64 kRate = 11520;
  constexpr qint64 kBytes = kRate * 3;
  for (auto _ : state) {
    rig.streaming = true;
    rig.streamed = 0;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    rig.control("stream " + QByteArray::number(kBytes) + ' ' + QByteArray::number(kRate));
    if (!waitUntil([&] { return rig.streamed >= kBytes; }, 30000)) return state.SkipWithError("bytes lost");
    const double wall = clock.nsecsElapsed() / 1e9;
    state.SetIterationTime(wall);
    state.counters["tool_cpu_percent_of_one_core"] = 100.0 * (cpuSeconds() - cpuBefore) / wall;
    rig.waitFor("ok stream");
  }
  state.counters["all_bytes_in_order"] = rig.inOrder ? 1 : 0;
}

void RoundTrip(benchmark::State& state) {
  Rig rig;
  if (!rig.ok()) return state.SkipWithError("the simulator link did not come up");
  CommunicationManager& m = CommunicationManager::instance();
  std::vector<double> ms;
  for (auto _ : state) {
    rig.streaming = false;
    rig.reply.clear();
    QElapsedTimer clock;
    clock.start();
    if (!testsupport::await(m.sendCommand(QStringLiteral("CHECK")))) return state.SkipWithError("send failed");
    if (!waitUntil([&] { return rig.reply.endsWith("\r\n"); }, 5000)) return state.SkipWithError("no reply");
    const double elapsed = clock.nsecsElapsed() / 1e6;
    ms.push_back(elapsed);
    state.SetIterationTime(elapsed / 1000);
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  const double p99 = ms[std::min(ms.size() - 1, static_cast<size_t>(ms.size() * 0.99))];
  state.counters["median_ms"] = median;
  state.counters["p99_ms"] = p99;
  state.counters["median_beyond_gather_ms"] = median - 50;
  state.counters["p99_beyond_gather_ms"] = p99 - 50;
}

}  // namespace

BENCHMARK(Stream1MB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(Paced115200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RoundTrip)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The tool's services as the tool makes them (their steps unreported: the output is the figures).
  ServiceOwner services({}, false);
  // The tool writes its diagnostic lines to the application log; so does the benchmark.
  auto log = std::make_shared<QFile>(QDir::tempPath() + QStringLiteral("/link-bench.log"));
  log->open(QIODevice::WriteOnly | QIODevice::Truncate);
  setDiagnosticSink([log](const QString& line) { log->write(line.toUtf8() + '\n'); });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
