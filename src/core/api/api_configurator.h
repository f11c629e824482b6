#pragma once
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// Keeps the server settings of ApiConfig in the preferences under the seven "api_" keys. Every operation but
// initialize returns "" or the failure text (after writing its failure line).
class ApiConfigurator {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance();
  static void freeInstance();
  static ApiConfigurator& instance();

  static constexpr const char* kBaseUrlKey = "api_base_url";
  static constexpr const char* kApiPrefixKey = "api_prefix";
  static constexpr const char* kConnectTimeoutKey = "api_connect_timeout";
  static constexpr const char* kReceiveTimeoutKey = "api_receive_timeout";
  static constexpr const char* kEnableLoggingKey = "api_enable_logging";
  static constexpr const char* kOfflineModeKey = "api_offline_mode";
  static constexpr const char* kDebugModeKey = "api_debug_mode";

  // reset: defaults in memory, then all seven stored; otherwise the stored values are loaded. Never fails.
  QCoro::Task<void> initialize(bool reset);

  QCoro::Task<QString> loadConfigFromPreferences();
  QCoro::Task<QString> saveCurrentConfig();
  QCoro::Task<QString> updateBaseUrl(QString url);
  QCoro::Task<QString> updateApiPrefix(QString prefix);
  QCoro::Task<QString> updateConnectTimeout(int ms);
  QCoro::Task<QString> updateReceiveTimeout(int ms);
  QCoro::Task<QString> updateLoggingEnabled(bool on);
  QCoro::Task<QString> updateDebugMode(bool on);
  QCoro::Task<QString> updateOfflineMode(bool on);
  // Defaults in memory and in the client; the seven keys removed (no other preference is touched).
  QCoro::Task<QString> resetToDefaults();

 private:
  ApiConfigurator() = default;

  std::optional<QString> safeGetString(const QString& key);
  std::optional<int> safeGetInt(const QString& key);
  std::optional<bool> safeGetBool(const QString& key);
  void removeCorrupted(const QString& kind, const QString& key, const QString& error);
  QString safeClearPreferences();
};
