/*
 * Keeps the interface language and login data in memory and writes changes through to two places:
 * the preferences for plain values and the secret store for the password. Loading fills the fields
 * from the preferences, then moves a clear password into the secret store, and only then reads the
 * password back. Failures travel as text through every step, with an empty string meaning success,
 * and the first one met is the one returned. Saving the user name or password, or turning
 * remembering on, also renews the expiry time.
 */
#include "core/app/common_config_manager.h"

#include "core/app/app_services.h"
#include "core/app/diagnostics.h"
#include "core/app/keychain_secret_store.h"
#include "core/app/preferences.h"
#include "core/app/setting.h"
#include "core/util/clock.h"
#include "core/util/service_slot.h"

namespace {
// The password's name in the protected store.
const QString kPassword = QStringLiteral("common_password");

// The common settings as stored. The password is only ever found in the preferences as a clear copy of older
// versions, under its protected name; the load moves it away.
struct CommonSettings {
  // Pairs each setting with its key and default in one place; the methods build one on the spot
  // from the preferences they hold.
  explicit CommonSettings(Preferences& preferences)
      : language(preferences, QStringLiteral("common_language"), QStringLiteral("en")),
        username(preferences, QStringLiteral("common_username"), QString()),
        rememberPassword(preferences, QStringLiteral("common_remember_password"), false),
        plainPassword(preferences, kPassword, QString()),
        passwordExpiry(preferences, QStringLiteral("common_password_expiry"), 0) {}

  Setting<QString> language;
  Setting<QString> username;
  Setting<bool> rememberPassword;
  Setting<QString> plainPassword;
  // A time in milliseconds on the scale of clock_source::nowMs(), not a duration.
  Setting<qint64> passwordExpiry;
};

// 7 * 24 * 60 * 60 * 1000 ms: a renewal at 1,000 stores 604,801,000.
constexpr qint64 kPasswordValidityMs = 604'800'000;  // 7 days

QString prefix() { return QStringLiteral("CommonConfigManager: "); }

// "" when the preference write went through, else its failure.
QString written(const Preferences& preferences, bool ok) {
  if (ok) return QString();
  const QString error = preferences.lastError();
  // Callers take an empty string for success, so a failed write without an error text still needs
  // words of its own.
  return error.isEmpty() ? QStringLiteral("preferences not written") : error;
}

ServiceSlot<CommonConfigManager> g_commonConfigManager("CommonConfigManager");
}  // namespace

void CommonConfigManager::initInstance(const AppServices& services) {
  // services.preferences must be set here, and must outlive the manager, which keeps a reference
  // to it.
  g_commonConfigManager.create(new CommonConfigManager(*services.preferences, std::make_shared<KeychainSecretStore>()));
}

void CommonConfigManager::freeInstance() { g_commonConfigManager.free(); }

CommonConfigManager& CommonConfigManager::instance() { return g_commonConfigManager.get(); }

QString CommonConfigManager::storedLanguage(Preferences& preferences) {
  return CommonSettings(preferences).language.read();
}

CommonConfigManager::CommonConfigManager(Preferences& preferences, std::shared_ptr<SecretStore> secretStore,
                                         QObject* parent)
    : QObject(parent), m_preferences(preferences), m_secretStore(std::move(secretStore)) {}

CommonConfigManager::~CommonConfigManager() = default;

// An operation already waiting on the old store finishes with it. A load takes the store anew
// after the migration, so its read may use the new one.
void CommonConfigManager::setSecretStore(std::shared_ptr<SecretStore> secretStore) {
  m_secretStore = std::move(secretStore);
}

void CommonConfigManager::setPasswordExpiry() {
  const QString failure = written(
      m_preferences, CommonSettings(m_preferences).passwordExpiry.write(clock_source::nowMs() + kPasswordValidityMs));
  if (failure.isEmpty()) {
    diag(prefix() + QStringLiteral("Password expiration time set to 7 days later"));
  } else {
    diag(prefix() + QStringLiteral("Failed to set password expiration time - ") + failure);
  }
}

QCoro::Task<QString> CommonConfigManager::migratePlainPassword() {
  // Copied out, because the temporary CommonSettings is gone at the end of this statement.
  const Setting<QString> clearCopy = CommonSettings(m_preferences).plainPassword;
  if (!clearCopy.isStored()) co_return QString();
  const std::optional<QString> plain = clearCopy.stored();
  // Keep the store alive across the wait even if it is replaced meanwhile.
  const std::shared_ptr<SecretStore> store = m_secretStore;
  QString failure;
  // An entry without a usable value gives nothing to move; it is still removed below.
  if (plain) failure = co_await store->writeSecret(kPassword, *plain);
  // The clear copy goes even when the protected store refused it: a secret never stays in the clear.
  const QString removed = written(m_preferences, clearCopy.remove());
  // A refusal by the protected store outranks a failed removal, so only the first is reported when
  // both happen.
  co_return failure.isEmpty() ? removed : failure;
}

