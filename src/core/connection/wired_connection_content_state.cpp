#include "core/connection/wired_connection_content_state.h"

#include "core/api/language_provider.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/connection/device_item_rule.h"
#include "core/connection/model_detail_refresh.h"

WiredConnectionContentState::WiredConnectionContentState(Services services, std::function<void(bool)> onSetupChanged,
                                                         QObject* parent)
    : QObject(parent),
      m_services(services),
      m_language(services.language),
      m_onSetupChanged(std::move(onSetupChanged)),
      _currentDevice(std::make_shared<DeviceItem>()) {
  _filterOptions = {translate(QStringLiteral("gui_all")), translate(QStringLiteral("gui_wireless")),
                    translate(QStringLiteral("gui_wired")), QStringLiteral("DVR")};
}

QString WiredConnectionContentState::translate(const QString& key) const {
  return m_language ? m_language->translate(key) : key;
}

void WiredConnectionContentState::setSearchText(const QString& text) {
  _searchText = text;
  _applyFilter();
}

void WiredConnectionContentState::selectFilter(int index) {
  if (index < 0 || index >= _filterOptions.size()) return;
  _selectedFilterIndex = index;
  _applyFilter();
}

QCoro::Task<void> WiredConnectionContentState::_searchSupportDevices() {
  if (_isLoading || !m_services.modelList) co_return;
  _isLoading = true;
  _allDevices.clear();
  _filteredDevices.clear();
  emit changed();

  QPointer<WiredConnectionContentState> self(this);
  QPointer<DeviceModelListViewModel> modelList(m_services.modelList);
  co_await modelList->fetchModelList();
  if (!self) co_return;
  DevicesList = modelList ? modelList->models() : QList<DeviceModel>();
  if (!DevicesList.isEmpty()) {
    _initDeviceData();
  } else {
    ToastService::showInfo(translate(QStringLiteral("gui_noSupportedDevice")));
  }
  _isLoading = false;
  emit changed();
}

void WiredConnectionContentState::_initDeviceData() {
  const DeviceItemRule rule(DeviceItemRule::wiredTab(), [this](const QString& key) { return translate(key); });
  _allDevices.clear();
  _allDevices.reserve(DevicesList.size());
  for (const DeviceModel& model : DevicesList) _allDevices.append(rule.build(model));
  _applyFilter();
}

void WiredConnectionContentState::_applyFilter() {
  const QString search = _searchText.toLower();
  const QString type = _selectedFilterIndex > 0 ? _filterOptions.value(_selectedFilterIndex) : QString();
  _filteredDevices.clear();
  for (const DeviceItemPtr& item : std::as_const(_allDevices)) {
    const bool found = search.isEmpty() || item->name.toLower().contains(search) ||
                       item->description.toLower().contains(search);
    if (found && (type.isEmpty() || item->typeLabels.contains(type))) _filteredDevices.append(item);
  }
  emit changed();
}

QCoro::Task<void> WiredConnectionContentState::chooseDevice(DeviceItemPtr item) {
  diag(QStringLiteral("Connecting device: ") + item->id);
  if (m_onSetupChanged) m_onSetupChanged(true);
  _currentDevice = item;
  emit changed();
  co_await _searchModelDetail();
}

QCoro::Task<void> WiredConnectionContentState::_searchModelDetail() {
  QPointer<WiredConnectionContentState> self(this);
  const DeviceItemPtr item = _currentDevice;
  const bool ok = co_await ModelDetailRefresh::refresh(item, m_services.model, ModelDetailRefresh::wiredTab());
  if (!self) co_return;
  if (!ok) {
    ToastService::showError(translate(QStringLiteral("gui_getDeviceModelDetailFailed")));
  } else if (item == _currentDevice) {
    // A port must be chosen again (or comes from the history); the baud rate starts at the model's.
    _selectedBaudRate = item->baudRate;
    _selectedPort.clear();
  }
  emit changed();
}
