#include "core/update/update_config_manager.h"

#include <QNetworkAccessManager>

#include "core/app/diagnostics.h"
#include "core/app/preferences.h"
#include "core/util/service_slot.h"

namespace {
ServiceSlot<UpdateConfigManager> g_instance("UpdateConfigManager");

const QString kPrefix = QStringLiteral("UpdateConfigManager: ");

QString writeFailure(const QString& key) {
  const QString reason = Preferences::instance().lastError();
  return QStringLiteral("cannot store ") + key + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
}

QString wrongType(const QString& key, const char* type) {
  return key + QStringLiteral(" is not stored as ") + QLatin1String(type);
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The line of one update operation: "" when its key was written, else the failure.
QString reportUpdate(const char* key, bool written, const char* name, const QString& value) {
  if (!written) {
    const QString error = writeFailure(QLatin1String(key));
    diag(kPrefix + QStringLiteral("Update ") + QLatin1String(name) + QStringLiteral(" failed - ") + error);
    return error;
  }
  diag(kPrefix + QLatin1String(name) + QStringLiteral(" updated to ") + value + QStringLiteral(" and saved"));
  return {};
}
}  // namespace

void UpdateConfigManager::initInstance() { g_instance.create(new UpdateConfigManager()); }

void UpdateConfigManager::freeInstance() { g_instance.free(); }

UpdateConfigManager& UpdateConfigManager::instance() { return g_instance.get(); }

QString UpdateConfigManager::defaultFeedUrl() { return QStringLiteral(KORVANE_DEFAULT_UPDATE_FEED_URL); }

UpdateConfigManager::UpdateConfigManager()
    : m_feedUrl(defaultFeedUrl()), m_selectedChannel(QLatin1String(kDefaultChannel)) {}

void UpdateConfigManager::initialize(bool force) {
  if (force) {
    resetToDefaults();
    saveCurrentConfig();
    diag(kPrefix + QStringLiteral("Force initialization"));
    return;
  }
  const QString error = loadConfigFromPreferences();
  if (!error.isEmpty()) {
    diag(kPrefix + QStringLiteral("Initialization failed - ") + error);
    resetToDefaults();
    return;
  }
  diag(kPrefix + QStringLiteral("Initialization completed"));
}

QString UpdateConfigManager::loadConfigFromPreferences() {
  Preferences& store = Preferences::instance();
  const auto read = [&store](const char* key, Preferences::Type type, const char* typeName) -> QString {
    const QString name = QLatin1String(key);
    if (!store.contains(name) || store.typeOf(name) == type) return {};
    return wrongType(name, typeName);
  };
  QString error = read(kFeedUrlKey, Preferences::Type::Text, "text");
  if (error.isEmpty()) error = read(kAutoCheckKey, Preferences::Type::Boolean, "a boolean");
  if (error.isEmpty()) error = read(kCheckIntervalKey, Preferences::Type::Integer, "an integer");
  if (error.isEmpty()) error = read(kChannelKey, Preferences::Type::Text, "text");
  if (!error.isEmpty()) {
    diag(kPrefix + QStringLiteral("Load configuration failed - ") + error);
    return error;
  }
  if (const auto url = store.getString(QLatin1String(kFeedUrlKey))) m_feedUrl = *url;
  if (const auto on = store.getBool(QLatin1String(kAutoCheckKey))) m_autoCheckEnabled = *on;
  if (const auto seconds = store.getInt(QLatin1String(kCheckIntervalKey))) m_checkInterval = static_cast<int>(*seconds);
  if (const auto channel = store.getString(QLatin1String(kChannelKey))) m_selectedChannel = *channel;
  diag(kPrefix + QStringLiteral("Configuration loaded"));
  emit changed();
  return {};
}

QString UpdateConfigManager::saveCurrentConfig() {
  Preferences& store = Preferences::instance();
  QString error;
  if (!store.setString(QLatin1String(kFeedUrlKey), m_feedUrl)) {
    error = writeFailure(QLatin1String(kFeedUrlKey));
  } else if (!store.setBool(QLatin1String(kAutoCheckKey), m_autoCheckEnabled)) {
    error = writeFailure(QLatin1String(kAutoCheckKey));
  } else if (!store.setInt(QLatin1String(kCheckIntervalKey), m_checkInterval)) {
    error = writeFailure(QLatin1String(kCheckIntervalKey));
  } else if (!store.setString(QLatin1String(kChannelKey), m_selectedChannel)) {
    error = writeFailure(QLatin1String(kChannelKey));
  }
  diag(kPrefix + (error.isEmpty() ? QStringLiteral("Configuration saved")
                                  : QStringLiteral("Save configuration failed - ") + error));
  return error;
}

void UpdateConfigManager::resetToDefaults() {
  m_feedUrl = defaultFeedUrl();
  m_autoCheckEnabled = kDefaultAutoCheck;
  m_checkInterval = kDefaultCheckInterval;
  m_selectedChannel = QLatin1String(kDefaultChannel);
  diag(kPrefix + QStringLiteral("Configuration reset to default values"));
  emit changed();
}

QString UpdateConfigManager::updateFeedUrl(const QString& url) {
  m_feedUrl = url;
  emit changed();
  return reportUpdate(kFeedUrlKey, Preferences::instance().setString(QLatin1String(kFeedUrlKey), url), "feedUrl", url);
}

QString UpdateConfigManager::updateAutoCheck(bool enabled) {
  m_autoCheckEnabled = enabled;
  emit changed();
  return reportUpdate(kAutoCheckKey, Preferences::instance().setBool(QLatin1String(kAutoCheckKey), enabled),
                      "autoCheck", boolText(enabled));
}

QString UpdateConfigManager::updateCheckInterval(int seconds) {
  m_checkInterval = seconds;
  emit changed();
  return reportUpdate(kCheckIntervalKey, Preferences::instance().setInt(QLatin1String(kCheckIntervalKey), seconds),
                      "checkInterval", QString::number(seconds));
}

QString UpdateConfigManager::updateUpdateChannel(const QString& channel) {
  m_selectedChannel = channel;
  emit changed();
  return reportUpdate(kChannelKey, Preferences::instance().setString(QLatin1String(kChannelKey), channel),
                      "updateChannel", channel);
}

QNetworkAccessManager& UpdateConfigManager::network() {
  // Freed with the service, while the application is whole.
  if (!m_network) m_network = new QNetworkAccessManager(this);
  return *m_network;
}
