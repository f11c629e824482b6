#include "core/account/login_page_state.h"

#include <qcoro/qcorosignal.h>
#include <QCryptographicHash>
#include <QOperatingSystemVersion>

#include "core/api/api_configurator.h"
#include "core/api/l10n.h"
#include "core/api/language_provider.h"
#include "core/api/view_models/user_view_model.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/common_config_manager.h"
#include "core/app/common_flag_provider.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/app/windows_controller_get.h"

// Opens once and stays open: the page's settings load has ended (whatever its outcome), or the page's first frame
// is on screen.
class LoginSettingsGate : public QObject {
  Q_OBJECT
 public:
  bool isOpen() const { return m_open; }
  void open() {
    if (m_open) return;
    m_open = true;
    emit opened();
  }

 signals:
  void opened();

 private:
  bool m_open = false;
};

namespace {
const QString kHome = QStringLiteral("/home");
const QString kLoginFailed = QStringLiteral("gui_loginFailed");

// Why a login did not go through: a key or server message shown translated, or another error shown as it is.
struct LoginFailure {
  QString text;
  bool translated = true;
};

QString translated(const QPointer<LanguageProvider>& language, const QString& key) {
  return language ? language->translate(key) : QString();
}

// The lower-case hexadecimal MD5 of the password's UTF-8 bytes: all the server ever receives of it.
QString passwordDigest(const QString& password) {
  return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

// The reply's own token, else its user's; a blank one is none.
std::optional<QString> loginToken(const ApiResponse<LoginResponse>& result) {
  if (result.status != ApiStatus::success || !result.data) return std::nullopt;
  return result.data->sessionToken();
}

// Marks the first entry when none is selected.
void selectFirstWhenNoneSelected(QList<api::LanguageMenuEntry>& entries) {
  if (entries.isEmpty()) return;
  for (const api::LanguageMenuEntry& entry : entries) {
    if (entry.isSelected) return;
  }
  const QString first = entries.first().code;
  for (api::LanguageMenuEntry& entry : entries) entry.isSelected = entry.code == first;
}

// The login from the switch to online mode to the stored password. Touches no page: it also ends when the
// page has gone. Store operations are started, not awaited: each changes the store's values at once.
QCoro::Task<std::optional<LoginFailure>> submitLogin(ApiConfigurator& api, CommonConfigManager& store, QString account,
                                                     QString password, QPointer<UserViewModel> user,
                                                     QPointer<LanguageProvider> language) {
  QString failure = co_await api.updateOfflineMode(false);
  if (failure.isEmpty()) failure = co_await api.saveCurrentConfig();
  if (!failure.isEmpty()) co_return LoginFailure{failure, false};
  diag(QStringLiteral("Before login: Offline mode disabled and settings saved"));

  if (account.isEmpty()) co_return LoginFailure{QStringLiteral("gui_pleaseEnterUsername")};
  detachTask(&store, "CommonConfigManager::updateUsername", store.updateUsername(account));
  if (password.isEmpty()) co_return LoginFailure{QStringLiteral("gui_pleaseEnterPassword")};
  if (!user) co_return LoginFailure{kLoginFailed};

  co_await user->loginWithPassword(account, passwordDigest(password));
  const ApiResponse<LoginResponse> result =
      user ? user->loginResponse() : ApiResponse<LoginResponse>::error(kLoginFailed);
  if (!loginToken(result)) {
    // No remembered password survives a login the server refused; one that failed to reach or to be read by the
    // server keeps it (a technician offline in the field still has it next time).
    if (user && user->loginRefused()) {
      detachTask(&store, "CommonConfigManager::updatePassword", store.updatePassword(QString()));
    }
    co_return LoginFailure{result.message.value_or(kLoginFailed)};
  }
  if (language) co_await language->initializeAfterLogin();
  // Kept only while remember is on, and then in the protected store.
  detachTask(&store, "CommonConfigManager::updatePassword", store.updatePassword(password));
  co_return std::nullopt;
}
}  // namespace

LoginPageState::LoginPageState(const AppServices& services, QString languageCode, LanguageChange onLanguageChange,
                               QObject* parent)
    : QObject(parent),
      m_root(services.root),
      m_apiConfigurator(*services.apiConfigurator),
      m_store(*services.commonConfig),
      m_windows(*services.windowHost),
      m_ui(services.ui),
      m_languageCode(std::move(languageCode)),
      m_onLanguageChange(std::move(onLanguageChange)),
      m_settingsGate(std::make_shared<LoginSettingsGate>()),
      m_shownGate(std::make_shared<LoginSettingsGate>()) {
  m_shownGate->open();
}

LoginPageState::~LoginPageState() {
  // A language-list step still waiting on either gate resumes, finds the page gone and ends; left waiting, it
  // would keep the gate and its own frame alive for the life of the process.
  m_shownGate->open();
  m_settingsGate->open();
}

LanguageProvider* LoginPageState::languageProvider() const {
  return m_root ? m_root->get<LanguageProvider>() : nullptr;
}

CommonFlagProvider* LoginPageState::flags() const { return m_root ? m_root->get<CommonFlagProvider>() : nullptr; }

QString LoginPageState::translate(const QString& key) const { return translated(languageProvider(), key); }

void LoginPageState::holdNetworkUntilShown() {
  if (m_shownGate->isOpen()) m_shownGate = std::make_shared<LoginSettingsGate>();
}

void LoginPageState::pageShown() {
  if (!m_shownGate->isOpen()) m_shownGate->open();
}

void LoginPageState::initState() {
  detachTask(this, "LoginPageState::_initLanguages", _initLanguages());
  _initSystemVersion();
  detachTask(this, "LoginPageState::_loadSettings", _loadSettings());
  _initializeLanguageConfig();
}

api::LanguageMenuEntry LoginPageState::_currentLanguage() const {
  for (const api::LanguageMenuEntry& entry : m_languages) {
    if (entry.isSelected) return entry;
  }
  return m_languages.isEmpty() ? api::LanguageMenuEntry{} : m_languages.first();
}

void LoginPageState::togglePasswordVisible() {
  m_passwordVisible = !m_passwordVisible;
  emit changed();
}

void LoginPageState::setRememberPassword(bool on) {
  if (m_rememberPassword == on) return;
  m_rememberPassword = on;
  emit changed();
}

void LoginPageState::setBusy(bool busy) {
  m_busy = busy;
  emit changed();
}

void LoginPageState::setFailureText(const QString& text) {
  if (m_failureText == text) return;
  m_failureText = text;
  emit changed();
}

QCoro::Task<void> LoginPageState::_initLanguages() {
  const QPointer<LoginPageState> self(this);
  const QPointer<LanguageProvider> language = languageProvider();
  const std::shared_ptr<LoginSettingsGate> gate = m_settingsGate;
  // The server's language list is not needed for the first frame, and the request's TLS set-up would delay it.
  const std::shared_ptr<LoginSettingsGate> shown = m_shownGate;
  if (!shown->isOpen()) co_await qCoro(shown.get(), &LoginSettingsGate::opened);
  if (!self) co_return;
  if (language) co_await language->initialize();
  // The stored language code is known once the settings load has ended.
  if (!gate->isOpen()) co_await qCoro(gate.get(), &LoginSettingsGate::opened);
  if (!self) co_return;
  const QString code = m_store.language();
  diag(QStringLiteral("Login page initializing language configuration: ") + code);
  if (language) detachTask(language, "LanguageProvider::setLanguage", language->setLanguage(code));
  std::optional<QList<api::LanguageMenuEntry>> entries = L10n::getSupportedLanguages(m_root, code);
  if (!entries || entries->isEmpty()) {
    diag(QStringLiteral("Failed to get language list from Provider: no language list"));
    entries = L10n::getDefaultSupportedLanguages(m_languageCode);
  }
  selectFirstWhenNoneSelected(*entries);
  // The menu reads the list when it opens, the button at the next draw.
  m_languages = std::move(*entries);
}

void LoginPageState::_initSystemVersion() {
#ifdef Q_OS_WIN
  const QOperatingSystemVersion system = QOperatingSystemVersion::current();
  if (system.type() != QOperatingSystemVersion::Windows) {
    diag(QStringLiteral("Failed to get system version information: not Windows"));
    return;
  }
  if (system.microVersion() > 22000) {
    if (CommonFlagProvider* f = flags()) f->setIsSystemVersionGreaterThan22000(true);
    diag(QStringLiteral("Current system version is greater than 22000"));
  }
#endif
}

QCoro::Task<void> LoginPageState::_loadSettings() {
  const QPointer<LoginPageState> self(this);
  const std::shared_ptr<LoginSettingsGate> gate = m_settingsGate;
  CommonConfigManager& store = m_store;
  const QString failure = co_await store.loadConfigFromPreferences();
  gate->open();
  if (!failure.isEmpty()) {
    diag(QStringLiteral("Failed to load user settings: ") + failure);
    co_return;
  }
  if (!self) co_return;
  m_rememberPassword = store.rememberPassword();
  m_account = store.username();
  if (m_rememberPassword) m_password = store.password();
  emit changed();
  diag(QStringLiteral("Successfully loaded user settings from persistent storage"));
}

void LoginPageState::_initializeLanguageConfig() {
  diag(QStringLiteral("Login page initializing language configuration..."));
  std::optional<QList<api::LanguageMenuEntry>> entries = L10n::getSupportedLanguages(m_root, m_languageCode);
  if (!entries || entries->isEmpty()) {
    diag(QStringLiteral("Login page language configuration initialization failed: no language list"));
    m_languages = L10n::getDefaultSupportedLanguages(m_languageCode);
    return;
  }
  selectFirstWhenNoneSelected(*entries);
  m_languages = std::move(*entries);
  diag(QStringLiteral("Login page language configuration initialization completed"));
}

QCoro::Task<void> LoginPageState::_handleLogin() {
  if (m_busy) co_return;
  setFailureText(QString());
  setBusy(true);
  const QPointer<LoginPageState> self(this);
  CoreUi* const ui = m_ui;
  const QPointer<LanguageProvider> language = languageProvider();
  const QPointer<CommonFlagProvider> flagProvider = flags();
  const QString account = m_account.trimmed();
  const QString password = m_password.trimmed();
  CommonConfigManager& store = m_store;
  detachTask(&store, "CommonConfigManager::updateRememberPassword", store.updateRememberPassword(m_rememberPassword));

  const QPointer<UserViewModel> user = m_root ? m_root->get<UserViewModel>() : nullptr;
  const std::optional<LoginFailure> failure =
      co_await submitLogin(m_apiConfigurator, store, account, password, user, language);
  if (failure) {
    // A server message the texts do not know is shown as the server wrote it, never as an empty toast.
    const QString translation = failure->translated ? translated(language, failure->text) : QString();
    const QString shown = translation.isEmpty() ? failure->text : translation;
    diag(QStringLiteral("Login failed: ") + shown);
    if (!self) co_return;
    // Said inside the page too, beside what was typed (kept for another try): a toast goes after 3 s.
    setFailureText(shown);
    ToastService::showError(ui, shown);
  } else {
    if (!self) co_return;
    ToastService::showSuccess(ui, translate(QStringLiteral("gui_loginSuccess")));
    if (flagProvider) flagProvider->setIsNeedCenterWindow(true);
    emit routeRequested(kHome);
    if (!self) co_return;
    m_password.clear();
  }
  setBusy(false);
}

QCoro::Task<void> LoginPageState::_enterGuestMode() {
  const QPointer<LoginPageState> self(this);
  CoreUi* const ui = m_ui;
  const QPointer<CommonFlagProvider> flagProvider = flags();
  ApiConfigurator& api = m_apiConfigurator;
  setFailureText(QString());
  QString failure = co_await api.updateOfflineMode(true);
  if (failure.isEmpty()) failure = co_await api.saveCurrentConfig();
  if (!failure.isEmpty()) {
    diag(QStringLiteral("Guest mode setup failed: ") + failure);
    if (!self) co_return;
    const QString shown = translate(QStringLiteral("gui_guestModeFailed")).replace(QStringLiteral("{0}"), failure);
    setFailureText(shown);
    ToastService::showError(ui, shown);
    co_return;
  }
  diag(QStringLiteral("Guest mode: Offline mode enabled and settings saved"));
  if (!self) co_return;
  if (flagProvider) flagProvider->setIsNeedCenterWindow(true);
  emit routeRequested(kHome);
}

QCoro::Task<void> LoginPageState::_selectLanguage(QString code) {
  const QPointer<LoginPageState> self(this);
  CoreUi* const ui = m_ui;
  const QPointer<LanguageProvider> language = languageProvider();
  QString name;
  for (api::LanguageMenuEntry& entry : m_languages) {
    entry.isSelected = entry.code == code;
    if (entry.isSelected && name.isEmpty()) name = entry.name;
  }
  emit changed();
  _saveLocalePreference(code);
  if (m_onLanguageChange) m_onLanguageChange(code);
  // The confirmation speaks the chosen language: its texts are loaded first.
  if (language) co_await language->setLanguage(code);
  if (!self) co_return;
  ToastService::showSuccess(ui, translate(QStringLiteral("gui_languageSwitched")) + name);
}

void LoginPageState::_saveLocalePreference(const QString& code) {
  diag(QStringLiteral("Saving language preference: ") + code);
  CommonConfigManager& store = m_store;
  detachTask(&store, "CommonConfigManager::updateLanguage", store.updateLanguage(code));
}

QCoro::Task<void> LoginPageState::openCalculator() {
  const WindowLookup found = co_await WindowsControllerGet::openCalculatorWindow(
      m_windows, _currentLanguage().code, translate(QStringLiteral("gui_record")),
      translate(QStringLiteral("gui_calculator_title")));
  if (!found.window) {
    diag(QStringLiteral("Failed to open calculator window: ") +
         (found.error.isEmpty() ? QStringLiteral("no window was created") : found.error));
  }
}

void LoginPageState::logoDoubleTapped() {
  diag(QStringLiteral("Logo double tapped!"));
  emit developerSettingsRequested();
}

#include "login_page_state.moc"
