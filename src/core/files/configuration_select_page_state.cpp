/*
 * Runs the choice of a device model for a new configuration. Loading, search and filtering are
 * left to the shared model list state, whose changes are passed on as this object's own signal. A
 * tap and a recent link take the same path: the item becomes the current device, its details are
 * refreshed, and then the host's callbacks get it. The coroutines hold a guarded pointer to this
 * object and stop after a wait if it has been destroyed meanwhile.
 */
#include "core/files/configuration_select_page_state.h"

#include "core/api/language_provider.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/connection/device_connection_history_provider.h"
#include "core/connection/device_item_rule.h"
#include "core/connection/model_detail_refresh.h"

ConfigurationSelectPageState::ConfigurationSelectPageState(Services services, Callbacks callbacks, QObject* parent)
    : QObject(parent),
      m_services(services),
      m_callbacks(std::move(callbacks)),
      // The picker searches the model code only, not the description.
      m_modelList(services.modelList, services.screen, [this](const QString& key) { return translate(key); },
                  {DeviceItemRule::modelPicker(), false}),
      _currentDevice(std::make_shared<DeviceItem>()) {
  connect(&m_modelList, &DeviceModelListState::changed, this, &ConfigurationSelectPageState::changed);
}

QString ConfigurationSelectPageState::translate(const QString& key) const {
  return translateOrKey(m_services.language, key);
}

// Keyed by name, so a hover stays with its link when the recent row is replaced.
void ConfigurationSelectPageState::setRecentHovered(const QString& name, bool hovered) {
  _hoveredRecent[name] = hovered;
  emit changed();
}

void ConfigurationSelectPageState::back() {
  if (m_callbacks.onBack) m_callbacks.onBack();
}

QCoro::Task<void> ConfigurationSelectPageState::_initRecentlyDevicesList() {
  QPointer<ConfigurationSelectPageState> self(this);
  QPointer<DeviceConnectionHistoryProvider> history(m_services.history);
  if (!history) {
    diag(QStringLiteral("Initializing recently connected devices list"));
    diag(QStringLiteral("Failed to get recently connected devices list: no connection history"));
    co_return;
  }
  const QStringList names = co_await history->recentModelCodes();
  // An empty history leaves the previous row in place and emits nothing.
  if (!self || names.isEmpty()) co_return;
  _recentDevices = names;
  emit changed();
}

QCoro::Task<void> ConfigurationSelectPageState::_onDeviceTap(DeviceItemPtr item) {
  QPointer<ConfigurationSelectPageState> self(this);
  _currentDevice = item;
  emit changed();
  co_await _searchModelDetail();
  if (!self) co_return;
  // The host may drop the picker while it takes the choice.
  const Callbacks callbacks = m_callbacks;
  // Both callbacks run from local copies, because onSelected may destroy this object and its
  // members before onHidePrimaryNav is reached.
  const DeviceItemPtr chosen = _currentDevice;
  if (callbacks.onSelected) callbacks.onSelected(chosen);
  if (callbacks.onHidePrimaryNav) callbacks.onHidePrimaryNav(false);
}

QCoro::Task<void> ConfigurationSelectPageState::_searchModelDetail() {
  QPointer<ConfigurationSelectPageState> self(this);
  CoreUi* ui = m_services.screen;
  const DeviceItemPtr item = _currentDevice;
  const bool ok = co_await ModelDetailRefresh::refresh(item, m_services.model, ModelDetailRefresh::modelPicker());
  if (!self) co_return;
  // A failed refresh only shows a toast; _onDeviceTap still hands the item on.
  if (!ok) ToastService::showError(ui, translate(QStringLiteral("gui_getDeviceModelDetailFailed")));
  emit changed();
}

QCoro::Task<void> ConfigurationSelectPageState::chooseRecent(QString name) {
  for (const DeviceItemPtr& item : m_modelList.allDevices()) {
    if (item->name == name) {
      // A match without an id chooses nothing, and the search ends there even if a later item has
      // the same name.
      if (!item->id.isEmpty()) co_await _onDeviceTap(item);
      co_return;
    }
  }
}
