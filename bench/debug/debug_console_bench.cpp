// The debug console's figures (offscreen; run build/bin/debug-console-bench, or name the parts to run: lines,
// stream, paced, timer, history):
// - 1,000,000 received lines handed to the debug page's data listener by the device link (connection type none:
//   one line per chunk, the event loop run every 100 chunks), the page shown at 1000 x 700: the total time until the
//   page has drawn again, the process's private memory afterwards (Private_Clean + Private_Dirty of
//   /proc/self/smaps_rollup, every line kept), and scrolling the log from top to bottom in 200 steps, each step
//   repainted at once (largest and median step); the diagnostic lines go to the application log, as in the tool;
// - the device simulator streams 1 MB over serial while the page is open: whether every byte shows in order, the
//   time, the process's CPU time beside a bare poll()/read() reader of the same stream, and the largest lateness of
//   a 10 ms timer on the UI thread;
// - the device simulator streams 24 KB paced as at 115200 baud (11,520 bytes a second), seven times to the open
//   page and seven times, alternately, to a bare reader of the port in this same process: the median CPU of each
//   and their ratio against the goal of 1.5x, with auto-scroll on and then off;
// - 10,000 saved logs in 1,000 date folders: the history listing; a 10 MB log read, parsed and shown in the history
//   dialog.
// - timer send at 1 ms for 10 s with the page open on the simulator: every send counted, logged and received by the
//   device in order, and the largest lateness of the UI thread;
// Goals: 3 s, 150 MB, 16 ms per step; no byte lost, lateness under 50 ms; paced stream 1.5x a bare reader; listing
// 300 ms, 10 MB log 1 s; timer send: nothing missing, lateness under 50 ms.
// The console's CPU leaves out the bench's own scan of the log for the bytes shown (it is timed and taken off).
// KORVANE_BENCH_SMOKE=1: every part at a tiny size, once.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPaintEvent>
#include <QProcess>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "bench_clock.h"
#include "bench_core_share.h"
#include "bench_size.h"
#include "core/api/api_config.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/common_flag_provider.h"
#include "core/app/diagnostics.h"
#include "core/app/logger.h"
#include "core/app/preferences.h"
#include "core/app/windows_tools.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/debug/log_history_service.h"
#include "core/debug/log_line.h"
#include "core/debug/timer_send_controller.h"
#include "core/link/communication_manager.h"
#include "core/link/serial_port_provider.h"
#include "core/startup/service_owner.h"
#include "one_port_enumerator.h"
#include "support/await_task.h"
#include "support/numbered_stream.h"
#include "ui/debug/debug_log_view.h"
#include "ui/debug/debug_page.h"
#include "ui/debug/history_log_page.h"
#include "ui/shell/window_startup.h"

namespace {
// The window's services as main() hands them on (the bench's own root).
AppServices g_services;

double privateMb() {
  QFile file(QStringLiteral("/proc/self/smaps_rollup"));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  double kb = 0;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:")) {
      kb += line.simplified().split(' ').value(1).toDouble();
    }
  }
  return kb / 1024.0;
}

// The bytes of the "[RECV] Length: N" lines logged since `from`, counted once each: the count goes on from where it
// stopped, so that waiting for a stream costs no more than the stream. The scan is the bench's, not the console's:
// its CPU seconds are kept to be taken off the console's.
struct ShownBytes {
  const DebugPageState& state;
  qsizetype from;
  qint64 bytes = 0;
  double scanCpu = 0;
  qint64 update() {
    const double start = bench_share::processCpuMs() / 1e3;
    for (; from < state.log().size(); ++from) {
      const QString text = state.log().text(from);
      if (text.startsWith(QLatin1String("[RECV] Length: "))) bytes += text.section(QLatin1Char(' '), 2, 2).toLongLong();
    }
    scanCpu += bench_share::processCpuMs() / 1e3 - start;
    return bytes;
  }
};

