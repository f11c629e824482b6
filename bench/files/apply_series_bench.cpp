// The apply page writing one file into device after device: one simulator, plugged back as a device with a new IMEI
// after each run, answers a file of 20 commands at once. Every device must end with its record (20 commands, each
// answered) and nothing may hang. Prints, per device, the time from the plug to its record and the tool's CPU time
// from the plug to its record, split into the run's own part (from its progress dialog on) and what the page added
// before it (the reconnection and the checks); and how far the time from the plug to the record goes beyond the
// pauses the flow makes by design on a device that answers at once, against the goal of 10 %.
// KORVANE_BENCH_SMOKE=1: two devices, two commands.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "bench_size.h"
#include "core/app/app_root.h"
#include "core/app/diagnostics.h"
#include "core/apply/configuarion_apply_page_state.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/link/communication_manager.h"
#include "core/link/serial_port_provider.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/runner/command_progress_presenter.h"
#include "core/startup/service_owner.h"
#include "core/util/clock.h"
#include "core/util/json.h"
#include "existing_paths_enumerator.h"
#include "support/await_task.h"
#include "support/recording_core_ui.h"

namespace {
const int kCommands = bench_size::pick(20, 2);
constexpr int kDeviceLimitMs = 60000;
constexpr double kBeyondPausesGoalPercent = 10;

// The waits of one device from its plug to its record that the flow makes whatever the tool's speed: the run's
// 200 ms between commands, the link's 50 ms serial gather of each reply (the file's commands, VERSION and CHECK),
// and the identity check's rest before VERSION and its first version and IMEI polls (1,000 + 200 + 100 ms, at the
// bench's time scale).
double pausesPerDeviceMs() {
  return (kCommands - 1) * 200.0 + (kCommands + 2) * 50.0 + clock_source::scaledMs(1000 + 200 + 100);
}

double cpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  // Wakes the wait to look again; processEvents with a time limit would never sleep, and its spin would count as the
  // tool's CPU time.
  QTimer wake;
  wake.start(20);
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

bool control(QProcess& sim, const QByteArray& line, const QByteArray& expect) {
  sim.write(line + '\n');
  return waitFor(
      [&sim, &expect] {
        while (sim.canReadLine()) {
          if (sim.readLine().startsWith(expect)) return true;
        }
        return false;
      },
      5000);
}

// Holds each run's dialog (a newer run replaces it) and notes the CPU time when it opened.
class NotingPresenter : public CommandProgressPresenter {
 public:
  bool open(QObject*, CommandProgressDialogState* state) override {
    state->setParent(&holder);
    QObject::connect(state, &CommandProgressDialogState::routeClosed, state, &QObject::deleteLater);
    openedAtCpuMs = cpuMs();
    return true;
  }
  QObject holder;
  double openedAtCpuMs = 0;
};

bool writeJson(const QString& path, const Json& value) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(json::dumpIndented(value)) > 0;
}

QString imeiOf(int device) { return QStringLiteral("86100000000%1").arg(device, 4, 10, QLatin1Char('0')); }

