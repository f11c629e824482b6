#pragma once
// What a configuration page needs around it in a test: the real fake server, the root with its services,
// the toast stack, and the device records of tests/fixtures/server/models.json.
#include <QFile>

#include "../api/fake_server_process.h"
#include "core/api/api_client.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/common_flag_provider.h"
#include "core/app/toast_notification_manager.h"
#include "core/app/toast_service.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/link/communication_manager.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/service_set.h"
#include "support/test_files.h"

class ConfigPageFixture {
 public:
  // Points the server client at the fake server and makes this root the window's.
  bool setUp() {
    if (!server.isRunning()) return false;
    ApiClient::instance().updateBaseUrl(server.baseUrl());
    if (!testsupport::await(ConfigManager::instance().init()).isEmpty()) return false;
    root.registerInstance<LanguageProvider>(&language);
    root.registerInstance<CurrentDeviceProvider>(&device);
    root.registerInstance<CommonFlagProvider>(&flags);
    root.registerInstance<CommunicationManager>(&CommunicationManager::instance());
    testsupport::setRoot(&root);
    testsupport::coreUi().toastStack = &toasts;
    return true;
  }
  void tearDown() { testsupport::coreUi().toastStack = nullptr; }
  // The process's services with this root, as a page of the window gets them.
  AppServices services() { return testsupport::servicesWith(&root); }

  // The English texts of the page fixtures' instructions, as the fake server gives them.
  void loadInstructionTexts() { testsupport::useServerTexts(language, QStringLiteral("en")); }
  // The English texts while it lives, for a test that reads messages naming instructions and fields; the other
  // tests of a file compare untranslated keys.
  class EnglishTexts {
   public:
    explicit EnglishTexts(ConfigPageFixture& world) : m_world(world) { world.loadInstructionTexts(); }
    ~EnglishTexts() { m_world.language.setLanguageTable(QStringLiteral("en"), Json::object()); }
    EnglishTexts(const EnglishTexts&) = delete;
    EnglishTexts& operator=(const EnglishTexts&) = delete;

   private:
    ConfigPageFixture& m_world;
  };

  // A device record of models.json, as the connection page would build it.
  static DeviceItemPtr deviceOf(const QString& modelCode) {
    QFile file(testsupport::sourcePath(QStringLiteral("tests/fixtures/server/models.json")));
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    for (const Json& model : json::parse(file.readAll())) {
      if (json::stringOr(model, "modelCode") != modelCode) continue;
      auto item = std::make_shared<DeviceItem>();
      item->id = json::stringOr(model, "id");
      item->modelCode = modelCode;
      item->openLogCmd = json::stringOr(model, "openLogCmd");
      item->prefixSuffixEnabled = model.value("prefixSuffixEnabled", 0);
      item->commandPrefix = json::stringOr(model, "commandPrefix");
      item->commandSuffix = json::stringOr(model, "commandSuffix");
      return item;
    }
    return nullptr;
  }

  FakeServerProcess server;
  AppRoot root;
  LanguageProvider language{testsupport::services()};
  CurrentDeviceProvider device{ConfigManager::instance()};
  CommonFlagProvider flags;
  ToastNotificationManager toasts;
};