void receivedLines(DebugPage& page) {
  CommunicationManager& link = CommunicationManager::instance();
  const double before = privateMb();
  QElapsedTimer timer;
  timer.start();
  const QByteArray chunk = "IMEI:861234567890123\r\n";
  // Chunks come from the event loop: it runs (the link's queued notifications, the view's layout) every 100.
  const int lines = bench_size::pick(1000000, 1000);
  for (int i = 0; i < lines; ++i) {
    link.notifyDataReceived(chunk);
    if (i % 100 == 99) QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
  page.repaint();
  const double seconds = timer.nsecsElapsed() / 1e9;
  const double after = privateMb();
  std::fprintf(stderr, "%d received lines: %.2f s (goal 3 s); private memory %.1f MB (%.1f MB before; goal 150 MB)\n",
               lines, seconds, after, before);

  DebugLogView* log = page.logView();
  QScrollBar* bar = log->verticalScrollBar();
  QList<double> steps;
  for (int i = 0; i <= 200; ++i) {
    bar->setValue(static_cast<int>(qint64(bar->maximum()) * i / 200));
    QElapsedTimer step;
    step.start();
    log->viewport()->repaint();
    steps << step.nsecsElapsed() / 1e6;
  }
  std::sort(steps.begin(), steps.end());
  std::fprintf(stderr, "scrolling top to bottom in 200 steps: largest step %.2f ms, median %.2f ms (goal 16 ms)\n",
               steps.last(), steps.at(steps.size() / 2));
  page.state().clear();
}

// The device simulator on a pseudo-terminal with the link connected to it over serial.
struct SimulatorLink {
  QString path =
      QDir::tempPath() + QStringLiteral("/ttyKORVANE-debug-bench-%1").arg(QCoreApplication::applicationPid());
  QProcess sim;
  std::unique_ptr<SerialPortProvider> provider;

  // The simulator alone, for a bare reader of its port.
  bool startSimulator(const char* what, const QStringList& extra = {}) {
    sim.start(
        QCoreApplication::applicationDirPath() + QStringLiteral("/device-simulator"),
        QStringList{QStringLiteral("--model"), QStringLiteral(KORVANE_SOURCE_DIR "/tests/fixtures/device/tx418n.json"),
                    QStringLiteral("--link"), path} +
            extra);
    QByteArray out;
    if (!bench_share::waitUntil(
            [&] {
              out += sim.readAll();
              return out.contains("ready");
            },
            10000)) {
      std::fprintf(stderr, "%s: the simulator did not start\n", what);
      return false;
    }
    return true;
  }
  bool start(const char* what, const QStringList& extra = {}) {
    if (!startSimulator(what, extra)) return false;
    provider = std::make_unique<SerialPortProvider>(SerialPortNotificationSimulator::instance(),
                                                    std::make_shared<OnePortEnumerator>(path));
    testsupport::await(provider->refreshAvailablePorts());
    CommunicationManager& link = CommunicationManager::instance();
    link.setSerialPortProvider(provider.get());
    if (testsupport::await(provider->connectPort(path, 115200)) != 0 ||
        !testsupport::await(link.setupSerialPortConnection(path, 115200))) {
      std::fprintf(stderr, "%s: the link did not come up\n", what);
      return false;
    }
    return true;
  }
  void stop() {
    if (provider) {
      CommunicationManager& link = CommunicationManager::instance();
      testsupport::await(link.disconnect());
      link.setSerialPortProvider(nullptr);
    }
    sim.write("quit\n");
    sim.waitForFinished(3000);
  }
};

// A bare reader of a stream of `total` bytes at `perSecond` (0: as fast as it comes) from a simulator of its own:
// the port opened raw at 115200, poll() and read() until every byte has come, each byte checked as the bench
// checks the console's. Its CPU seconds, or -1 when a byte was lost.
double bareReaderCpu(qint64 total, qint64 perSecond) {
  SimulatorLink sim;
  if (!sim.startSimulator("bare reader")) return -1;
  const int fd = ::open(QFile::encodeName(sim.path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  cfsetspeed(&tio, B115200);
  tcsetattr(fd, TCSANOW, &tio);
  tcflush(fd, TCIOFLUSH);
  bool inOrder = true;
  const double before = bench_share::processCpuMs() / 1e3;
  sim.sim.write("stream " + QByteArray::number(total) + ' ' + QByteArray::number(perSecond) + '\n');
  sim.sim.waitForBytesWritten(5000);  // the reader below never returns to the event loop
  const qint64 streamed = testsupport::readNumberedStream(fd, total, &inOrder);
  const double cpu = bench_share::processCpuMs() / 1e3 - before;
  ::close(fd);
  sim.stop();
  if (!inOrder || streamed != total) {
    std::fprintf(stderr, "bare reader: %lld of %lld bytes, %s\n", static_cast<long long>(streamed),
                 static_cast<long long>(total), inOrder ? "in order" : "out of order");
  }
  return inOrder && streamed == total ? cpu : -1;
}

// The paint events of a widget and the share of its area they painted.
struct PaintTally : QObject {
  QWidget* widget;
  int paints = 0;
  double painted = 0;  // in whole widget areas
  explicit PaintTally(QWidget* w) : widget(w) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      qint64 area = 0;
      for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) area += qint64(r.width()) * r.height();
      painted += static_cast<double>(area) / (qint64(widget->width()) * widget->height());
    }
    return false;
  }
};

