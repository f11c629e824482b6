/*
 * Carries the server settings between the stored preferences, ApiConfig and the live ApiClient.
 * Loading reads each stored value, drops those that cannot be used and hands the rest to the
 * client in one call, with the offline flag set on ApiConfig afterwards. An update works the other
 * way round: the value is put into force first and written to the preferences second, so a value
 * the client refuses is not stored. An empty string means success throughout, and a failure is
 * logged before its text is returned. The preferences, ApiConfig and ApiClient must exist before
 * initInstance and outlive this object, which holds references to them.
 */
#include "core/api/api_configurator.h"

#include <QCoreApplication>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/app/app_services.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/preferences.h"
#include "core/app/setting.h"
#include "core/util/service_slot.h"

namespace {

// The seven server settings as stored; an absent one leaves the client's value as it is.
struct ApiSettings {
  // Ties each setting to its preference key and default. The key texts are the stored format: if
  // one is changed, a value saved under the old key is no longer found and counts as absent.
  explicit ApiSettings(Preferences& preferences)
      : baseUrl(preferences, QStringLiteral("api_base_url"), ApiConfig::defaultBaseUrl()),
        apiPrefix(preferences, QStringLiteral("api_prefix"), QString::fromLatin1(ApiConfig::kDefaultApiPrefix)),
        connectTimeout(preferences, QStringLiteral("api_connect_timeout"), ApiConfig::kDefaultConnectTimeout),
        receiveTimeout(preferences, QStringLiteral("api_receive_timeout"), ApiConfig::kDefaultReceiveTimeout),
        enableLogging(preferences, QStringLiteral("api_enable_logging"), ApiConfig::kDefaultEnableLogging),
        offlineMode(preferences, QStringLiteral("api_offline_mode"), ApiConfig::kDefaultOfflineMode),
        debugMode(preferences, QStringLiteral("api_debug_mode"), ApiConfig::kDefaultDebugMode) {}

  Setting<QString> baseUrl;
  Setting<QString> apiPrefix;
  Setting<int> connectTimeout;
  Setting<int> receiveTimeout;
  Setting<bool> enableLogging;
  Setting<bool> offlineMode;
  Setting<bool> debugMode;

  // Takes the names from the settings themselves, so the clearing code has no second list of keys
  // to keep in step. A new setting must be added here too, or a reset leaves its key behind.
  QStringList keys() const {
    return {baseUrl.key(),       apiPrefix.key(),   connectTimeout.key(), receiveTimeout.key(),
            enableLogging.key(), offlineMode.key(), debugMode.key()};
  }
};

QString onOff(bool on) { return on ? QStringLiteral("启用") : QStringLiteral("禁用"); }

QString typeText(Preferences::Type type) {
  switch (type) {
    case Preferences::Type::Text: return QStringLiteral("String");
    case Preferences::Type::Integer: return QStringLiteral("int");
    case Preferences::Type::Boolean: return QStringLiteral("bool");
    case Preferences::Type::Double: return QStringLiteral("double");
    case Preferences::Type::TextList: return QStringLiteral("List<String>");
    default: return QStringLiteral("unknown");
  }
}

// The fallback text matters because callers return this string as their result, and an empty one
// would read as success.
QString writeError(const Preferences& preferences) {
  const QString error = preferences.lastError();
  return error.isEmpty() ? QStringLiteral("the preferences could not be written") : error;
}

// Failure line + error, and the error handed back.
QString failed(const QString& line, const QString& error) {
  diag(line + error);
  return error;
}

// Returns nothing, since the caller treats the value as absent whether or not the removal worked;
// a failed removal is only logged. The texts go to one arg call, so a "%1" inside the error is not
// taken for a placeholder.
void removeCorrupted(Preferences& preferences, const QString& kind, const QString& k, const QString& error) {
  diag(QStringLiteral("ApiConfigurator: Failed to get %1 for key %2: %3").arg(kind, k, error));
  if (preferences.remove(k)) {
    diag(QStringLiteral("ApiConfigurator: Removed corrupted %1 key: %2").arg(kind, k));
  } else {
    diag(QStringLiteral("ApiConfigurator: Failed to remove corrupted %1 key %2: %3")
             .arg(kind, k, writeError(preferences)));
  }
}

template <typename T>
QString kindText() {
  // Covers the three value types that ApiSettings uses; a setting of another type needs its own
  // branch here.
  if constexpr (std::is_same_v<T, QString>) return QStringLiteral("string");
  if constexpr (std::is_same_v<T, int>) return QStringLiteral("int");
  if constexpr (std::is_same_v<T, bool>) return QStringLiteral("bool");
}

// The stored value; one that cannot be used is logged and removed, so the next start does not trip on it.
template <typename T>
std::optional<T> safeGet(Preferences& preferences, const Setting<T>& setting) {
  switch (setting.state()) {
    case Setting<T>::State::Absent: return std::nullopt;
    case Setting<T>::State::Usable: return setting.stored();
    // For a text stored where a number belongs, the logged reason reads "stored value is String,
    // not int". The type has to be read before the key is removed, which is why the message is
    // built as an argument.
    case Setting<T>::State::WrongType:
      removeCorrupted(preferences, kindText<T>(), setting.key(),
                      QStringLiteral("stored value is %1, not %2")
                          .arg(typeText(preferences.typeOf(setting.key())), typeText(Setting<T>::type())));
      return std::nullopt;
    case Setting<T>::State::Refused:
      // The value is read back as an integer for the log line, with 0 shown if it cannot be read
      // that way.
      removeCorrupted(
          preferences, kindText<T>(), setting.key(),
          QStringLiteral("stored value %1 is out of range").arg(preferences.getInt(setting.key()).value_or(0)));
      return std::nullopt;
  }
  return std::nullopt;
}

ServiceSlot<ApiConfigurator> g_apiConfigurator("ApiConfigurator");
}  // namespace