double percentile(QList<double> values, double share) {
  if (values.isEmpty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min<qsizetype>(values.size() - 1, static_cast<qsizetype>(share * values.size()))];
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ServiceOwner services({}, false);
  const int devices = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : bench_size::pick(50, 2);
  QTemporaryDir work;
  QDir::setCurrent(work.path());
  testsupport::await(ConfigManager::instance().init());
  // The page's diagnostic lines only on request (KORVANE_BENCH_LOG=1): the output is the figures.
  if (qEnvironmentVariableIsEmpty("KORVANE_BENCH_LOG")) setDiagnosticSink([](const QString&) {});
  // The page's ticks and the link's watchdog at a tenth: the wait for the next device is not what is measured.
  clock_source::setTimeScale(0.1);

  // Commands framed with the model's suffix, so each ends its line and is answered at once.
  Json model = {{"model", "TX418"}, {"imei", imeiOf(1).toStdString()}, {"version", "TX418_V1.2.0"}, {"suffix", "#"}};
  Json rules = Json::array({{{"command", "CHECK"}, {"reply", Json::array({"CHECK:OK", "IMEI:{imei}"})}},
                            {{"command", "VERSION"}, {"reply", Json::array({"VERSION:{version}"})}},
                            {{"command", "LOG,0"}, {"reply", Json::array({"LOG,0 OK"})}}});
  Json parameters = Json::array();
  Json commands = Json::array();
  for (int i = 1; i <= kCommands; ++i) {
    const std::string name = QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0')).toStdString();
    parameters.push_back({{"name", name}, {"value", "0"}, {"set", name + ","}});
    commands.push_back({{"name", name},
                        {"command", name + ",1"},
                        {"commandKey", name},
                        {"isConfigCommand", true},
                        {"isNeedResponse", true},
                        {"executeFlags", Json::array({"OK"})},
                        {"sort", i}});
  }
  model["commands"] = rules;
  model["parameters"] = parameters;
  const QString modelPath = work.filePath(QStringLiteral("series_model.json"));
  const QString filePath = work.filePath(QStringLiteral("series.json"));
  if (!writeJson(modelPath, model) ||
      !writeJson(filePath, Json{{"meta", {{"name", "series"}, {"modelCode", "TX418"}}}, {"commands", commands}})) {
    std::fprintf(stderr, "cannot write the model and configuration files\n");
    return 2;
  }

  const QString link = work.filePath(QStringLiteral("ttyKORVANE-series"));
  QProcess sim;
  sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/device-simulator"),
            {QStringLiteral("--model"), modelPath, QStringLiteral("--link"), link});
  if (!sim.waitForStarted(5000) ||
      !waitFor([&sim] { return sim.canReadLine() && sim.readLine().startsWith("ready"); }, 10000)) {
    std::fprintf(stderr, "the simulator did not start\n");
    return 2;
  }

  testsupport::RecordingCoreUi screen(&services.services());
  NotingPresenter presenter;
  screen.presenter = &presenter;
  CurrentDeviceProvider current{ConfigManager::instance()};
  auto file = std::make_shared<ConfigurationFile>();
  file->name = QStringLiteral("series.json");
  file->modelCode = QStringLiteral("TX418");
  file->path = filePath;
  current.setConfigFile(file);
  auto item = std::make_shared<DeviceItem>();
  item->id = QStringLiteral("41");
  item->name = QStringLiteral("TX418");
  item->modelCode = QStringLiteral("TX418");
  item->prefixSuffixEnabled = 1;
  item->commandSuffix = QStringLiteral("#");
  current.setCurrentDevice(item);
  SerialPortProvider ports(SerialPortNotificationSimulator::instance(),
                           std::make_shared<ExistingPathsEnumerator>(QStringList{link}));
  QObject page;
  ConfiguarionApplyPageState::Services pageServices;
  pageServices.devices = &current;
  pageServices.ports = &ports;
  pageServices.progressDialogs = services.services().progressDialogs;
  pageServices.modelListApi = services.services().deviceModelListApi;
  pageServices.modelApi = services.services().deviceModelApi;
  pageServices.screen = services.services().ui;
  ConfiguarionApplyPageState state(&current, pageServices, &page);
  CommunicationManager& manager = CommunicationManager::instance();
  state.setCommunicationManager(&manager);
  manager.setSerialPortProvider(&ports);
  state._watchDeviceReturn();
  // The progress dialog's run finds the link and the device at the window's root.
  AppRoot root;
  root.registerInstance<CommunicationManager>(&manager);
  root.registerInstance<CurrentDeviceProvider>(&current);
  services.services().root = &root;
  testsupport::await(ports.refreshAvailablePorts());
  state.setSelectedPort(link);
  state.setSelectedBaudRate(QStringLiteral("115200"));

  const double pausesMs = pausesPerDeviceMs();
  QList<double> plugToRecordMs, cpuPerDeviceMs, cpuRunMs, cpuBeyondMs;
  int hangs = 0;
  for (int device = 1; device <= devices; ++device) {
    QElapsedTimer wall;
    double cpuStart = 0;
    if (device == 1) {
      wall.start();
      cpuStart = cpuMs();
      testsupport::await(state._tryConnection(), kDeviceLimitMs);
    } else {
      if (!control(sim, "unplug", "ok unplug") || !waitFor([&state] { return state.isWaitingForDevice(); }, 10000)) {
        std::fprintf(stderr, "device %d: the unplug was not noticed\n", device);
        ++hangs;
        break;
      }
      wall.start();
      cpuStart = cpuMs();
      if (!control(sim, "plug imei " + imeiOf(device).toLatin1(), "ok plug")) {
        std::fprintf(stderr, "device %d: the simulator did not plug back\n", device);
        return 2;
      }
    }
    const bool recorded = waitFor(
        [&state, device] {
          return state.configuredImeis().size() == device && !state.configResults().value(imeiOf(device)).isEmpty() &&
                 state.configResults().value(imeiOf(device)) != QStringLiteral("pending");
        },
        kDeviceLimitMs);
    const double cpuEnd = cpuMs();
    if (!recorded) {
      std::fprintf(stderr, "device %d: no record within %d ms\n", device, kDeviceLimitMs);
      ++hangs;
      break;
    }
    plugToRecordMs << wall.elapsed();
    cpuPerDeviceMs << cpuEnd - cpuStart;
    cpuRunMs << cpuEnd - presenter.openedAtCpuMs;
    cpuBeyondMs << presenter.openedAtCpuMs - cpuStart;
    std::printf(
        "device %2d: plug to record %6lld ms (%5.1f %% beyond the pauses), cpu %6.1f ms (run %6.1f, beyond it "
        "%6.1f)\n",
        device, static_cast<long long>(wall.elapsed()), 100.0 * (wall.elapsed() - pausesMs) / pausesMs,
        cpuEnd - cpuStart, cpuEnd - presenter.openedAtCpuMs, presenter.openedAtCpuMs - cpuStart);
  }

  int records = 0, empty = 0, failedCommands = 0;
  for (int device = 1; device <= devices; ++device) {
    const QList<CommandItem> record = state.configRecords().value(imeiOf(device));
    if (record.isEmpty()) {
      ++empty;
      continue;
    }
    ++records;
    if (record.size() != kCommands) ++empty;
    for (const CommandItem& command : record) {
      if (command.status != CommandStatus::success) ++failedCommands;
    }
  }
  std::printf("devices=%d records=%d empty_or_short=%d failed_commands=%d hangs=%d\n", devices, records, empty,
              failedCommands, hangs);
  std::printf("plug_to_record_ms median=%.0f p90=%.0f max=%.0f\n", percentile(plugToRecordMs, 0.5),
              percentile(plugToRecordMs, 0.9), percentile(plugToRecordMs, 1.0));
  // The figure beside its baseline: the pauses alone, from the same run's settings.
  const double medianMs = percentile(plugToRecordMs, 0.5);
  const double beyond = 100.0 * (medianMs - pausesMs) / pausesMs;
  std::printf(
      "plug to record beyond the pauses (median of %lld devices): %.0f ms against %.0f ms of pauses: %.1f %% / goal "
      "%.0f %% (%s)\n",
      static_cast<long long>(plugToRecordMs.size()), medianMs, pausesMs, beyond, kBeyondPausesGoalPercent,
      beyond <= kBeyondPausesGoalPercent ? "met" : "not met");
  std::printf(
      "cpu_ms_per_device median=%.1f max=%.1f; of it the run median=%.1f, beyond the run median=%.1f "
      "max=%.1f (goal < 50)\n",
      percentile(cpuPerDeviceMs, 0.5), percentile(cpuPerDeviceMs, 1.0), percentile(cpuRunMs, 0.5),
      percentile(cpuBeyondMs, 0.5), percentile(cpuBeyondMs, 1.0));
  state.markDisposed();
  testsupport::await(manager.disconnect());
  manager.setSerialPortProvider(nullptr);
  services.services().root = nullptr;
  sim.write("quit\n");
  sim.waitForFinished(3000);
  return records == devices && empty == 0 && failedCommands == 0 && hangs == 0 ? 0 : 1;
}
