#include "core/startup/service_owner.h"

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/api_configurator.h"
#include "core/api/cache_offline/offline_cache_service.h"
#include "core/api/device_model_api_service.h"
#include "core/api/device_model_list_api_service.h"
#include "core/api/image_cache_manager.h"
#include "core/api/instruction_api_service.h"
#include "core/api/instruction_detail_api_service.h"
#include "core/api/instruction_type_api_service.h"
#include "core/api/language_api_service.h"
#include "core/api/model_status_list_api_service.h"
#include "core/api/token_manager.h"
#include "core/api/user_api_service.h"
#include "core/api/user_file_list_api_service.h"
#include "core/app/common_config_manager.h"
#include "core/app/diagnostics.h"
#include "core/app/logger.h"
#include "core/app/preferences.h"
#include "core/app/window_arguments.h"
#include "core/app/window_host_client.h"
#include "core/app/windows_controller_get.h"
#include "core/calculator/calculation_record_service.h"
#include "core/calculator/options_service.h"
#include "core/calculator/translation_service.h"
#include "core/config/config_file_manager.h"
#include "core/config/config_manager.h"
#include "core/connection/driver_service.h"
#include "core/link/bluetooth_device_mapper.h"
#include "core/link/communication_manager.h"
#include "core/link/serial_port_notification_simulator.h"
#include "core/runner/command_execution_controller.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/update/update_config_manager.h"

namespace {
template <typename T>
constexpr ServiceEntry entry(const char* name) {
  return {name, &T::initInstance, &T::freeInstance};
}
}  // namespace

QList<ServiceEntry> ServiceOwner::coreServices() {
  return {
      // The log first and freed last, so every other step can be written.
      entry<Logger>("Logger"),
      entry<Preferences>("Preferences"),
      entry<MainWindowArguments>("MainWindowArguments"),
      entry<SubWindowArguments>("SubWindowArguments"),
      entry<WindowHostClient>("WindowHostClient"),
      entry<WindowsControllerGet>("WindowsControllerGet"),
      entry<CommonConfigManager>("CommonConfigManager"),
      // The server's settings, then the client built from them, then what talks through the client.
      entry<ApiConfig>("ApiConfig"),
      entry<TokenManager>("TokenManager"),
      entry<ApiClient>("ApiClient"),
      entry<ApiConfigurator>("ApiConfigurator"),
      entry<OfflineCacheService>("OfflineCacheService"),
      entry<UserApiService>("UserApiService"),
      entry<DeviceModelApiService>("DeviceModelApiService"),
      entry<DeviceModelListApiService>("DeviceModelListApiService"),
      entry<ModelStatusListApiService>("ModelStatusListApiService"),
      entry<InstructionApiService>("InstructionApiService"),
      entry<InstructionDetailApiService>("InstructionDetailApiService"),
      entry<InstructionTypeApiService>("InstructionTypeApiService"),
      entry<LanguageApiService>("LanguageApiService"),
      entry<UserFileListApiService>("UserFileListApiService"),
      entry<ImageCacheManager>("ImageCacheManager"),
      // The device link, then the runner that sends over it and what reads the runner's replies.
      entry<BluetoothDeviceMapper>("BluetoothDeviceMapper"),
      entry<SerialPortNotificationSimulator>("SerialPortNotificationSimulator"),
      entry<CommunicationManager>("CommunicationManager"),
      entry<CommandExecutionController>("CommandExecutionController"),
      entry<CommandProgressDialogManager>("CommandProgressDialogManager"),
      // The command stores (which read the server's instruction service) and the driver packages.
      entry<ConfigFileManager>("ConfigFileManager"),
      entry<ConfigManager>("ConfigManager"),
      entry<DriverService>("DriverService"),
      // The update preferences and the network access of update checks and downloads.
      entry<UpdateConfigManager>("UpdateConfigManager"),
      // The calculator's per-window tables and its records file.
      entry<TranslationService>("TranslationService"),
      entry<OptionsService>("OptionsService"),
      entry<CalculationRecordService>("CalculationRecordService"),
  };
}

ServiceOwner::ServiceOwner(const QList<ServiceEntry>& above, bool reportSteps) : m_reportSteps(reportSteps) {
  for (const ServiceEntry& service : coreServices() + above) {
    service.create();
    m_created.append(service);
    report(QStringLiteral("Services: created ") + QLatin1String(service.name), true);
  }
}

ServiceOwner::~ServiceOwner() {
  while (!m_created.isEmpty()) {
    const ServiceEntry service = m_created.takeLast();
    service.free();
    report(QStringLiteral("Services: freed ") + QLatin1String(service.name), !m_created.isEmpty());
  }
}

void ServiceOwner::report(const QString& line, bool loggerLives) const {
  if (!m_reportSteps) return;
  diag(line);
  // The main window opens its log only once it holds its lock, after the services are made: until then the
  // log keeps their lines for its file.
  if (loggerLives && !Logger::instance().isInitialized()) Logger::instance().keepUntilOpen(line);
}
