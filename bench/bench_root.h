#pragma once
// The providers a page takes from its window's root: the language, the current device and the common flags, each
// registered at a root that the window's services name. Made after the services, and gone before them.
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/common_flag_provider.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"

struct BenchRoot {
  explicit BenchRoot(AppServices& services) : language(services) {
    root.registerInstance<LanguageProvider>(&language);
    root.registerInstance<CurrentDeviceProvider>(&device);
    root.registerInstance<CommonFlagProvider>(&flags);
    services.root = &root;
  }

  AppRoot root;
  LanguageProvider language;
  CurrentDeviceProvider device{ConfigManager::instance()};
  CommonFlagProvider flags;
};
