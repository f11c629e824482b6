// Device link over a pseudo-terminal with the device simulator on the other side:
//  - Stream1MB: 1 MiB at full speed through SerialPortProvider and CommunicationManager to one listener
//    (every byte checked, in order); throughput and this process's CPU time per MiB.
//  - Paced115200: 11.5 KB/s for 3 s, five rounds; this process's CPU share of one core, and its CPU per MiB
//    against a bare reader of the same kind of stream (poll() and read() on the pseudo-terminal, no Qt) measured
//    alternately in the same run, each the median of the rounds.
//    `cat` of the same stream (its own CPU, from the scheduler's count) is measured alongside as a third reader.
//  - RoundTrip: sendCommand("CHECK") until the reply reaches a listener, the simulator answering at once;
//    median, 95th and 99th percentile, in total and beyond the 50 ms serial gather window.
//  - Idle: this process's CPU per second over 4 s with the port open and the link set up, nothing sent, against
//    4 s with no port open, alternately (median of 7 each); ports listed as the tool lists them (the system's and
//    KORVANE_EXTRA_SERIAL_PORTS), so the watchdog does what it does in the tool.
// KORVANE_BENCH_SMOKE=1: one short round of each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "bench_core_share.h"
#include "bench_size.h"
#include "core/app/diagnostics.h"
#include "core/link/communication_manager.h"
#include "core/link/serial_port_enumerator.h"
#include "core/link/serial_port_provider.h"
#include "core/startup/service_owner.h"
#include "one_port_enumerator.h"
#include "support/await_task.h"
#include "support/numbered_stream.h"

namespace {

// Times this process went to sleep waiting (poll, read): its wake-ups.
long sleeps() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

// The device simulator on a pseudo-terminal, driven through its control lines.
class Simulator {
 public:
  Simulator()
      : link(QDir::tempPath() + QStringLiteral("/ttyKORVANE-bench-%1").arg(QCoreApplication::applicationPid())) {
    m_sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/device-simulator"),
                {QStringLiteral("--model"), QStringLiteral(KORVANE_SOURCE_DIR "/tests/fixtures/device/tx418n.json"),
                 QStringLiteral("--link"), link});
    ready = waitFor("ready");
  }
  ~Simulator() {
    m_sim.write("quit\n");
    m_sim.waitForFinished(3000);
  }

  bool waitFor(const QByteArray& line, int timeoutMs = 30000) {
    return bench_share::waitUntil(
        [&] {
          if (m_sim.canReadLine()) m_out += m_sim.readAll();
          const qsizetype at = m_out.indexOf(line);
          if (at < 0) return false;
          m_out.remove(0, at + line.size());
          return true;
        },
        timeoutMs);
  }
  // Written at once, so that a reader outside the event loop sees the command take effect.
  void control(const QByteArray& line) {
    m_sim.write(line + '\n');
    m_sim.waitForBytesWritten(3000);
  }

  const QString link;
  bool ready = false;

 private:
  QProcess m_sim;
  QByteArray m_out;
};

// The simulator, a provider with the port open, and the link set up with one listener.
class Rig {
 public:
  // systemPorts: the ports as the tool lists them, the simulator's link through KORVANE_EXTRA_SERIAL_PORTS.
  explicit Rig(bool systemPorts = false) {
    const QString& link = m_sim.link;
    m_ok = m_sim.ready;
    std::shared_ptr<SerialPortEnumerator> ports;
    if (systemPorts) {
      qputenv("KORVANE_EXTRA_SERIAL_PORTS", QFile::encodeName(link));
      ports = std::make_shared<SystemSerialPortEnumerator>();
    } else {
      ports = std::make_shared<OnePortEnumerator>(link);
    }
    m_provider = std::make_unique<SerialPortProvider>(SerialPortNotificationSimulator::instance(), ports);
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
  }
  bool ok() const { return m_ok; }

  bool waitFor(const QByteArray& line, int timeoutMs = 30000) { return m_sim.waitFor(line, timeoutMs); }
  void control(const QByteArray& line) { m_sim.control(line); }
  const QString& link() const { return m_sim.link; }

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

  Simulator m_sim;
  bool m_ok = false;
  std::unique_ptr<SerialPortProvider> m_provider;
};