// The console's CPU while `total` bytes at `perSecond` come to the open page, until all of them show; -1 when a
// byte was lost.
double consoleCpu(DebugPage& page, qint64 total, qint64 perSecond) {
  SimulatorLink simLink;
  if (!simLink.start("paced stream")) return -1;
  page.state().clear();
  ShownBytes shown{page.state(), page.state().log().size()};
  QByteArray said;
  QObject::connect(&simLink.sim, &QProcess::readyReadStandardOutput, [&] { said += simLink.sim.readAll(); });
  const double before = bench_share::processCpuMs() / 1e3;
  simLink.sim.write("stream " + QByteArray::number(total) + ' ' + QByteArray::number(perSecond) + '\n');
  // Counted once the simulator has sent the whole stream, then after each event until the link has handed on the
  // rest (its count goes on from where it stopped).
  bench_share::waitUntil([&] { return said.contains("ok stream"); }, 60000);
  const bool whole = bench_share::waitUntil([&] { return shown.update() >= total; }, 10000);
  const double cpu = bench_share::processCpuMs() / 1e3 - before - shown.scanCpu;
  simLink.stop();
  return whole && shown.bytes == total ? cpu : -1;
}

// 115200 baud: 11,520 bytes a second (8N1), sent by the simulator in a chunk every 10 ms; with auto-scroll on (the
// view follows the newest line) or off (the view stays on the first lines, the new ones arrive below it).
void pacedStream(DebugPage& page, bool follow) {
  page.state().setAutoScroll(follow);
  const auto restore = qScopeGuard([&page] { page.state().setAutoScroll(true); });
  constexpr qint64 kRate = 11520;
  const qint64 kBytes = bench_size::pick<qint64>(24 * 1024, kRate / 10);
  const int kRuns = bench_size::runs(7);
  QList<double> console;
  QList<double> bare;
  PaintTally tally(page.logView()->viewport());
  QElapsedTimer streaming;
  qint64 streamingMs = 0;
  for (int run = 0; run < kRuns; ++run) {
    streaming.start();
    const double tool = consoleCpu(page, kBytes, kRate);
    streamingMs += streaming.elapsed();
    const double reader = bareReaderCpu(kBytes, kRate);
    if (tool < 0 || reader < 0) {
      std::fprintf(stderr, "paced stream: %s lost bytes\n", tool < 0 ? "the console" : "the bare reader");
      return;
    }
    console << tool;
    bare << reader;
  }
  const double ratio = bench_clock::median(console) / bench_clock::median(bare);
  std::fprintf(stderr,
               "%lld bytes paced at 115200 baud, auto-scroll %s (median of %d): console CPU %.1f ms, bare reader %.1f "
               "ms; console / bare %.2fx / goal 1.5x\n",
               static_cast<long long>(kBytes), follow ? "on" : "off", kRuns, bench_clock::median(console) * 1000,
               bench_clock::median(bare) * 1000, ratio);
  std::fprintf(stderr, "  the log's repaints meanwhile: %.1f a second, each of %.0f %% of its area on average\n",
               tally.paints * 1000.0 / static_cast<double>(streamingMs),
               tally.paints > 0 ? 100 * tally.painted / tally.paints : 0.0);
}

// The largest lateness of a 10 ms timer on the UI thread while it runs.
struct Lateness {
  qint64 worst = 0;
  QElapsedTimer clock;
  qint64 expected = 10;
  QTimer tick;
  Lateness() {
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [this] {
      const qint64 now = clock.elapsed();
      worst = std::max(worst, now - expected);
      expected = now + 10;
    });
    clock.start();
    tick.start(10);
  }
};