void ApiConfigurator::initInstance(const AppServices& services) {
  // The three pointers are dereferenced here, so the preferences, ApiConfig and ApiClient must
  // already have been made.
  g_apiConfigurator.create(new ApiConfigurator(*services.preferences, *services.apiConfig, *services.api));
}

void ApiConfigurator::freeInstance() { g_apiConfigurator.free(); }

ApiConfigurator& ApiConfigurator::instance() { return g_apiConfigurator.get(); }

ApiConfigurator::ApiConfigurator(Preferences& preferences, ApiConfig& config, ApiClient& client)
    : m_preferences(preferences), m_config(config), m_client(client) {}

QCoro::Task<void> ApiConfigurator::initialize(bool reset) {
  if (reset) {
    diag(QStringLiteral("ApiConfigurator: Forced initialization"));
    m_config.resetToDefaults();
    // Started, not waited for: a failure shows only as its own line. It writes six keys; the debug flag is
    // written only by updateDebugMode.
    detachTask(QCoreApplication::instance(), "ApiConfigurator::saveCurrentConfig", saveCurrentConfig());
    co_return;
  }
  // The load reports a failure as text, and this method turns it into a log line, so the caller of
  // initialize gets no result to check.
  const QString error = co_await loadConfigFromPreferences();
  if (error.isEmpty()) {
    diag(QStringLiteral("ApiConfigurator: Initialization completed"));
  } else {
    diag(QStringLiteral("ApiConfigurator: Initialization failed - ") + error);
    // A refused value may come after others that ApiConfig has already accepted, so all of its
    // values go back to defaults rather than staying half loaded.
    m_config.resetToDefaults();
  }
}

QCoro::Task<QString> ApiConfigurator::loadConfigFromPreferences() {
  const ApiSettings stored(m_preferences);
  ApiClientConfig config;
  // An empty optional means "leave this one alone", so a setting that is absent or was just
  // removed does not overwrite the value in force.
  config.baseUrl = safeGet(m_preferences, stored.baseUrl);
  config.apiPrefix = safeGet(m_preferences, stored.apiPrefix);
  config.connectTimeout = safeGet(m_preferences, stored.connectTimeout);
  config.receiveTimeout = safeGet(m_preferences, stored.receiveTimeout);
  config.enableLogging = safeGet(m_preferences, stored.enableLogging);
  const std::optional<bool> offline = safeGet(m_preferences, stored.offlineMode);
  config.debugMode = safeGet(m_preferences, stored.debugMode);

  // These tests ask whether a value is present, not whether it is true: a stored enableLogging of
  // false still counts as a saved configuration.
  const bool anyClientValue = config.baseUrl || config.apiPrefix || config.connectTimeout || config.receiveTimeout ||
                              config.enableLogging || config.debugMode;
  if (!anyClientValue && !offline) {
    diag(QStringLiteral("ApiConfigurator: No saved configuration found, using default configuration"));
    co_return QString();
  }
  const QString error = m_client.applyNewConfig(config);
  if (!error.isEmpty()) co_return failed(QStringLiteral("ApiConfigurator: Failed to load configuration - "), error);
  // The offline flag has no place in ApiClientConfig, so it goes straight to ApiConfig, and only
  // once the client has accepted the rest. A stored false is applied as well as a stored true.
  if (offline) m_config.setOfflineMode(*offline);
  diag(QStringLiteral("ApiConfigurator: Configuration loaded from preferences"));
  co_return QString();
}