QCoro::Task<QString> CommonConfigManager::loadConfigFromPreferences() {
  const CommonSettings stored(m_preferences);
  // A setting never stored keeps the value in memory; one stored with another type reads as its default.
  if (stored.language.isStored()) m_language = stored.language.read();
  if (stored.rememberPassword.isStored()) m_rememberPassword = stored.rememberPassword.read();
  if (stored.username.isStored()) m_username = stored.username.read();
  // Must come before the read: with remembering on and a clear copy "abc", the migration writes
  // "abc" to the store and readSecret then finds it. It runs even when remembering is off.
  QString failure = co_await migratePlainPassword();
  // A failed migration skips the read, so m_password keeps its value although the fields above are
  // already loaded.
  if (failure.isEmpty() && m_rememberPassword) {
    const std::shared_ptr<SecretStore> store = m_secretStore;
    const SecretReadResult secret = co_await store->readSecret(kPassword);
    // Three outcomes: an error fails the load, a found secret replaces m_password, and a missing
    // one leaves m_password alone and still counts as success.
    if (!secret.ok) {
      failure = secret.error;
    } else if (secret.found) {
      m_password = secret.value;
    }
  }
  if (!failure.isEmpty()) {
    diag(prefix() + QStringLiteral("Failed to load configuration - ") + failure);
    co_return failure;
  }
  diag(prefix() + QStringLiteral("Configuration loaded from preferences"));
  co_return QString();
}

// Nothing is awaited here, so field and preference are both written before the call returns.
QCoro::Task<QString> CommonConfigManager::updateLanguage(QString code) {
  m_language = code;
  const QString failure = written(m_preferences, CommonSettings(m_preferences).language.write(code));
  if (!failure.isEmpty()) {
    diag(prefix() + QStringLiteral("Failed to update language - ") + failure);
    co_return failure;
  }
  diag(prefix() + QStringLiteral("Language updated to ") + code + QStringLiteral(" and saved"));
  co_return QString();
}

QCoro::Task<QString> CommonConfigManager::updateUsername(QString name) {
  m_username = name;
  const QString failure = written(m_preferences, CommonSettings(m_preferences).username.write(name));
  if (!failure.isEmpty()) {
    diag(prefix() + QStringLiteral("Failed to update username - ") + failure);
    co_return failure;
  }
  // Runs only after the name is stored, whatever the remember choice. The log line below leaves
  // the name itself out.
  setPasswordExpiry();
  diag(prefix() + QStringLiteral("Username updated and saved"));
  co_return QString();
}

// The text is taken by value so that it survives the wait for the store. If the store refuses it,
// m_password still holds the new text for this run.
QCoro::Task<QString> CommonConfigManager::updatePassword(QString text) {
  m_password = text;
  // With remembering off, neither the secret store nor the expiry is touched.
  if (!m_rememberPassword) {
    diag(prefix() + QStringLiteral("Password updated but not saved (remember password disabled)"));
    co_return QString();
  }
  const std::shared_ptr<SecretStore> store = m_secretStore;
  const QString failure = co_await store->writeSecret(kPassword, text);
  if (!failure.isEmpty()) {
    diag(prefix() + QStringLiteral("Failed to update password - ") + failure);
    co_return failure;
  }
  setPasswordExpiry();
  diag(prefix() + QStringLiteral("Password updated and saved"));
  co_return QString();
}

// Turning the choice on does not store the password in memory; updatePassword does that, and it
// checks this flag, so call it afterwards.
QCoro::Task<QString> CommonConfigManager::updateRememberPassword(bool flag) {
  m_rememberPassword = flag;
  if (!flag) m_password.clear();
  const CommonSettings stored(m_preferences);
  QString failure = written(m_preferences, stored.rememberPassword.write(flag));
  if (flag) {
    if (failure.isEmpty()) setPasswordExpiry();
  } else {
    // Forgetting goes all the way even when storing the choice failed.
    const std::shared_ptr<SecretStore> store = m_secretStore;
    const QString deleted = co_await store->deleteSecret(kPassword);
    const QString expiryRemoved = written(m_preferences, stored.passwordExpiry.remove());
    // The earliest failure wins: if the choice was stored but both the delete and the expiry
    // removal failed, the delete's text is returned.
    if (failure.isEmpty()) failure = deleted.isEmpty() ? expiryRemoved : deleted;
  }
  if (!failure.isEmpty()) {
    diag(prefix() + QStringLiteral("Failed to update rememberPassword - ") + failure);
    co_return failure;
  }
  diag(prefix() + QStringLiteral("rememberPassword updated to ") +
       (flag ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" and saved"));
  co_return QString();
}
