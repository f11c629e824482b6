#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "core/api/language_support_item.h"

class ApiConfigurator;
class AppRoot;
class CommonConfigManager;
class CommonFlagProvider;
class CoreUi;
class LanguageProvider;
class LoginSettingsGate;
class WindowHostClient;
struct AppServices;

// What the login page shows and does: the two fields, the remember and busy flags, the language menu, the login
// against the configuration server, the guest (offline) entry, the language choice and the calculator window.
// The page widget draws it and forwards input; it lives as long as the page, and a flow still running when the
// page goes finishes its store writes but shows nothing.
class LoginPageState : public QObject {
  Q_OBJECT
 public:
  using LanguageChange = std::function<void(const QString& code)>;

  // services: the window's (its root, the server settings, the user's store); languageCode and
  // onLanguageChange: the root's current language and its language-change handler.
  LoginPageState(const AppServices& services, QString languageCode, LanguageChange onLanguageChange,
                 QObject* parent = nullptr);
  ~LoginPageState() override;

  // Starts the four start steps without waiting for any; the language menu is ready when this returns.
  void initState();
  // Called by the page before initState: the language list's request waits until pageShown() (its first frame).
  void holdNetworkUntilShown();
  void pageShown();

  QString account() const { return m_account; }
  void setAccount(const QString& text) { m_account = text; }
  QString password() const { return m_password; }
  void setPassword(const QString& text) { m_password = text; }
  bool isPasswordVisible() const { return m_passwordVisible; }
  void togglePasswordVisible();
  bool rememberPassword() const { return m_rememberPassword; }
  void setRememberPassword(bool on);
  bool isBusy() const { return m_busy; }
  // Why the last login or guest entry failed, shown inside the page until the next attempt ("" when none).
  QString failureText() const { return m_failureText; }

  const QList<api::LanguageMenuEntry>& languages() const { return m_languages; }
  // The first selected entry, else the first.
  api::LanguageMenuEntry _currentLanguage() const;
  QString translate(const QString& key) const;

  QCoro::Task<void> _handleLogin();
  // The guest button: offline mode on and saved, then the home page. Works while a login is busy.
  QCoro::Task<void> _enterGuestMode();
  QCoro::Task<void> _selectLanguage(QString code);
  QCoro::Task<void> openCalculator();
  void logoDoubleTapped();

 signals:
  // Draw again (fields, flags, texts).
  void changed();
  // Push this named route on top of the login page.
  void routeRequested(const QString& name);
  void developerSettingsRequested();

 private:
  QCoro::Task<void> _initLanguages();
  void _initSystemVersion();
  QCoro::Task<void> _loadSettings();
  void _initializeLanguageConfig();
  void _saveLocalePreference(const QString& code);
  void setBusy(bool busy);
  void setFailureText(const QString& text);

  LanguageProvider* languageProvider() const;
  CommonFlagProvider* flags() const;

  QPointer<AppRoot> m_root;
  ApiConfigurator& m_apiConfigurator;
  CommonConfigManager& m_store;
  WindowHostClient& m_windows;
  CoreUi* m_ui;
  QString m_languageCode;
  LanguageChange m_onLanguageChange;
  QString m_account;
  QString m_password;
  bool m_passwordVisible = false;
  bool m_busy = false;
  bool m_rememberPassword = false;
  QString m_failureText;
  QList<api::LanguageMenuEntry> m_languages;
  // Opened when the settings load ends; outlives the page so a waiting start step always resumes.
  std::shared_ptr<LoginSettingsGate> m_settingsGate;
  std::shared_ptr<LoginSettingsGate> m_shownGate;
};
