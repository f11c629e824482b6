/*
 * Lets a page edit a copy of the live connection settings and carries the edits to and from the
 * configurator with coroutines. Loading and resetting change the live settings first and then copy
 * them into the fields, while saving goes the other way, from a snapshot of the fields through one
 * awaited step per differing value. The page may be destroyed during any wait, so each coroutine
 * checks a guarded pointer before touching members again. Failures travel as error strings, where
 * empty means success.
 */
#include "core/account/developer_settings_page_state.h"

#include <QPointer>

#include "core/api/api_config.h"
#include "core/api/api_configurator.h"
#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"

namespace {
// A whole decimal number of the int range; anything else stands for the current value.
int timeoutOr(const QString& text, int current) {
  bool ok = false;
  // With a current value of 30, " 45 " gives 45, while "", "45s" and "3000000000" (beyond int)
  // give 30, which a save then sees as unchanged.
  const int value = text.trimmed().toInt(&ok, 10);
  return ok ? value : current;
}
}  // namespace

DeveloperSettingsPageState::DeveloperSettingsPageState(const AppServices& services, QObject* parent)
    : QObject(parent), m_config(*services.apiConfig), m_configurator(*services.apiConfigurator), m_root(services.root) {
  refill();
  // The coroutine runs at once up to its first real wait, so the live values filled in above are
  // what shows while the stored ones are read.
  detachTask(this, "DeveloperSettingsPageState::_loadSettings", _loadSettings());
  _getVersion();
}

void DeveloperSettingsPageState::setFields(const Fields& fields) {
  // Handing back equal values emits nothing, so a page that echoes its inputs after a refill
  // starts no further round of signals.
  if (fields == m_fields) return;
  m_fields = fields;
  emit changed();
}

void DeveloperSettingsPageState::setLoading(bool loading) {
  m_isLoading = loading;
  emit changed();
  if (!loading) emit idle();
}

void DeveloperSettingsPageState::refill() {
  const ApiConfig& config = m_config;
  // Positional: the values must stay in the order in which Fields declares its members. Unsaved
  // edits are overwritten.
  m_fields = Fields{config.baseUrl(),
                    config.apiPrefix(),
                    QString::number(config.connectTimeout()),
                    QString::number(config.receiveTimeout()),
                    config.enableLogging(),
                    config.debugMode(),
                    config.offlineMode()};
  emit fieldsRefilled();
  emit changed();
}

QCoro::Task<void> DeveloperSettingsPageState::_loadSettings() {
  QPointer<DeveloperSettingsPageState> self(this);
  setLoading(true);
  const QString error = co_await m_configurator.loadConfigFromPreferences();
  if (!self) co_return;
  if (error.isEmpty()) {
    refill();
    diag(QStringLiteral("Successfully loaded API settings from persistent storage"));
  } else {
    diag(QStringLiteral("Failed to load API settings: ") + error);
  }
  // Comes after the refill, so whoever reacts to idle() already sees the loaded fields.
  setLoading(false);
}

void DeveloperSettingsPageState::_getVersion() {
  QString error;
  m_packageInfo = PackageInfo::fromPlatform(&error);
  if (!m_packageInfo) {
    diag(QStringLiteral("Failed to get package info: ") + error);
    return;
  }
  diag(QStringLiteral("App version: ") + m_packageInfo->version + QStringLiteral(", build: ") +
       m_packageInfo->buildNumber);
  emit changed();
}

QString DeveloperSettingsPageState::versionText() const {
  return m_packageInfo ? m_packageInfo->version + QLatin1Char('+') + m_packageInfo->buildNumber : QString();
}

QString DeveloperSettingsPageState::updateTimeText() const {
  return m_packageInfo ? m_packageInfo->updateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) : QString();
}

QCoro::Task<DeveloperSettingsPageState::Outcome> DeveloperSettingsPageState::_saveSettings() {
  QPointer<DeveloperSettingsPageState> self(this);
  setLoading(true);
  // A snapshot: edits made while the steps wait do not enter this save.
  const Fields fields = m_fields;
  // The outcome's texts are read after the steps, also when the page has gone meanwhile.
  const QPointer<AppRoot> root = m_root;
  // Bound before the first wait, because the steps go on without the page and its members can't be
  // read then.
  ApiConfigurator& configurator = m_configurator;
  const ApiConfig& config = m_config;
  QString error;
  // Each step reads the live value when it runs, so it compares with what the steps before it applied.
  const QString baseUrl = fields.baseUrl.trimmed();
  if (baseUrl != config.baseUrl()) error = co_await configurator.updateBaseUrl(baseUrl);
  const QString prefix = fields.apiPrefix.trimmed();
  if (error.isEmpty() && prefix != config.apiPrefix()) error = co_await configurator.updateApiPrefix(prefix);
  if (error.isEmpty()) {
    const int connect = timeoutOr(fields.connectTimeout, config.connectTimeout());
    if (connect != config.connectTimeout()) error = co_await configurator.updateConnectTimeout(connect);
  }
  if (error.isEmpty()) {
    const int receive = timeoutOr(fields.receiveTimeout, config.receiveTimeout());
    if (receive != config.receiveTimeout()) error = co_await configurator.updateReceiveTimeout(receive);
  }
  if (error.isEmpty() && fields.enableLogging != config.enableLogging()) {
    error = co_await configurator.updateLoggingEnabled(fields.enableLogging);
  }
  if (error.isEmpty() && fields.enableDebug != config.debugMode()) {
    error = co_await configurator.updateDebugMode(fields.enableDebug);
  }
  if (error.isEmpty() && fields.offlineMode != config.offlineMode()) {
    error = co_await configurator.updateOfflineMode(fields.offlineMode);
  }
  // Runs even when no value differed, but not after a failed step; values applied before that step
  // stay live.
  if (error.isEmpty()) error = co_await configurator.saveCurrentConfig();
  if (self) setLoading(false);
  co_return error.isEmpty() ? Outcome{rootText(root, QStringLiteral("gui_settingsSaved")), false}
                            : Outcome{rootText(root, QStringLiteral("gui_saveSettingsFailed"), {error}), true};
}

QCoro::Task<std::optional<DeveloperSettingsPageState::Outcome>> DeveloperSettingsPageState::_resetSettings(
    Question confirm) {
  QPointer<DeveloperSettingsPageState> self(this);
  const bool confirmed = co_await confirm();
  // Nullopt also stands for a page closed while the question was open.
  if (!self || !confirmed) co_return std::nullopt;
  setLoading(true);
  const QString error = co_await m_configurator.resetToDefaults();
  if (!self) co_return std::nullopt;
  // After a failed reset the fields keep what was typed.
  if (error.isEmpty()) refill();
  setLoading(false);
  co_return error.isEmpty() ? Outcome{rootText(m_root, QStringLiteral("gui_settingsReset")), false}
                            : Outcome{rootText(m_root, QStringLiteral("gui_resetSettingsFailed"), {error}), true};
}
