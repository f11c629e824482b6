#include "core/api/api_configurator.h"

#include "core/app/diagnostics.h"
#include "core/app/preferences.h"

namespace {
struct Setting {
  const char* key;
  Preferences::Type type;
  const char* kind;
};
const Setting kSettings[] = {
    {"api_base_url", Preferences::Type::Text, "string"},
    {"api_prefix", Preferences::Type::Text, "string"},
    {"api_connect_timeout", Preferences::Type::Integer, "int"},
    {"api_receive_timeout", Preferences::Type::Integer, "int"},
    {"api_enable_logging", Preferences::Type::Boolean, "bool"},
    {"api_offline_mode", Preferences::Type::Boolean, "bool"},
    {"api_debug_mode", Preferences::Type::Boolean, "bool"},
};

// Present with the wanted type → true. Present with another type → removed, false.
bool readSafely(const Setting& setting) {
  Preferences& prefs = Preferences::instance();
  const QString key = QLatin1String(setting.key);
  const QString kind = QLatin1String(setting.kind);
  const Preferences::Type type = prefs.typeOf(key);
  if (type == Preferences::Type::None) return false;
  if (type == setting.type) return true;
  diag(QStringLiteral("ApiConfigurator: Failed to get ") + kind + QStringLiteral(" for key ") + key +
       QStringLiteral(": stored value is not of type ") + kind);
  if (prefs.remove(key)) {
    diag(QStringLiteral("ApiConfigurator: Removed corrupted ") + kind + QStringLiteral(" key: ") + key);
  } else {
    diag(QStringLiteral("ApiConfigurator: Failed to remove corrupted ") + kind + QStringLiteral(" key ") + key +
         QStringLiteral(": ") + prefs.lastError());
  }
  return false;
}
}  // namespace

ApiConfigurator& ApiConfigurator::instance() {
  static ApiConfigurator configurator;
  return configurator;
}

QCoro::Task<void> ApiConfigurator::initialize(bool reset) {
  Preferences& prefs = Preferences::instance();
  if (reset) {
    diag(QStringLiteral("ApiConfigurator: Forced initialization"));
    const bool saved = prefs.setString(QStringLiteral("api_base_url"), QStringLiteral(KORVANE_DEFAULT_BASE_URL)) &&
                       prefs.setString(QStringLiteral("api_prefix"), QStringLiteral("/client")) &&
                       prefs.setInt(QStringLiteral("api_connect_timeout"), 15000) &&
                       prefs.setInt(QStringLiteral("api_receive_timeout"), 15000) &&
                       prefs.setBool(QStringLiteral("api_enable_logging"), true) &&
                       prefs.setBool(QStringLiteral("api_offline_mode"), false) &&
                       prefs.setBool(QStringLiteral("api_debug_mode"), false);
    diag(saved ? QStringLiteral("ApiConfigurator: Configuration saved to preferences")
               : QStringLiteral("ApiConfigurator: Failed to save configuration - ") + prefs.lastError());
    co_return;
  }
  bool any = false;
  for (const Setting& setting : kSettings) any = readSafely(setting) || any;
  if (!any) {
    diag(QStringLiteral("ApiConfigurator: No saved configuration found, using default configuration"));
    co_return;
  }
  diag(QStringLiteral("ApiConfigurator: Initialization completed"));
}
