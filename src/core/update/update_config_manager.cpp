/*
 * Keeps the update settings in memory and in step with their stored copies in Preferences, and
 * tells listeners through changed(). Loading is all or nothing, while saving goes key by key. The
 * single-setting updates change memory and signal first and write afterwards, so a failed write
 * leaves the new value in force for this run and returns the reason.
 */
#include "core/update/update_config_manager.h"

#include <QNetworkAccessManager>

#include "core/app/app_services.h"
#include "core/app/diagnostics.h"
#include "core/app/preferences.h"
#include "core/app/setting.h"
#include "core/util/service_slot.h"
#include "core/util/web_address.h"

namespace {
ServiceSlot<UpdateConfigManager> g_instance("UpdateConfigManager");

const QString kPrefix = QStringLiteral("UpdateConfigManager: ");

// The reason is the preferences' last error, so call this straight after the failed write, before
// another access can replace it. Without a reason the text ends at the key.
QString writeFailure(const Preferences& preferences, const QString& key) {
  const QString reason = preferences.lastError();
  return QStringLiteral("cannot store ") + key + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
}

// The four update settings as stored.
struct UpdateSettings {
  // Ties each setting to its key and default in one place for loading, saving and single updates.
  // Values already stored are found by these keys, so renaming one leaves its old value behind.
  explicit UpdateSettings(Preferences& preferences)
      : feedUrl(preferences, QStringLiteral("update_feed_url"), UpdateConfigManager::defaultFeedUrl()),
        autoCheck(preferences, QStringLiteral("update_auto_check"), UpdateConfigManager::kDefaultAutoCheck),
        checkInterval(preferences, QStringLiteral("update_check_interval"), UpdateConfigManager::kDefaultCheckInterval),
        channel(preferences, QStringLiteral("update_channel"), QLatin1String(UpdateConfigManager::kDefaultChannel)) {}

