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
#include "core/app/window_host_client.h"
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
// A service made from the services before it when its initInstance takes them, and entered in the bundle.
template <typename T>
void make(AppServices& services) {
  if constexpr (requires { T::initInstance(services); }) {
    T::initInstance(services);
  } else {
    T::initInstance();
  }
}

template <typename T, T* AppServices::*Member>
constexpr ServiceEntry entry(const char* name) {
  return {name,
          [](AppServices& services) {
            make<T>(services);
            services.*Member = &T::instance();
          },
          [](AppServices& services) {
            services.*Member = nullptr;
            T::freeInstance();
          }};
}

// A service no one reaches through the bundle.
template <typename T>
constexpr ServiceEntry entry(const char* name) {
  return {name, [](AppServices& services) { make<T>(services); }, [](AppServices&) { T::freeInstance(); }};
}
}  // namespace

QList<ServiceEntry> ServiceOwner::coreServices() {
  return {
      // The log first and freed last, so every other step can be written.
      entry<Logger, &AppServices::logger>("Logger"),
      entry<Preferences, &AppServices::preferences>("Preferences"),
      entry<WindowHostClient, &AppServices::windowHost>("WindowHostClient"),
      entry<CommonConfigManager, &AppServices::commonConfig>("CommonConfigManager"),
      // The server's settings, then the client built from them, then what talks through the client.
      entry<ApiConfig, &AppServices::apiConfig>("ApiConfig"),
      entry<TokenManager, &AppServices::tokens>("TokenManager"),
      entry<ApiClient, &AppServices::api>("ApiClient"),
      entry<ApiConfigurator, &AppServices::apiConfigurator>("ApiConfigurator"),
      entry<OfflineCacheService, &AppServices::offlineCache>("OfflineCacheService"),
      entry<UserApiService, &AppServices::userApi>("UserApiService"),
      entry<DeviceModelApiService, &AppServices::deviceModelApi>("DeviceModelApiService"),
      entry<DeviceModelListApiService, &AppServices::deviceModelListApi>("DeviceModelListApiService"),
      entry<ModelStatusListApiService, &AppServices::modelStatusListApi>("ModelStatusListApiService"),
      entry<InstructionApiService, &AppServices::instructionApi>("InstructionApiService"),
      entry<InstructionDetailApiService, &AppServices::instructionDetailApi>("InstructionDetailApiService"),
      entry<InstructionTypeApiService, &AppServices::instructionTypeApi>("InstructionTypeApiService"),
      entry<LanguageApiService, &AppServices::languageApi>("LanguageApiService"),
      entry<UserFileListApiService, &AppServices::userFileListApi>("UserFileListApiService"),
      entry<ImageCacheManager, &AppServices::images>("ImageCacheManager"),
      // The device link, then the runner that sends over it and the progress dialogs of its runs.
      entry<BluetoothDeviceMapper, &AppServices::bluetoothDevices>("BluetoothDeviceMapper"),
      entry<SerialPortNotificationSimulator, &AppServices::portNotifications>("SerialPortNotificationSimulator"),
      entry<CommunicationManager, &AppServices::link>("CommunicationManager"),
      entry<CommandExecutionController, &AppServices::runner>("CommandExecutionController"),
      entry<CommandProgressDialogManager, &AppServices::progressDialogs>("CommandProgressDialogManager"),
      // The command stores (which read the server's instruction service) and the driver packages.
      entry<ConfigFileManager, &AppServices::configFiles>("ConfigFileManager"),
      entry<ConfigManager, &AppServices::config>("ConfigManager"),
      entry<DriverService, &AppServices::drivers>("DriverService"),
      // The update preferences and the network access of update checks and downloads.
      entry<UpdateConfigManager, &AppServices::updateConfig>("UpdateConfigManager"),
      // The calculator's per-window tables and its records file.
      entry<TranslationService, &AppServices::translations>("TranslationService"),
      entry<OptionsService, &AppServices::options>("OptionsService"),
      entry<CalculationRecordService, &AppServices::calculationRecords>("CalculationRecordService"),
  };
}

ServiceOwner::ServiceOwner(const QList<ServiceEntry>& above, bool reportSteps) : m_reportSteps(reportSteps) {
  for (const ServiceEntry& service : coreServices() + above) {
    service.create(m_services);
    m_created.append(service);
    report(QStringLiteral("Services: created ") + QLatin1String(service.name), true);
  }
}

ServiceOwner::~ServiceOwner() {
  while (!m_created.isEmpty()) {
    const ServiceEntry service = m_created.takeLast();
    service.free(m_services);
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
