#pragma once
// The apply page's state over the device simulators' links, as the apply tests drive it: its services, a
// configuration file of the series' commands, and the progress dialogs of its runs held.
#include <QFile>
#include <memory>
#include <optional>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/apply/configuarion_apply_page_state.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/link/communication_manager.h"
#include "core/link/serial_port_provider.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/runner/command_progress_presenter.h"
#include "core/util/json.h"
#include "existing_paths_enumerator.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/service_set.h"
#include "support/test_files.h"

namespace testsupport::apply_series {

// The state's services as the test program's window has them, with the page's file, texts, drivers and port.
inline ConfiguarionApplyPageState::Services pageServices(CurrentDeviceProvider* devices, LanguageProvider* language,
                                                         DriverService* drivers, SerialPortProvider* ports) {
  ConfiguarionApplyPageState::Services services = ConfiguarionApplyPageState::servicesOf(testsupport::services());
  services.devices = devices;
  services.language = language;
  services.drivers = drivers;
  services.ports = ports;
  return services;
}

// Holds the progress dialogs of the runs, and notes the settings each run was prepared with.
class HoldingPresenter : public CommandProgressPresenter {
 public:
  bool open(QObject*, CommandProgressDialogState* state) override {
    state->setParent(&holder);
    QObject::connect(state, &CommandProgressDialogState::routeClosed, state, &QObject::deleteLater);
    dialogs << state;
    const CommandRunSettings run = CommandProgressDialogManager::instance().dialogRun()->settings();
    settings << QStringLiteral("%1 ms, %2 s, strictness %3")
                    .arg(run.commandSendInterval)
                    .arg(run.responseTimeWindow)
                    .arg(run.responseMatchingStrictness);
    return true;
  }
  void closeAll() {
    for (const QPointer<CommandProgressDialogState>& dialog : std::as_const(dialogs)) {
      if (dialog) dialog->manualClose();
    }
  }
  QObject holder;
  QList<QPointer<CommandProgressDialogState>> dialogs;
  QStringList settings;
};

// One command of a configuration file.
inline Json entry(const char* name, const char* text, std::optional<bool> isConfig, std::optional<int> sort) {
  Json command = {{"name", name},
                  {"command", text},
                  {"commandKey", name},
                  {"isNeedResponse", true},
                  {"executeFlags", Json::array({"OK"})}};
  if (isConfig) command["isConfigCommand"] = *isConfig;
  if (sort) command["sort"] = *sort;
  return command;
}

// The file every series test applies: run as TIMER, SERVER (configuration), GPRS (custom), APN (configuration, last).
inline Json seriesCommands() {
  return Json::array({entry("Timer", "TIMER,30", true, 1), entry("Apn", "APN,internet", true, 0),
                      entry("Server", "SERVER,1", true, 2), entry("Gprs", "GPRS,1", false, 0),
                      entry("Note", "SAVE", std::nullopt, 5)});
}
// What the device receives of it: bare, as the prefix and suffix of the series' model are off.
inline const QByteArray kSeriesRun("TIMER,30SERVER,1GPRS,1APN,internet");
// The IMEIs the simulators tell (their first 15 digits).
inline const QString kImeiA = QStringLiteral("861234567890001");
inline const QString kImeiB = QStringLiteral("861234567890002");
inline const QString kImeiBFull = QStringLiteral("8612345678900022");

inline QString writeConfigFile(const QString& name, const Json& commands) {
  const QString path = testsupport::workDir() + QLatin1Char('/') + name;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QString();
  file.write(json::dumpIndented(Json{{"meta", {{"name", "series"}, {"modelCode", "TX418"}}}, {"commands", commands}}));
  return path;
}

// The apply page over the simulators' links: the file and the page's device in CurrentDeviceProvider, the page's
// own provider listing the links that exist (or the ports of the system given), and the link's connection reports
// handed to the page.
class ApplySeries {
 public:
  ApplySeries(const QStringList& links, const QString& filePath, const QString& fileModel, int prefixSuffix,
              LanguageProvider* language, std::shared_ptr<SerialPortEnumerator> system = nullptr)
      : ports(SerialPortNotificationSimulator::instance(),
              system ? std::move(system) : std::make_shared<ExistingPathsEnumerator>(links)) {
    auto file = std::make_shared<ConfigurationFile>();
    file->name = QStringLiteral("series.json");
    file->modelCode = fileModel;
    file->path = filePath;
    devices.setConfigFile(file);
    auto device = std::make_shared<DeviceItem>();
    device->id = QStringLiteral("41");
    device->name = QStringLiteral("TX418");
    device->modelCode = QStringLiteral("TX418");
    device->baudRate = QStringLiteral("115200");
    device->prefixSuffixEnabled = prefixSuffix;
    device->commandPrefix = QStringLiteral("*");
    device->commandSuffix = QStringLiteral("#");
    devices.setCurrentDevice(device);
    state = std::make_unique<ConfiguarionApplyPageState>(&devices, pageServices(&devices, language, nullptr, &ports),
                                                         &page);
    CommunicationManager& link = CommunicationManager::instance();
    state->setCommunicationManager(&link);
    link.setSerialPortProvider(&ports);
    state->_watchDeviceReturn();
    // The progress dialog's run finds the link, the device and the texts at the window's root.
    root.registerInstance<CommunicationManager>(&link);
    root.registerInstance<CurrentDeviceProvider>(&devices);
    if (language) root.registerInstance<LanguageProvider>(language);
    previousRoot = testsupport::services().root;
    testsupport::setRoot(&root);
    testsupport::await(ports.refreshAvailablePorts());
    if (!links.isEmpty()) state->setSelectedPort(links.first());
    state->setSelectedBaudRate(QStringLiteral("115200"));
  }
  ~ApplySeries() {
    state->markDisposed();
    testsupport::setRoot(previousRoot);
  }
  static ReconnectionFlow& reconnection() { return CommunicationManager::instance().reconnection(); }
  QString result(const QString& imei) const { return state->configResults().value(imei); }
  QStringList statuses(const QString& imei) const {
    QStringList out;
    for (const CommandItem& item : state->configRecords().value(imei))
      out << item.name + QLatin1Char('=') + commandStatusText(item.status);
    return out;
  }

  CurrentDeviceProvider devices{ConfigManager::instance()};
  SerialPortProvider ports;
  AppRoot root;
  AppRoot* previousRoot = nullptr;
  QObject page;
  std::unique_ptr<ConfiguarionApplyPageState> state;
};

}  // namespace testsupport::apply_series