QCoro::Task<QString> ApiConfigurator::saveCurrentConfig() {
  const ApiConfig& config = m_config;
  const ApiSettings stored(m_preferences);
  // The chain stops at the first write that fails: if the connect time-out cannot be written, the
  // base URL and prefix before it stay stored and the three settings after it are not tried.
  const bool ok = stored.baseUrl.write(config.baseUrl()) && stored.apiPrefix.write(config.apiPrefix()) &&
                  stored.connectTimeout.write(config.connectTimeout()) &&
                  stored.receiveTimeout.write(config.receiveTimeout()) &&
                  stored.enableLogging.write(config.enableLogging()) && stored.offlineMode.write(config.offlineMode());
  if (!ok)
    co_return failed(QStringLiteral("ApiConfigurator: Failed to save configuration - "), writeError(m_preferences));
  diag(QStringLiteral("ApiConfigurator: Configuration saved"));
  co_return QString();
}

// The client takes the address before it is stored. If the write then fails, its error is returned
// while the new address stays in force for this run. The text is stored as given, and a trailing
// slash is trimmed again by the ApiConfig setter on the next load.
QCoro::Task<QString> ApiConfigurator::updateBaseUrl(QString url) {
  const QString line = QStringLiteral("ApiConfigurator: Failed to update baseUrl - ");
  if (const QString error = m_client.updateBaseUrl(url); !error.isEmpty()) co_return failed(line, error);
  if (!ApiSettings(m_preferences).baseUrl.write(url)) co_return failed(line, writeError(m_preferences));
  diag(QStringLiteral("ApiConfigurator: baseUrl updated and saved"));
  co_return QString();
}

QCoro::Task<QString> ApiConfigurator::updateApiPrefix(QString prefix) {
  const QString line = QStringLiteral("ApiConfigurator: Failed to update apiPrefix - ");
  m_config.setApiPrefix(prefix);
  ApiClientConfig config;
  config.apiPrefix = prefix;
  // Passing the prefix through applyNewConfig is what gets the client built again; setting it on
  // ApiConfig alone would leave the live client on its old address.
  if (const QString error = m_client.applyNewConfig(config); !error.isEmpty()) {
    co_return failed(line, error);
  }
  // The text is stored as typed: "client" is saved without a slash and becomes "/client" in the
  // setter when it is next loaded.
  if (!ApiSettings(m_preferences).apiPrefix.write(prefix)) co_return failed(line, writeError(m_preferences));
  diag(QStringLiteral("ApiConfigurator: apiPrefix updated and saved"));
  co_return QString();
}

QCoro::Task<QString> ApiConfigurator::updateConnectTimeout(int ms) {
  const QString line = QStringLiteral("ApiConfigurator: Failed to update connectTimeout - ");
  // A time-out of 0 or less is refused at this step, so the stored value stays as it was.
  if (const QString error = m_client.updateConnectTimeout(ms); !error.isEmpty()) {
    co_return failed(line, error);
  }
  if (!ApiSettings(m_preferences).connectTimeout.write(ms)) co_return failed(line, writeError(m_preferences));
  diag(QStringLiteral("ApiConfigurator: connectTimeout updated and saved"));
  co_return QString();
}

QCoro::Task<QString> ApiConfigurator::updateReceiveTimeout(int ms) {
  const QString line = QStringLiteral("ApiConfigurator: Failed to update receiveTimeout - ");
  // Works as for the connect time-out: a refusal returns before anything is written.
  if (const QString error = m_client.updateReceiveTimeout(ms); !error.isEmpty()) {
    co_return failed(line, error);
  }
  if (!ApiSettings(m_preferences).receiveTimeout.write(ms)) co_return failed(line, writeError(m_preferences));
  diag(QStringLiteral("ApiConfigurator: receiveTimeout updated and saved"));
  co_return QString();
}