void serialStream(DebugPage& page) {
  SimulatorLink simLink;
  if (!simLink.start("serial stream")) return;
  QProcess& sim = simLink.sim;
  page.state().clear();
  const qsizetype first = page.state().log().size();

  Lateness late;
  const qint64 total = bench_size::pick(1024 * 1024, 4 * 1024);
  const double cpuBefore = bench_share::processCpuMs() / 1e3;
  QElapsedTimer timer;
  timer.start();
  sim.write("stream " + QByteArray::number(total) + " 0\n");
  ShownBytes shown{page.state(), first};
  const bool done = bench_share::waitUntil([&] { return shown.update() >= total; }, 120000);
  const double seconds = timer.nsecsElapsed() / 1e9;
  const double cpu = bench_share::processCpuMs() / 1e3 - cpuBefore - shown.scanCpu;
  late.tick.stop();
  bool inOrder = done;
  qint64 index = 0;
  for (qsizetype i = first; inOrder && i < page.state().log().size(); ++i) {
    const QString text = page.state().log().text(i);
    if (!text.startsWith(QLatin1String("[RECV] Length: "))) continue;
    const QString data = text.mid(text.indexOf(QLatin1String(" Data: ")) + 7);
    for (QChar c : data) {
      if (c.unicode() != index % 251) {
        inOrder = false;
        break;
      }
      ++index;
    }
  }
  simLink.stop();
  const double bare = bareReaderCpu(total, 0);
  std::fprintf(stderr,
               "%lld bytes streamed over serial: %s, %lld bytes shown in %.2f s, CPU %.2f s (a bare reader %.3f s: "
               "%.0fx); UI thread at most %lld ms late (goal 50)\n",
               static_cast<long long>(total),
               inOrder && index == total ? "every byte in order" : "BYTES MISSING OR OUT OF ORDER",
               static_cast<long long>(index), seconds, cpu, bare, bare > 0 ? cpu / bare : 0.0,
               static_cast<long long>(late.worst));
}

// Timer send at 1 ms for 10 s with the page open: every send logged and written to the device, in order.
void timerSend(DebugPage& page, CurrentDeviceProvider& devices) {
  const QString record = QDir::current().filePath(QStringLiteral("timer-send.bin"));
  SimulatorLink simLink;
  if (!simLink.start("timer send", {QStringLiteral("--record"), record})) return;
  auto device = std::make_shared<DeviceItem>();
  device->name = QStringLiteral("TX418N");
  device->modelCode = QStringLiteral("TX418N");
  device->commandPrefix = QStringLiteral("*ST,");
  device->commandSuffix = QStringLiteral("#");
  devices.setCurrentDevice(device);
  page.state().clear();
  TimerSendController& timer = page.state().timerSend();
  timer.setCommand(QStringLiteral("T"));
  timer.setIntervalMs(1);
  Lateness late;
  QElapsedTimer run;
  run.start();
  timer.start();
  const int runMs = bench_size::pick(10000, 200);
  bench_share::waitUntil([&] { return run.elapsed() >= runMs; }, runMs + 10000);
  timer.stop();
  late.tick.stop();
  const double seconds = run.nsecsElapsed() / 1e9;
  const int counted = timer.sentCount();
  qsizetype logged = 0;
  for (qsizetype i = 0; i < page.state().log().size(); ++i) {
    if (page.state().log().text(i) == QLatin1String("[SEND] T")) ++logged;
  }
  const QByteArray one = "*ST,T#\r\n";
  QByteArray received;
  bench_share::waitUntil(
      [&] {
        QFile file(record);
        received = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return received.size() >= logged * one.size();
      },
      10000);
  const bool whole = received == one.repeated(logged);
  std::fprintf(stderr,
               "timer send at 1 ms for %.1f s: %d sends counted, %lld logged, %lld at the device (%s); UI thread at "
               "most %lld ms late (goal 50)\n",
               seconds, counted, static_cast<long long>(logged), static_cast<long long>(received.size() / one.size()),
               whole && counted == logged ? "every send, in order" : "SENDS MISSING OR OUT OF ORDER",
               static_cast<long long>(late.worst));
  devices.setCurrentDevice(nullptr);
  simLink.stop();
}

