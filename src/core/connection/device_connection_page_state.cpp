/*
 * Keeps the connection page's selected tab and wired setup flag, announces both through one
 * changed() signal, turns window maximise and restore into two opposite layout flags, and awaits
 * the config folder's set-up, whose failure is only logged.
 */
#include "core/connection/device_connection_page_state.h"

#include "core/app/common_flag_provider.h"
#include "core/app/diagnostics.h"
#include "core/config/config_manager.h"

DeviceConnectionPageState::DeviceConnectionPageState(CommonFlagProvider* flags, ConfigManager& config, QObject* parent)
    : QObject(parent), m_flags(flags), m_config(config) {}

void DeviceConnectionPageState::setSelectedTabIndex(int index) {
  if (_selectedTabIndex == index) return;
  _selectedTabIndex = index;
  emit changed();
}

void DeviceConnectionPageState::_setWiredConnectionSetup(bool show) {
  _showWiredSetup = show;
  emit changed();
}

void DeviceConnectionPageState::onWindowMaximize() {
  // The QPointer is null when no provider was given or it has since been destroyed; the window
  // event then changes nothing.
  if (!m_flags) return;
  m_flags->setIsFixedContentAdaptive(false);
  m_flags->setIsFullScreen(true);
}

void DeviceConnectionPageState::onWindowUnmaximize() {
  if (!m_flags) return;
  m_flags->setIsFixedContentAdaptive(true);
  m_flags->setIsFullScreen(false);
}

QCoro::Task<void> DeviceConnectionPageState::_initializeWindow() {
  const QString error = co_await m_config.initConfigDir();
  if (!error.isEmpty()) {
    diag(QStringLiteral("Config directory initialization failed: ") + error);
    co_return;
  }
  diag(QStringLiteral("Config directory initialized"));
}
