// The simulator is unplugged while the command runner sends 200 commands over the serial link (no pause between
// commands, so the cable goes at a different command each time). Each run must end within its time limit with
// either a completed run or the reconnect dialog asked for, and a run reported successful must have every row
// sent and answered. Between runs the cable is plugged back and the link set up again. At the end the tool's
// CPU time is measured over a few seconds with the cable out and the retry cycle waiting.
// KORVANE_BENCH_SMOKE=1: two runs and a short idle spell; the CPU goal then does not decide the exit status.
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <optional>

#include "bench_size.h"
#include "core/app/diagnostics.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/link/communication_manager.h"
#include "core/link/serial_port_provider.h"
#include "core/runner/command_execution_controller.h"
#include "core/startup/service_owner.h"
#include "support/await_task.h"
#include "support/recording_core_ui.h"
#include "support/recording_link_recovery.h"

namespace {
constexpr int kCommands = 200;
constexpr int kRunLimitMs = 15000;

// One control line to the simulator and its answer.
bool control(QProcess& sim, const QByteArray& line, const QByteArray& expect) {
  sim.write(line + '\n');
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 5000) {
    if (!sim.canReadLine() && !sim.waitForReadyRead(100)) continue;
    while (sim.canReadLine()) {
      if (sim.readLine().startsWith(expect)) return true;
    }
  }
  return false;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QCoro::Task<void> sleep(int ms) { co_await QCoro::sleepFor(std::chrono::milliseconds(ms)); }

QCoro::Task<CommandRunResult> finished(std::shared_ptr<CommandRun> run) { co_return co_await *run; }

struct Outcome {
  bool ended = false;
  std::optional<bool> reported;
  int succeeded = 0;
  int notSent = 0;
};

// Runs the 200 commands and pulls the cable after unplugAfterMs; waits for the run's end, at most kRunLimitMs.
Outcome runAndUnplug(QProcess& sim, CurrentDeviceProvider& device, int unplugAfterMs) {
  CommandExecutionController& runner = CommandExecutionController::instance();
  CommandItem check;
  check.commandContent = QStringLiteral("CHECK");
  check.executeFlags = QStringList{QStringLiteral("OK")};
  Outcome outcome;
  // No pause between commands, standard matching, a 2 s reply window.
  const CommandRunSettings settings{0, 2, 1};
  const std::shared_ptr<CommandRun> run = runner.prepare(
      QList<CommandItem>(kCommands, check), {&CommunicationManager::instance(), &device, nullptr},
      [&outcome](bool ok) { outcome.reported = ok; }, true, settings);
  QTimer::singleShot(unplugAfterMs, [&sim] { control(sim, "unplug", "ok unplug"); });
  bool done = false;
  QCoro::connect(finished(run), qApp, [&done](const CommandRunResult&) { done = true; });
  QElapsedTimer clock;
  clock.start();
  // Wakes the wait to look at the clock (processEvents with a time limit would spin instead of sleeping).
  QTimer wake;
  wake.start(50);
  while (!done && clock.elapsed() < kRunLimitMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  outcome.ended = done;
  for (const CommandItem& item : run->items()) {
    if (item.status == CommandStatus::success) ++outcome.succeeded;
    if (item.status != CommandStatus::success) ++outcome.notSent;
  }
  if (!done) run->stop();
  run->setOnComplete(nullptr);
  run->retire();
  return outcome;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The tool's services as the tool makes them (their steps unreported: the output is the figures).
  ServiceOwner services({}, false);
  const int repeats = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : bench_size::pick(100, 2);
  QTemporaryDir work;
  QDir::setCurrent(work.path());
  testsupport::await(ConfigManager::instance().init());
  setDiagnosticSink([](const QString&) {});

  const QString link = work.path() + QStringLiteral("/ttyKORVANE-unplug");
  qputenv("KORVANE_EXTRA_SERIAL_PORTS", link.toLocal8Bit());
  QProcess sim;
  sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/device-simulator"),
            {QStringLiteral("--model"), QStringLiteral(KORVANE_SOURCE_DIR "/tests/fixtures/device/runner.json"),
             QStringLiteral("--link"), link});
  if (!sim.waitForReadyRead(10000)) {
    std::fprintf(stderr, "the simulator did not start\n");
    return 2;
  }
  sim.readAll();

  testsupport::RecordingLinkRecovery recovery;
  testsupport::RecordingCoreUi screen(&services.services());
  screen.recovery = &recovery;
  QObject page;
  SerialPortProvider provider(SerialPortNotificationSimulator::instance());
  provider.setContext(&page);
  CommunicationManager& m = CommunicationManager::instance();
  m.setSerialPortProvider(&provider);
  CurrentDeviceProvider device{ConfigManager::instance()};
  auto item = std::make_shared<DeviceItem>();
  item->modelCode = QStringLiteral("RN200");
  item->prefixSuffixEnabled = 1;
  item->commandSuffix = QStringLiteral("#");
  device.setCurrentDevice(item);

  int hangs = 0, falseSuccess = 0, completed = 0, dialogs = 0, neither = 0;
  for (int i = 0; i < repeats; ++i) {
    testsupport::await(provider.refreshAvailablePorts());
    if (testsupport::await(provider.connectPort(link, 115200)) != 0 ||
        !testsupport::await(m.setupSerialPortConnection(link, 115200))) {
      std::fprintf(stderr, "run %d: the link did not come up\n", i);
      return 2;
    }
    recovery.calls.clear();
    // 20 ms to 1 s into the run: before the first reply, in the middle, near the end.
    const Outcome o = runAndUnplug(sim, device, 20 + (i * 37) % 980);
    testsupport::await(sleep(20));
    const bool dialog = recovery.calls.contains(QStringLiteral("showReconnectDialog"));
    if (!o.ended) ++hangs;
    if (o.reported.value_or(false) && o.notSent > 0) ++falseSuccess;
    if (o.ended && o.notSent == 0) ++completed;
    if (dialog) ++dialogs;
    if (o.ended && o.notSent > 0 && !dialog) ++neither;
    std::printf("run %3d: ended=%d reported=%s succeeded=%d notSent=%d dialog=%d\n", i, o.ended,
                o.reported ? (*o.reported ? "success" : "failure") : "none", o.succeeded, o.notSent, dialog);
    m.dispose();
    testsupport::await(m.disconnect());
    control(sim, "plug", "ok plug");
  }

  // The cable out, the link set up on it, the retry cycle waiting for its next attempt.
  testsupport::await(provider.refreshAvailablePorts());
  testsupport::await(provider.connectPort(link, 115200));
  testsupport::await(m.setupSerialPortConnection(link, 115200));
  control(sim, "unplug", "ok unplug");
  testsupport::await(sleep(500));
  const double cpuBefore = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  // Twelve idle seconds by design, on top of the usual limit.
  const int idleMs = bench_size::pick(12000, 300);
  testsupport::await(sleep(idleMs), testsupport::kAwaitTimeoutMs + idleMs);
  const double cpuShare = (cpuSeconds() - cpuBefore) / (wall.nsecsElapsed() / 1e9);

  std::printf("repeats=%d hangs=%d false_success=%d completed=%d reconnect_dialog=%d neither=%d\n", repeats, hangs,
              falseSuccess, completed, dialogs, neither);
  std::printf("cpu_while_unplugged=%.3f%% of a core\n", cpuShare * 100);
  m.dispose();
  m.setSerialPortProvider(nullptr);
  sim.write("quit\n");
  sim.waitForFinished(3000);
  return hangs == 0 && falseSuccess == 0 && neither == 0 && (cpuShare < 0.01 || bench_size::smoke()) ? 0 : 1;
}