void history(QWidget* window) {
  QDir().mkpath(QStringLiteral("DeviceLogs"));
  const int days = bench_size::pick(1000, 5);
  for (int day = 0; day < days; ++day) {
    const QString folder = QStringLiteral("DeviceLogs/day-%1").arg(day, 4, 10, QLatin1Char('0'));
    QDir().mkpath(folder);
    for (int n = 0; n < 10; ++n) {
      QFile file(folder +
                 QStringLiteral("/861234567890123_2026121410%1.js").arg(day * 10 + n, 4, 10, QLatin1Char('0')));
      if (file.open(QIODevice::WriteOnly)) file.write("[10:00:00.000]   [SEND] VERSION");
    }
  }
  QList<double> runs;
  qsizetype listed = 0;
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer timer;
    timer.start();
    listed = LogHistoryService::getAllLogFiles().size();
    runs << timer.nsecsElapsed() / 1e6;
  }
  std::fprintf(stderr, "history listing of %lld logs in %d date folders: %.1f ms (fastest of 5; goal 300 ms)\n",
               static_cast<long long>(listed), days, *std::min_element(runs.begin(), runs.end()));

  QDir(QStringLiteral("DeviceLogs")).removeRecursively();
  QByteArray big;
  int line = 0;
  const qsizetype bigSize = bench_size::pick(10 * 1024 * 1024, 64 * 1024);
  while (big.size() < bigSize) {
    big += (line % 3 == 0 ? QByteArrayLiteral("[10:00:00.000]   [SEND] VERSION\n")
                          : QByteArray("[10:00:00.001]   [RECV] Length: 40 Data: IMEI:861234567890123;VERSION:X#\n"));
    ++line;
  }
  QDir().mkpath(QStringLiteral("DeviceLogs/2026-12-14"));
  QFile file(QStringLiteral("DeviceLogs/2026-12-14/861234567890123_20261214100000.js"));
  if (file.open(QIODevice::WriteOnly)) file.write(big);
  file.close();
  {
    QElapsedTimer parse;
    parse.start();
    const QList<LogLine> lines = LogLine::parse(LogHistoryService::readLogFile(file.fileName()));
    std::fprintf(stderr, "  of which reading and parsing its %lld lines: %.0f ms\n",
                 static_cast<long long>(lines.size()), parse.nsecsElapsed() / 1e6);
  }
  HistoryLogPage dialog(g_services.root, g_services.ui, WindowsTools::platform(), window);
  dialog.show();
  QElapsedTimer timer;
  timer.start();
  testsupport::await(dialog.state()._loadLogFiles());
  dialog.repaint();
  std::fprintf(stderr, "a log of %lld bytes (%d lines) shown in the history dialog: %.0f ms (goal 1000 ms at 10 MB)\n",
               static_cast<long long>(big.size()), line, timer.nsecsElapsed() / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  QApplication app(argc, argv);
  ServiceOwner services(WindowStartup::services(), false);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  Preferences::instance().setFilePath(dir.filePath(QStringLiteral("preferences.json")));
  ApiConfig::instance().setOfflineMode(true);
  const bool withLog = qEnvironmentVariableIsEmpty("KORVANE_BENCH_NO_LOG");
  if (withLog) {
    Logger::instance().attachToDiagnostics();
  } else {
    setDiagnosticSink([](const QString&) {});
  }
  std::fprintf(stderr, "diagnostic lines: %s\n", withLog ? "to the application log" : "dropped");

  AppRoot root;
  LanguageProvider language{services.services()};
  CurrentDeviceProvider device{ConfigManager::instance()};
  CommonFlagProvider flags;
  root.registerInstance<LanguageProvider>(&language);
  root.registerInstance<CurrentDeviceProvider>(&device);
  root.registerInstance<CommonFlagProvider>(&flags);
  services.services().root = &root;
  g_services = services.services();
  g_services.root = &root;

  // The parts named on the command line ("lines", "stream", "paced", "timer", "history"), or all of them.
  const QStringList named = QCoreApplication::arguments().mid(1);
  const auto wanted = [&named](const char* part) { return named.isEmpty() || named.contains(QLatin1String(part)); };
  const auto onOpenPage = [](const std::function<void(DebugPage&)>& measure) {
    DebugPage page(g_services);
    page.resize(1000, 700);
    page.show();
    QCoreApplication::processEvents();
    measure(page);
  };
  if (wanted("lines")) {
    onOpenPage([](DebugPage& page) {
      if (qEnvironmentVariableIsSet("KORVANE_BENCH_DETACHED_VIEW")) page.logView()->setModel(nullptr);
      receivedLines(page);
    });
  }
  if (wanted("stream")) onOpenPage(serialStream);
  if (wanted("paced")) {
    onOpenPage([](DebugPage& page) { pacedStream(page, true); });
    onOpenPage([](DebugPage& page) { pacedStream(page, false); });
  }
  if (wanted("timer")) onOpenPage([&device](DebugPage& page) { timerSend(page, device); });
  if (wanted("history")) {
    QWidget window;
    window.resize(1200, 800);
    window.show();
    history(&window);
  }
  services.services().root = nullptr;
  return 0;
}
