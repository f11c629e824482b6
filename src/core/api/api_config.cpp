/*
 * Keeps the server connection's settings in memory: a setter checks or tidies its value where
 * needed, stores it and writes a diagnostic line. Nothing here writes preferences or rebuilds the
 * network client. The root in the service bundle is looked up at the moment of use, for the
 * time-out refusals and the offline flag. initInstance has to run before instance is used.
 */
#include "core/api/api_config.h"

#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/common_flag_provider.h"
#include "core/app/diagnostics.h"
#include "core/util/service_slot.h"
#include "core/util/web_address.h"

namespace {
QString enabledWord(bool on) { return on ? QStringLiteral("启用") : QStringLiteral("禁用"); }

ServiceSlot<ApiConfig> g_apiConfig("ApiConfig");
}  // namespace

void ApiConfig::initInstance(const AppServices& services) { g_apiConfig.create(new ApiConfig(services)); }

void ApiConfig::freeInstance() { g_apiConfig.free(); }

ApiConfig& ApiConfig::instance() { return g_apiConfig.get(); }

QString ApiConfig::defaultBaseUrl() { return QStringLiteral(KORVANE_DEFAULT_BASE_URL); }

// Only the pointer to the bundle is kept, so the bundle must outlive this object. The numbers and
// flags already have their defaults from the member initialisers.
ApiConfig::ApiConfig(const AppServices& services) : m_services(&services) {
  m_baseUrl = defaultBaseUrl();
  m_apiPrefix = QString::fromLatin1(kDefaultApiPrefix);
}

QString ApiConfig::setBaseUrl(const QString& url) {
  if (url.isEmpty()) return QStringLiteral("API baseUrl cannot be empty");
  m_baseUrl = url.endsWith(QLatin1Char('/')) ? url.chopped(1) : url;
  diag(QStringLiteral("ApiConfig: baseUrl updated to ") + web_address::shown(m_baseUrl));
  return {};
}

QString ApiConfig::setApiPrefix(const QString& prefix) {
  // "client" becomes "/client", while an empty prefix stays empty, so that apiUrl is then the base
  // URL alone. No prefix is refused.
  m_apiPrefix = (prefix.isEmpty() || prefix.startsWith(QLatin1Char('/'))) ? prefix : QLatin1Char('/') + prefix;
  diag(QStringLiteral("ApiConfig: apiPrefix updated to ") + m_apiPrefix);
  return {};
}

QString ApiConfig::setConnectTimeout(int ms) {
  // Zero is refused like a negative number; 1 ms is the smallest value accepted.
  if (ms <= 0) return rootText(m_services->root, QStringLiteral("gui_connectTimeoutMustBePositive"));
  m_connectTimeout = ms;
  diag(QStringLiteral("ApiConfig: connectTimeout updated to %1 ms").arg(ms));
  return {};
}

QString ApiConfig::setReceiveTimeout(int ms) {
  if (ms <= 0) return rootText(m_services->root, QStringLiteral("gui_receiveTimeoutMustBePositive"));
  m_receiveTimeout = ms;
  diag(QStringLiteral("ApiConfig: receiveTimeout updated to %1 ms").arg(ms));
  return {};
}

void ApiConfig::setEnableLogging(bool on) {
  m_enableLogging = on;
  diag(QStringLiteral("ApiConfig: enableLogging 已") + enabledWord(on));
}

void ApiConfig::setDebugMode(bool on) {
  m_debugMode = on;
  diag(QStringLiteral("ApiConfig: debugMode 已") + enabledWord(on));
}

void ApiConfig::setOfflineMode(bool on) {
  m_offlineMode = on;
  // The value above is stored even without a root or a flag provider; only the app-wide flag is
  // then left as it was.
  if (AppRoot* root = m_services->root) {
    if (auto* flags = root->get<CommonFlagProvider>()) flags->setIsOffline(on);
  }
  diag(QStringLiteral("ApiConfig: offlineMode 已") + enabledWord(on));
}

void ApiConfig::resetToDefaults() {
  m_baseUrl = defaultBaseUrl();
  m_apiPrefix = QString::fromLatin1(kDefaultApiPrefix);
  m_connectTimeout = kDefaultConnectTimeout;
  m_receiveTimeout = kDefaultReceiveTimeout;
  m_enableLogging = kDefaultEnableLogging;
  m_offlineMode = kDefaultOfflineMode;
  m_debugMode = kDefaultDebugMode;
  diag(QStringLiteral("ApiConfig: reset to default configuration"));
}

Json ApiConfig::getSummary() const {
  Json j = Json::object();
  j["baseUrl"] = m_baseUrl.toStdString();
  j["apiPrefix"] = m_apiPrefix.toStdString();
  j["apiUrl"] = apiUrl().toStdString();
  j["connectTimeout"] = m_connectTimeout;
  j["receiveTimeout"] = m_receiveTimeout;
  j["enableLogging"] = m_enableLogging;
  j["offlineMode"] = m_offlineMode;
  j["debugMode"] = m_debugMode;
  return j;
}
