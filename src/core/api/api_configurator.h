#pragma once
#include <QString>

#include <qcoro/qcorotask.h>

class ApiClient;
class ApiConfig;
class Preferences;
struct AppServices;

// Keeps the server settings of ApiConfig in the preferences under the seven "api_" keys. Every operation but
// initialize returns "" or the failure text (after writing its failure line).
class ApiConfigurator {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static ApiConfigurator& instance();
  ApiConfigurator(Preferences& preferences, ApiConfig& config, ApiClient& client);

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
  QString safeClearPreferences();

  Preferences& m_preferences;
  ApiConfig& m_config;
  ApiClient& m_client;
};