  Setting<QString> feedUrl;
  Setting<bool> autoCheck;
  Setting<int> checkInterval;
  Setting<QString> channel;
};

// "" when the stored value is absent or usable, else why it cannot be read.
template <typename T>
QString unreadable(const Setting<T>& setting, const char* type) {
  // The type argument only words the message; the verdict comes from the setting's state.
  const auto state = setting.state();
  if (state == Setting<T>::State::WrongType)
    return setting.key() + QStringLiteral(" is not stored as ") + QLatin1String(type);
  if (state == Setting<T>::State::Refused) return setting.key() + QStringLiteral(" is out of range");
  return {};
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The line of one update operation: "" when its key was written, else the failure.
QString reportUpdate(const Preferences& preferences, const QString& key, bool written, const char* name,
                     const QString& value) {
  // The caller's write runs while the arguments are evaluated, so the last error read here belongs
  // to that write.
  if (!written) {
    const QString error = writeFailure(preferences, key);
    diag(kPrefix + QStringLiteral("Update ") + QLatin1String(name) + QStringLiteral(" failed - ") + error);
    return error;
  }
  diag(kPrefix + QLatin1String(name) + QStringLiteral(" updated to ") + value + QStringLiteral(" and saved"));
  return {};
}
}  // namespace

void UpdateConfigManager::initInstance(const AppServices& services) {
  // Dereferences the bundle's preferences, so that service must be made first and freed later: the
  // manager keeps a reference to it.
  g_instance.create(new UpdateConfigManager(*services.preferences));
}

void UpdateConfigManager::freeInstance() { g_instance.free(); }

UpdateConfigManager& UpdateConfigManager::instance() { return g_instance.get(); }

QString UpdateConfigManager::defaultFeedUrl() { return QStringLiteral(KORVANE_DEFAULT_UPDATE_FEED_URL); }

// Starts from the defaults and reads nothing stored; the stored values arrive only with initialize
// or loadConfigFromPreferences.
UpdateConfigManager::UpdateConfigManager(Preferences& preferences)
    : m_preferences(preferences), m_feedUrl(defaultFeedUrl()), m_selectedChannel(QLatin1String(kDefaultChannel)) {}

void UpdateConfigManager::initialize(bool force) {
  if (force) {
    resetToDefaults();
    // The returned failure is not passed on; it shows only in the line that saveCurrentConfig
    // writes.
    saveCurrentConfig();
    diag(kPrefix + QStringLiteral("Force initialization"));
    return;
  }
  const QString error = loadConfigFromPreferences();
  if (!error.isEmpty()) {
    diag(kPrefix + QStringLiteral("Initialization failed - ") + error);
    // Resets memory only: the unreadable value stays in the preferences until a later save or
    // update writes over it.
    resetToDefaults();
    return;
  }
  diag(kPrefix + QStringLiteral("Initialization completed"));
}

QString UpdateConfigManager::loadConfigFromPreferences() {
  const UpdateSettings stored(m_preferences);
  // All the settings are checked before the first one is taken over, so a failure leaves memory
  // untouched and sends no signal. The first failure is the one reported: with the interval stored
  // as text and the channel also bad, only the interval is named.
  QString error = unreadable(stored.feedUrl, "text");
  if (error.isEmpty()) error = unreadable(stored.autoCheck, "a boolean");
  if (error.isEmpty()) error = unreadable(stored.checkInterval, "an integer");
  if (error.isEmpty()) error = unreadable(stored.channel, "text");
  if (!error.isEmpty()) {
    diag(kPrefix + QStringLiteral("Load configuration failed - ") + error);
    return error;
  }
  // A key that was never stored keeps the value in memory, which need not be the default if it was
  // changed earlier in the run.
  if (const auto url = stored.feedUrl.stored()) m_feedUrl = *url;
  if (const auto on = stored.autoCheck.stored()) m_autoCheckEnabled = *on;
  if (const auto seconds = stored.checkInterval.stored()) m_checkInterval = *seconds;
  if (const auto channel = stored.channel.stored()) m_selectedChannel = *channel;
  diag(kPrefix + QStringLiteral("Configuration loaded"));
  // Sent once, after the last value is in place, so a listener never sees a half-loaded mix.
  emit changed();
  return {};
}

QString UpdateConfigManager::saveCurrentConfig() {
  const UpdateSettings stored(m_preferences);
  QString error;
  // The chain stops at the first failed write and undoes nothing: if the interval fails, the
  // address and the automatic-check flag are already stored and the channel is not tried.
  if (!stored.feedUrl.write(m_feedUrl)) {
    error = writeFailure(m_preferences, stored.feedUrl.key());
  } else if (!stored.autoCheck.write(m_autoCheckEnabled)) {
    error = writeFailure(m_preferences, stored.autoCheck.key());
  } else if (!stored.checkInterval.write(m_checkInterval)) {
    error = writeFailure(m_preferences, stored.checkInterval.key());
  } else if (!stored.channel.write(m_selectedChannel)) {
    error = writeFailure(m_preferences, stored.channel.key());
  }
  diag(kPrefix + (error.isEmpty() ? QStringLiteral("Configuration saved")
                                  : QStringLiteral("Save configuration failed - ") + error));
  return error;
}

// Changes memory and signals, but stores nothing; a caller that wants the defaults kept must save
// them, as the forced initialize does.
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
  // Listeners run before the write below, so they must read the new value from this object; the
  // preferences still hold the old one.
  emit changed();
  const Setting<QString> setting = UpdateSettings(m_preferences).feedUrl;
  // The full address is stored, while the log line gets the form that web_address::shown returns.
  return reportUpdate(m_preferences, setting.key(), setting.write(url), "feedUrl", web_address::shown(url));
}

QString UpdateConfigManager::updateAutoCheck(bool enabled) {
  m_autoCheckEnabled = enabled;
  emit changed();
  const Setting<bool> setting = UpdateSettings(m_preferences).autoCheck;
  return reportUpdate(m_preferences, setting.key(), setting.write(enabled), "autoCheck", boolText(enabled));
}

QString UpdateConfigManager::updateCheckInterval(int seconds) {
  m_checkInterval = seconds;
  emit changed();
  const Setting<int> setting = UpdateSettings(m_preferences).checkInterval;
  // The value is stored as a plain count of seconds, with no conversion on the way.
  return reportUpdate(m_preferences, setting.key(), setting.write(seconds), "checkInterval", QString::number(seconds));
}

// Only records the choice and signals it; the feed is not checked again from here.
QString UpdateConfigManager::updateUpdateChannel(const QString& channel) {
  m_selectedChannel = channel;
  emit changed();
  const Setting<QString> setting = UpdateSettings(m_preferences).channel;
  return reportUpdate(m_preferences, setting.key(), setting.write(channel), "updateChannel", channel);
}

// Made on first use and then shared by later callers. Call it from the thread this object lives
// in, since a Qt child must share its parent's thread.
QNetworkAccessManager& UpdateConfigManager::network() {
  // Freed with the service, while the application is whole.
  if (!m_network) m_network = new QNetworkAccessManager(this);
  return *m_network;
}
