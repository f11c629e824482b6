#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>

class Preferences;
class SecretStore;
struct AppServices;

// The settings that outlive a run and belong to no server or device: the interface language and the login
// data offered again at the next login (user name, the remember-password choice and, when chosen, the
// password). The password lives in the protected store only, never in the preferences or the log.
//
// Every operation sets its field at once, before anything is stored, and gives "" or the failure text.
class CommonConfigManager : public QObject {
  Q_OBJECT
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static CommonConfigManager& instance();
  // A manager over the given preferences and protected store (tests use another store; instance() the platform's).
  CommonConfigManager(Preferences& preferences, std::shared_ptr<SecretStore> secretStore, QObject* parent = nullptr);
  ~CommonConfigManager() override;

  // Replaces the protected store (tests of pages that use instance()).
  void setSecretStore(std::shared_ptr<SecretStore> secretStore);

  QString language() const { return m_language; }
  // The stored "common_language" ("en" when none), read without loading the rest (no secret store).
  static QString storedLanguage(Preferences& preferences);
  bool rememberPassword() const { return m_rememberPassword; }
  QString username() const { return m_username; }
  QString password() const { return m_password; }

  QCoro::Task<QString> loadConfigFromPreferences();
  QCoro::Task<QString> updateLanguage(QString code);
  QCoro::Task<QString> updateUsername(QString name);
  QCoro::Task<QString> updatePassword(QString text);
  QCoro::Task<QString> updateRememberPassword(bool flag);

 private:
  // Renews "common_password_expiry" to 7 days from now; a failure is logged, not raised.
  void setPasswordExpiry();
  QCoro::Task<QString> migratePlainPassword();

  Preferences& m_preferences;
  std::shared_ptr<SecretStore> m_secretStore;
  QString m_language = QStringLiteral("en");
  bool m_rememberPassword = false;
  QString m_username;
  QString m_password;
};
