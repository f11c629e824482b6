#pragma once
// What the save-as and import dialogs need around them in a test: the fake server with a logged-in user, the
// window's root with the device, flags, texts and cloud files, the toast stack, pickers that answer given paths,
// and command stores filled from a list.
#include <QDir>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/api/view_models/user_file_view_model.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/toast_notification_manager.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/recording_file_pickers.h"
#include "support/service_set.h"
#include "support/test_files.h"

class FileDialogFixture {
 public:
  FakeServerProcess server;
  AppRoot root;
  LanguageProvider language{testsupport::services()};
  CurrentDeviceProvider devices{ConfigManager::instance()};
  CommonFlagProvider flags;
  UserFileViewModel files{*testsupport::services().userFileListApi};
  ToastNotificationManager toasts;
  testsupport::RecordingFilePickers pickers;
  // The messages of the toasts shown since the last reset, oldest first.
  QStringList toastLog;

  bool setUp() {
    if (!server.isRunning()) return false;
    ApiClient::instance().updateBaseUrl(server.baseUrl());
    ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
    if (!testsupport::await(ConfigManager::instance().init()).isEmpty()) return false;
    root.registerInstance<LanguageProvider>(&language);
    root.registerInstance<CurrentDeviceProvider>(&devices);
    root.registerInstance<CommonFlagProvider>(&flags);
    root.registerInstance<UserFileViewModel>(&files);
    testsupport::setRoot(&root);
    testsupport::useBuiltInTexts(language, QStringLiteral("en"));
    testsupport::coreUi().toastStack = &toasts;
    testsupport::coreUi().pickers = &pickers;
    // A toast equal to one still shown only refreshes that one: both count as shown.
    auto record = [this](const QString& identity) {
      for (const ToastNotificationManager::Shown& shown : toasts.shown()) {
        if (shown.identity == identity) toastLog.append(shown.data.message());
      }
    };
    QObject::connect(&toasts, &ToastNotificationManager::toastCreated, record);
    QObject::connect(&toasts, &ToastNotificationManager::toastUpdated, record);
    return true;
  }
  void tearDown() {
    testsupport::coreUi().toastStack = nullptr;
    testsupport::coreUi().pickers = nullptr;
    testsupport::setRoot(nullptr);
  }
  // Between test functions: server records and stores, toasts, offline mode, device and held file.
  void reset() {
    server.reset();
    // A toast still shown from the last test would be logged again by every rebuild of the stack.
    const QList<ToastData> left = toasts.toasts();
    for (const ToastData& toast : left) toasts.removeToast(toast);
    toastLog.clear();
    ApiConfig::instance().setOfflineMode(false);
    devices.setCurrentDevice(nullptr);
    devices.setConfigFile(nullptr);
  }

  QString text(const char* key) const { return language.translate(QString::fromLatin1(key)); }
  QString lastToast() const { return toastLog.isEmpty() ? QString() : toastLog.last(); }

  // The connected device; the command store follows it to its model (without an IMEI no server sync runs).
  DeviceItemPtr useDevice(const QString& modelCode, const QString& imei = {},
                          const QString& id = QStringLiteral("12")) {
    auto device = std::make_shared<DeviceItem>();
    device->id = id;
    device->modelCode = modelCode;
    if (!imei.isEmpty()) device->imei = imei;
    devices.setCurrentDevice(device);
    return device;
  }

  // The store of model (no IMEI) holds exactly these commands.
  static void useStore(const QString& modelCode, const CommandList& commands) {
    ConfigManager& store = ConfigManager::instance();
    store.setCurrentDeviceImei(QString());
    testsupport::await(store.setCurrentDeviceModel(modelCode));
    testsupport::writeFile(store.configFilePath(), QByteArray::fromStdString(command_list::toJson(commands).dump()));
    testsupport::await(store.setCurrentDeviceModel(modelCode));
  }

  static CommandConfig command(const QString& name, const QString& text, bool isConfig = false) {
    CommandConfig c;
    c.name = name;
    c.command = text;
    c.isConfigCommand = isConfig;
    return c;
  }

  // The requests of one path (without "/client") since the last reset.
  QList<Json> requestsTo(const QString& path) {
    QList<Json> found;
    for (const Json& r : server.requests()) {
      const QString p = QString::fromStdString(r.value("path", ""));
      if (p == path || p == QStringLiteral("/client") + path) found.append(r);
    }
    return found;
  }
};
