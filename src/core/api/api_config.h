#pragma once
#include <QString>

#include "core/util/json.h"

struct AppServices;

// The seven values that describe the server connection. Holds values only: the live client picks a change up
// through the ApiClient operations. Setters return "" or the refusal text (and then change nothing).
class ApiConfig {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static ApiConfig& instance();

  static QString defaultBaseUrl();
  static constexpr const char* kDefaultApiPrefix = "/client";
  static constexpr int kDefaultConnectTimeout = 15000;
  static constexpr int kDefaultReceiveTimeout = 15000;
  static constexpr bool kDefaultEnableLogging = true;
  static constexpr bool kDefaultOfflineMode = false;
  static constexpr bool kDefaultDebugMode = false;

  QString baseUrl() const { return m_baseUrl; }
  QString apiPrefix() const { return m_apiPrefix; }
  QString apiUrl() const { return m_baseUrl + m_apiPrefix; }
  int connectTimeout() const { return m_connectTimeout; }
  int receiveTimeout() const { return m_receiveTimeout; }
  bool enableLogging() const { return m_enableLogging; }
  bool offlineMode() const { return m_offlineMode; }
  bool debugMode() const { return m_debugMode; }

  QString setBaseUrl(const QString& url);
  QString setApiPrefix(const QString& prefix);
  QString setConnectTimeout(int ms);
  QString setReceiveTimeout(int ms);
  void setEnableLogging(bool on);
  void setDebugMode(bool on);
  // Also sets the app-wide offline flag (CommonFlagProvider.isOffline) at the main window's root, when there is one.
  void setOfflineMode(bool on);
  // All seven values back to their defaults, without the setters (the app-wide offline flag is not touched).
  void resetToDefaults();

  // {"baseUrl", "apiPrefix", "apiUrl", "connectTimeout", "receiveTimeout", "enableLogging", "offlineMode",
  // "debugMode"}
  Json getSummary() const;

 private:
  // services: the owner's bundle, whose root (when there is one) shows the offline flag and the language.
  explicit ApiConfig(const AppServices& services);

  const AppServices* m_services;
  QString m_baseUrl;
  QString m_apiPrefix;
  int m_connectTimeout = kDefaultConnectTimeout;
  int m_receiveTimeout = kDefaultReceiveTimeout;
  bool m_enableLogging = kDefaultEnableLogging;
  bool m_offlineMode = kDefaultOfflineMode;
  bool m_debugMode = kDefaultDebugMode;
};
