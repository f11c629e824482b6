/*
 * Turns taps on the rail into mode changes, signals to the page or an error toast, going by item
 * flags that are rebuilt whenever the device provider or the language changes. An enabled tap ends
 * in itemTapped unless the link turns out to be down; a disabled connection item goes through
 * leaveForConnection, which may first wait for the discard question. Both ways to the connection
 * page meet in goToConnection.
 */
#include "core/device/primary_nav_state.h"

#include <QPointer>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/common_flag_provider.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/config_file_manager.h"
#include "core/config/current_device_provider.h"
#include "core/device/device_state_backup.h"
#include "core/link/communication_manager.h"

namespace {
constexpr int kFileBusinessType = 7;
}

PrimaryNavState::PrimaryNavState(const AppServices& services, DiscardQuestion askDiscard, QObject* parent)
    : QObject(parent),
      m_link(*services.link),
      m_configFiles(*services.configFiles),
      m_ui(services.ui),
      m_flags(services.root->get<CommonFlagProvider>()),
      m_devices(services.root->get<CurrentDeviceProvider>()),
      m_language(services.root->get<LanguageProvider>()),
      m_askDiscard(std::move(askDiscard)) {
  if (m_devices) connect(m_devices, &CurrentDeviceProvider::changed, this, &PrimaryNavState::_initPrimaryNavItems);
  if (m_language) connect(m_language, &LanguageProvider::changed, this, &PrimaryNavState::_initPrimaryNavItems);
  // The connections above act only on later changes; without this first build a tap would find an
  // empty list and be dropped.
  _initPrimaryNavItems();
}

// An unchanged index emits nothing, so a page that hands back the index a tap has already set here
// causes no further changed signal.
void PrimaryNavState::setSelectedIndex(int index) {
  if (index == m_animatedIndex) return;
  m_animatedIndex = index;
  emit changed();
}

void PrimaryNavState::_initPrimaryNavItems() {
  const auto label = [this](const char* key) {
    const QString k = QString::fromLatin1(key);
    return translateOrKey(m_language, k);
  };
  m_navItems = {
      {QStringLiteral("assets/icon_connection_sidebar_on@2x.png"),
       QStringLiteral("assets/icon_connection_sidebar_off@2x.png"), label("gui_connection"), m_link.isConnected()},
      {QStringLiteral("assets/icon_file_sidebar_on@2x.png"), QStringLiteral("assets/icon_file_sidebar_off@2x.png"),
       label("gui_file"), true},
      {QStringLiteral("assets/icon_history_sidebar_on@2x.png"),
       QStringLiteral("assets/icon_history_sidebar_off@2x.png"), label("gui_record"), false},
  };
  emit changed();
}

QCoro::Task<void> PrimaryNavState::_handleNavTap(int index) {
  if (index < 0 || index >= m_navItems.size()) co_return;
  if (!m_navItems[index].enabled) {
    if (index == 0) co_await leaveForConnection();
    if (index == 2) ToastService::showError(m_ui, translateOrKey(m_language, QStringLiteral("gui_functionDisable")));
    co_return;
  }
  // Set before pressed goes out, so that its listeners read the new index.
  m_animatedIndex = index;
  emit pressed();
  if (index == 1) {
    // Only the way from device mode into file mode backs up: a second backup would hold the file's state and
    // the later restore would keep the file's model as the current device.
    device_state_backup::saveOutsideFileMode(m_devices, m_flags);
    m_devices->setIsConfigFileMode(true);
  } else if (index == 0) {
    // The enabled flag dates from the last rebuild, so the link itself is asked again before the
    // backups are restored.
    if (!m_link.isConnected()) {
      goToConnection();
      co_return;
    }
    m_devices->restoreBak();
    m_flags->restoreBak();
    m_devices->setIsConfigFileMode(false);
  }
  emit itemTapped(index);
}

QCoro::Task<void> PrimaryNavState::leaveForConnection() {
  const QPointer<PrimaryNavState> self(this);
  const ConfigurationFilePtr file = m_devices->configFile();
  bool ask = false;
  if (!file) {
    diag(QStringLiteral("Comparison of configuration files failed: no configuration file"));
  } else {
    const bool changed = m_configFiles.workingCopyChanged(*file);
    // A new file always asks, even with an unchanged working copy; a file with businessType 7 asks
    // only when its copy changed, and otherwise keeps its paths.
    if (file->isNew) {
      ask = true;
    } else if (file->businessType != kFileBusinessType) {
      file->isNew = false;
      file->originFilePath.clear();
      file->path.clear();
    } else {
      ask = changed;
    }
  }
  if (ask) {
    const bool confirmed = m_askDiscard ? co_await m_askDiscard() : false;
    // The panel may be destroyed while the question is open, so self is checked before any member
    // is used again. Without a question callback the answer counts as no.
    if (!self || !confirmed) co_return;
    file->isNew = false;
    file->originFilePath.clear();
    file->path.clear();
  }
  goToConnection();
}

void PrimaryNavState::goToConnection() {
  // Left before the signal, so that whoever opens the connection page already finds file mode off.
  m_devices->setIsConfigFileMode(false);
  emit connectionRequested();
}
