#pragma once

class ApiClient;
class ApiConfig;
class ApiConfigurator;
class AppRoot;
class BluetoothDeviceMapper;
class CalculationRecordService;
class CommandExecutionController;
class CommandProgressDialogManager;
class CommonConfigManager;
class CommunicationManager;
class CoreUi;
class ConfigFileManager;
class ConfigManager;
class DeviceModelApiService;
class DeviceModelListApiService;
class DriverService;
class ImageCacheManager;
class InstructionApiService;
class InstructionDetailApiService;
class InstructionTypeApiService;
class LanguageApiService;
class Logger;
class ModelStatusListApiService;
class OfflineCacheService;
class OptionsService;
class Preferences;
class SerialPortNotificationSimulator;
class TokenManager;
class TranslationService;
class UpdateConfigManager;
class UserApiService;
class UserFileListApiService;
class WindowHost;
class WindowHostClient;

// What a window's objects use of their process: the services the start-up owner made (each window is its own
// process), and the window's root of state objects once its start-up has made one. Handed to a page, a state or a
// service when it is made; a service is filled in before the next one is made, so a service's constructor may
// use those made before it. Pointers, so that a header holding the bundle names no service's header.
// A process-wide service keeps a pointer to its owner's bundle (which outlives every service) rather than a copy:
// the screen and the root join the bundle after the services are made, and it reads them when it uses them.
struct AppServices {
  Logger* logger = nullptr;
  Preferences* preferences = nullptr;
  WindowHostClient* windowHost = nullptr;
  CommonConfigManager* commonConfig = nullptr;
  ApiConfig* apiConfig = nullptr;
  TokenManager* tokens = nullptr;
  ApiClient* api = nullptr;
  ApiConfigurator* apiConfigurator = nullptr;
  OfflineCacheService* offlineCache = nullptr;
  UserApiService* userApi = nullptr;
  DeviceModelApiService* deviceModelApi = nullptr;
  DeviceModelListApiService* deviceModelListApi = nullptr;
  ModelStatusListApiService* modelStatusListApi = nullptr;
  InstructionApiService* instructionApi = nullptr;
  InstructionDetailApiService* instructionDetailApi = nullptr;
  InstructionTypeApiService* instructionTypeApi = nullptr;
  LanguageApiService* languageApi = nullptr;
  UserFileListApiService* userFileListApi = nullptr;
  ImageCacheManager* images = nullptr;
  BluetoothDeviceMapper* bluetoothDevices = nullptr;
  SerialPortNotificationSimulator* portNotifications = nullptr;
  CommunicationManager* link = nullptr;
  CommandExecutionController* runner = nullptr;
  CommandProgressDialogManager* progressDialogs = nullptr;
  ConfigFileManager* configFiles = nullptr;
  ConfigManager* config = nullptr;
  DriverService* drivers = nullptr;
  UpdateConfigManager* updateConfig = nullptr;
  TranslationService* translations = nullptr;
  OptionsService* options = nullptr;
  CalculationRecordService* calculationRecords = nullptr;
  // The window's screen as the core sees it (dialogs, toasts, pickers); null in a process without one.
  CoreUi* ui = nullptr;
  // The multi-window host when this window's process runs it (the main window's), else null.
  WindowHost* multiWindowHost = nullptr;
  // The window's root (null in a window without one, and before the window's start-up has made it).
  AppRoot* root = nullptr;
};
