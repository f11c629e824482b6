#pragma once
// What a configuration-page benchmark needs around its page: a temporary working directory with its own
// preferences, the fake server in-process serving the test fixtures with a generated instruction catalogue, and
// a root holding the page's services. Made in main, after the application.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/api/api_client.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/common_flag_provider.h"
#include "core/app/preferences.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/util/atomic_file.h"
#include "fake_config_server.h"

class PageBenchWorld {
 public:
  // instructions: the catalogue "/instruction/detail/" serves, {model code: [instruction, ...]}.
  PageBenchWorld(AppServices& services, const Json& instructions)
      : m_server(m_dir.filePath(QStringLiteral("fixtures")), QStringLiteral("/client"), QString()), language(services) {
    QDir::setCurrent(m_dir.path());
    Preferences::instance().setFilePath(m_dir.filePath(QStringLiteral("preferences.json")));
    if (!copyFixtures(QStringLiteral(KORVANE_SOURCE_DIR "/tests/fixtures/server"),
                      m_dir.filePath(QStringLiteral("fixtures")), instructions) ||
        !m_server.load().isEmpty() || !m_server.listen(0)) {
      return;
    }
    ApiClient::instance().updateBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.port()));
    root.registerInstance<LanguageProvider>(&language);
    root.registerInstance<CurrentDeviceProvider>(&device);
    root.registerInstance<CommonFlagProvider>(&flags);
    services.root = &root;
    m_ready = true;
  }

  bool ready() const { return m_ready; }

 private:
  static bool copyFixtures(const QString& from, const QString& to, const Json& instructions) {
    if (!QDir().mkpath(to)) return false;
    for (const QString& name : QDir(from).entryList(QDir::Files)) {
      if (name == QLatin1String("instructions.json")) continue;
      if (!QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name)) return false;
    }
    return atomic_file::write(to + QStringLiteral("/instructions.json"), json::dump(instructions).toUtf8());
  }

  QTemporaryDir m_dir;
  FakeConfigServer m_server;
  bool m_ready = false;

 public:
  AppRoot root;
  LanguageProvider language;
  CurrentDeviceProvider device{ConfigManager::instance()};
  CommonFlagProvider flags;
};