QCoro::Task<QString> ApiConfigurator::updateLoggingEnabled(bool on) {
  // This call has no result, so the write below is the only step that can fail.
  m_client.updateLoggingEnabled(on);
  if (!ApiSettings(m_preferences).enableLogging.write(on)) {
    co_return failed(QStringLiteral("ApiConfigurator: Failed to update logging settings - "),
                     writeError(m_preferences));
  }
  diag(QStringLiteral("ApiConfigurator: 日志") + onOff(on) + QStringLiteral("并保存"));
  co_return QString();
}

QCoro::Task<QString> ApiConfigurator::updateDebugMode(bool on) {
  // Sets the flag on ApiConfig directly, without going through the client, and then stores it
  // under its own key. saveCurrentConfig leaves that key out.
  m_config.setDebugMode(on);
  if (!ApiSettings(m_preferences).debugMode.write(on)) {
    co_return failed(QStringLiteral("ApiConfigurator: Failed to update debug mode - "), writeError(m_preferences));
  }
  diag(QStringLiteral("ApiConfigurator: 调试模式") + onOff(on) + QStringLiteral("并保存"));
  co_return QString();
}

QCoro::Task<QString> ApiConfigurator::updateOfflineMode(bool on) {
  // ApiConfig also passes the flag on to the app-wide one, so the change shows at once, even if
  // the write below fails.
  m_config.setOfflineMode(on);
  if (!ApiSettings(m_preferences).offlineMode.write(on)) {
    co_return failed(QStringLiteral("ApiConfigurator: Failed to update offline mode - "), writeError(m_preferences));
  }
  diag(QStringLiteral("ApiConfigurator: 离线模式") + onOff(on) + QStringLiteral("并保存"));
  co_return QString();
}

QCoro::Task<QString> ApiConfigurator::resetToDefaults() {
  // Needed besides the client call below, because the offline flag is not among the values that
  // applyNewConfig takes.
  m_config.resetToDefaults();
  ApiClientConfig defaults;
  defaults.apiPrefix = QString::fromLatin1(ApiConfig::kDefaultApiPrefix);
  defaults.baseUrl = ApiConfig::defaultBaseUrl();
  defaults.connectTimeout = ApiConfig::kDefaultConnectTimeout;
  defaults.receiveTimeout = ApiConfig::kDefaultReceiveTimeout;
  defaults.enableLogging = ApiConfig::kDefaultEnableLogging;
  defaults.debugMode = ApiConfig::kDefaultDebugMode;
  QString error = m_client.applyNewConfig(defaults);
  // The stored keys are removed only after the client has accepted the defaults; a refusal leaves
  // the preferences untouched. With the keys gone, the next load finds them absent and keeps the
  // defaults.
  if (error.isEmpty()) error = safeClearPreferences();
  if (!error.isEmpty()) co_return failed(QStringLiteral("ApiConfigurator: Failed to reset configuration - "), error);
  diag(QStringLiteral("ApiConfigurator: Configuration reset to default values"));
  co_return QString();
}

// Goes through every key even when one cannot be removed, and collects those that stay. Returns an
// empty string when none is left, otherwise a text that names them.
QString ApiConfigurator::safeClearPreferences() {
  Preferences& prefs = m_preferences;
  QStringList stuck;
  for (const QString& k : ApiSettings(m_preferences).keys()) {
    if (!prefs.contains(k)) continue;
    if (prefs.remove(k)) {
      diag(QStringLiteral("ApiConfigurator: Successfully removed key: ") + k);
      continue;
    }
    diag(QStringLiteral("ApiConfigurator: Failed to remove key %1: %2").arg(k, writeError(m_preferences)));
    // Second attempt: the value is overwritten with an empty text and the removal tried once more.
    // If the overwrite fails, the removal is not repeated and the key counts as stuck.
    if (prefs.setString(k, QString()) && prefs.remove(k)) {
      diag(QStringLiteral("ApiConfigurator: Force cleared corrupted key: ") + k);
      continue;
    }
    // The user's other preferences are never cleared to get rid of a server setting.
    diag(QStringLiteral("ApiConfigurator: Failed to force clear key %1: %2").arg(k, writeError(m_preferences)));
    stuck << k;
  }
  // With two stuck keys the text reads "the keys api_prefix, api_debug_mode could not be removed
  // from the stored preferences".
  if (stuck.isEmpty()) return {};
  return QStringLiteral("the keys %1 could not be removed from the stored preferences")
      .arg(stuck.join(QStringLiteral(", ")));
}