constexpr double kMiB = 1 << 20;
constexpr qint64 kPacedRate = 11520;
const qint64 kPacedBytes = bench_size::pick(kPacedRate * 3, kPacedRate / 10);

// This process's CPU seconds for one paced stream read by the link (every byte checked), or a negative value
// when the stream did not arrive whole and in order.
double pacedLinkCpu(Rig& rig, double* wallSeconds, long* wakeUps) {
  rig.streaming = true;
  rig.streamed = 0;
  rig.inOrder = true;
  const long sleptBefore = sleeps();
  const double cpuBefore = bench_share::processCpuMs() / 1e3;
  QElapsedTimer clock;
  clock.start();
  rig.control("stream " + QByteArray::number(kPacedBytes) + ' ' + QByteArray::number(kPacedRate));
  if (!bench_share::waitUntil([&] { return rig.streamed >= kPacedBytes; }, 30000)) return -1;
  const double cpu = bench_share::processCpuMs() / 1e3 - cpuBefore;
  *wakeUps += sleeps() - sleptBefore;
  *wallSeconds = clock.nsecsElapsed() / 1e9;
  rig.waitFor("ok stream");
  return rig.inOrder && rig.streamed == kPacedBytes ? cpu : -1;
}

// The same paced stream read by a bare reader: the port opened raw at 115200, poll() and read() until every
// byte has come, each byte checked as the link's listener checks it.
double pacedBareCpu(long* wakeUps) {
  Simulator sim;
  if (!sim.ready) return -1;
  const int fd = ::open(QFile::encodeName(sim.link).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  cfsetspeed(&tio, B115200);
  tcsetattr(fd, TCSANOW, &tio);
  tcflush(fd, TCIOFLUSH);
  bool inOrder = true;
  const long sleptBefore = sleeps();
  const double cpuBefore = bench_share::processCpuMs() / 1e3;
  sim.control("stream " + QByteArray::number(kPacedBytes) + ' ' + QByteArray::number(kPacedRate));
  const qint64 streamed = testsupport::readNumberedStream(fd, kPacedBytes, &inOrder);
  const double cpu = bench_share::processCpuMs() / 1e3 - cpuBefore;
  *wakeUps += sleeps() - sleptBefore;
  ::close(fd);
  sim.waitFor("ok stream");
  return inOrder && streamed == kPacedBytes ? cpu : -1;
}

// Seconds a process has run, from the scheduler's count; negative when it cannot be read.
double runSeconds(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/schedstat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  return stat.readAll().split(' ').value(0).toDouble() / 1e9;
}

// The same paced stream read by `cat` (the port set raw at 115200 by stty first) into a pipe that this process
// counts and checks: cat's own CPU seconds for the stream, or a negative value when it did not arrive whole and
// in order.
double pacedCatCpu() {
  Simulator sim;
  if (!sim.ready) return -1;
  if (QProcess::execute(QStringLiteral("stty"), {QStringLiteral("-F"), sim.link, QStringLiteral("raw"),
                                                 QStringLiteral("-echo"), QStringLiteral("115200")}) != 0) {
    return -1;
  }
  QProcess cat;
  cat.start(QStringLiteral("cat"), {sim.link});
  if (!cat.waitForStarted(10000)) return -1;
  // Its start-up is not part of the stream: counted from once it waits on the port.
  bench_share::turnEventLoop(300);
  const double before = runSeconds(cat.processId());
  qint64 streamed = 0;
  bool inOrder = true;
  QObject::connect(&cat, &QProcess::readyReadStandardOutput, [&] {
    for (const char c : cat.readAllStandardOutput()) {
      if (static_cast<unsigned char>(c) != static_cast<unsigned char>(streamed % 251)) inOrder = false;
      ++streamed;
    }
  });
  sim.control("stream " + QByteArray::number(kPacedBytes) + ' ' + QByteArray::number(kPacedRate));
  const bool whole = bench_share::waitUntil([&] { return streamed >= kPacedBytes; }, 30000);
  const double after = runSeconds(cat.processId());
  cat.kill();
  cat.waitForFinished(3000);
  sim.waitFor("ok stream");
  return whole && inOrder && streamed == kPacedBytes && before >= 0 && after >= 0 ? after - before : -1;
}

void Stream1MB(benchmark::State& state) {
  Rig rig;
  if (!rig.ok()) return state.SkipWithError("the simulator link did not come up");
  const qint64 kBytes = bench_size::pick(1 << 20, 16 << 10);
  double cpu = 0;
  for (auto _ : state) {
    rig.streaming = true;
    rig.streamed = 0;
    const double cpuBefore = bench_share::processCpuMs() / 1e3;
    QElapsedTimer clock;
    clock.start();
    rig.control("stream " + QByteArray::number(kBytes));
    if (!bench_share::waitUntil([&] { return rig.streamed >= kBytes; }, 60000))
      return state.SkipWithError("bytes lost");
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    cpu += bench_share::processCpuMs() / 1e3 - cpuBefore;
    rig.waitFor("ok stream");
  }
  if (!rig.inOrder) state.SkipWithError("bytes out of order");
  state.SetBytesProcessed(state.iterations() * kBytes);
  state.counters["tool_cpu_ms_per_MiB"] = cpu * 1000 / static_cast<double>(state.iterations());
  state.counters["all_bytes_in_order"] = rig.inOrder ? 1 : 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Each round streams to the link, then to the bare reader and to cat; each figure is the median of its rounds, so
// one round that another program's burst slowed does not move it.
void Paced115200(benchmark::State& state) {
  std::unique_ptr<Rig> rig = std::make_unique<Rig>();
  if (!rig->ok()) return state.SkipWithError("the simulator link did not come up");
  const double roundMiB = static_cast<double>(kPacedBytes) / kMiB;
  std::vector<double> linkPerMiB, barePerMiB, catPerMiB, coreShare;
  double wall = 0;
  long linkWakeUps = 0;
  long bareWakeUps = 0;
  for (auto _ : state) {
    double seconds = 0;
    const double cpu = pacedLinkCpu(*rig, &seconds, &linkWakeUps);
    if (cpu < 0) return state.SkipWithError("bytes lost or out of order");
    state.SetIterationTime(seconds);
    linkPerMiB.push_back(cpu * 1000 / roundMiB);
    coreShare.push_back(100.0 * cpu / seconds);
    wall += seconds;
    // The bare reader needs the port to itself, so the link is set up again after it.
    rig.reset();
    const double bare = pacedBareCpu(&bareWakeUps);
    if (bare < 0) return state.SkipWithError("the bare reader lost bytes");
    barePerMiB.push_back(bare * 1000 / roundMiB);
    const double cat = pacedCatCpu();
    if (cat < 0) return state.SkipWithError("cat lost bytes");
    catPerMiB.push_back(cat * 1000 / roundMiB);
    rig = std::make_unique<Rig>();
    if (!rig->ok()) return state.SkipWithError("the simulator link did not come back");
  }
  const double link = median(linkPerMiB);
  const double bare = median(barePerMiB);
  const double cat = median(catPerMiB);
  state.counters["tool_cpu_percent_of_one_core"] = median(coreShare);
  state.counters["link_cpu_ms_per_MiB"] = link;
  state.counters["bare_reader_cpu_ms_per_MiB"] = bare;
  state.counters["link_over_bare"] = link / bare;
  state.counters["cat_cpu_ms_per_MiB"] = cat;
  state.counters["link_over_cat"] = link / cat;
  state.counters["link_wake_ups_per_s"] = linkWakeUps / wall;
  state.counters["bare_reader_wake_ups_per_s"] = bareWakeUps / wall;
  std::printf(
      "Paced115200 (median of %zu rounds, CPU per MiB): link %.0f ms; baselines of the same rounds: bare reader %.0f "
      "ms, cat %.0f ms; link / bare %.2fx, link / cat %.2fx / goal 1.2x\n",
      linkPerMiB.size(), link, bare, cat, link / bare, link / cat);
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
    if (!bench_share::waitUntil([&] { return rig.reply.endsWith("\r\n"); }, 5000))
      return state.SkipWithError("no reply");
    const double elapsed = clock.nsecsElapsed() / 1e6;
    ms.push_back(elapsed);
    state.SetIterationTime(elapsed / 1000);
  }
  std::sort(ms.begin(), ms.end());
  const double middle = ms[ms.size() / 2];
  const double p95 = ms[std::min(ms.size() - 1, static_cast<size_t>(ms.size() * 0.95))];
  const double p99 = ms[std::min(ms.size() - 1, static_cast<size_t>(ms.size() * 0.99))];
  state.counters["median_ms"] = middle;
  state.counters["p95_ms"] = p95;
  state.counters["p99_ms"] = p99;
  state.counters["median_beyond_gather_ms"] = middle - 50;
  state.counters["p95_beyond_gather_ms"] = p95 - 50;
  state.counters["p99_beyond_gather_ms"] = p99 - 50;
  std::printf("RoundTrip: beyond the 50 ms gather: median %.2f ms, p95 %.2f ms / goal 2 ms, p99 %.2f ms (%zu trips)\n",
              middle - 50, p95 - 50, p99 - 50, ms.size());
}

const int kIdleMs = bench_size::pick(5000, 100);
// What the set-up left queued is not idling.
const int kSettleMs = bench_size::pick(1000, 50);

// This process's CPU milliseconds per second while its event loop idles for kIdleMs, from kSettleMs after the
// set-up; its wake-ups (sleeps ended) added to *wakeUps.
double idleCpuMsPerSecond(long* wakeUps) {
  bench_share::turnEventLoop(kSettleMs);
  const double before = bench_share::processCpuMs();
  const long sleptBefore = sleeps();
  bench_share::turnEventLoop(kIdleMs);
  *wakeUps += sleeps() - sleptBefore;
  return (bench_share::processCpuMs() - before) * 1e3 / kIdleMs;
}

void Idle(benchmark::State& state) {
  std::vector<double> open;
  std::vector<double> closed;
  long openWakeUps = 0;
  long closedWakeUps = 0;
  for (auto _ : state) {
    {
      Rig rig(true);
      if (!rig.ok()) return state.SkipWithError("the simulator link did not come up");
      open.push_back(idleCpuMsPerSecond(&openWakeUps));
    }
    {
      // The same simulator listed, no port open.
      Simulator sim;
      if (!sim.ready) return state.SkipWithError("the simulator did not start");
      closed.push_back(idleCpuMsPerSecond(&closedWakeUps));
    }
    state.SetIterationTime(2.0 * (kIdleMs + kSettleMs) / 1000);
  }
  qunsetenv("KORVANE_EXTRA_SERIAL_PORTS");
  const double withPort = median(open);
  const double withoutPort = median(closed);
  state.counters["port_open_cpu_ms_per_s"] = withPort;
  state.counters["no_port_cpu_ms_per_s"] = withoutPort;
  state.counters["open_over_closed"] = withPort / withoutPort;
  // Sleeps ended while idling, the measurement's own end among them.
  const double seconds = open.size() * kIdleMs / 1000.0;
  std::printf(
      "Idle: port open %.3f ms CPU per s, no port open %.3f ms per s (median of %zu each); open / closed %.2fx / goal "
      "1.2x; wake-ups per s: port open %.2f, no port open %.2f\n",
      withPort, withoutPort, open.size(), withPort / withoutPort, openWakeUps / seconds, closedWakeUps / seconds);
}

}  // namespace

BENCHMARK(Stream1MB)->UseManualTime()->Iterations(bench_size::runs(5))->Unit(benchmark::kMillisecond);
BENCHMARK(Paced115200)->UseManualTime()->Iterations(bench_size::runs(5))->Unit(benchmark::kMillisecond);
BENCHMARK(RoundTrip)->UseManualTime()->Iterations(bench_size::pick(200, 3))->Unit(benchmark::kMillisecond);
BENCHMARK(Idle)->UseManualTime()->Iterations(bench_size::runs(7))->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The tool's services as the tool makes them (their steps unreported: the output is the figures).
  ServiceOwner services({}, false);
  // The tool writes its diagnostic lines to the application log; so does the benchmark.
  auto log = std::make_shared<QFile>(QDir::tempPath() + QStringLiteral("/link-bench.log"));
  log->open(QIODevice::WriteOnly | QIODevice::Truncate);
  setDiagnosticSink([log](const QString& line) { log->write(line.toUtf8() + '\n'); });
  bench_size::BenchmarkArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
