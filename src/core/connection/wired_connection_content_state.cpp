#include "core/connection/wired_connection_content_state.h"

#include "core/api/language_provider.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/connection/device_item_rule.h"
#include "core/connection/model_detail_refresh.h"
#include "core/connection/serial_port_pickers.h"
#include "core/link/serial_port_provider.h"

#include <QDir>
#include <exception>

WiredConnectionContentState::WiredConnectionContentState(Services services, std::function<void(bool)> onSetupChanged,
                                                         QObject* parent)
    : QObject(parent),
      m_services(services),
      _driverService(services.drivers ? services.drivers : &DriverService::instance()),
      m_language(services.language),
      m_onSetupChanged(std::move(onSetupChanged)),
      _currentDevice(std::make_shared<DeviceItem>()),
      _baudRates(SerialPortPickers::wiredBaudRates()),
      _serialPortProvider(new SerialPortProvider(services.portEnumerator, this)) {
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
  QPointer<WiredConnectionContentState> self(this);
  co_await _searchModelDetail();
  if (self) co_await _checkDriverStatus();
}

void WiredConnectionContentState::setSelectedPort(const QString& port) {
  _selectedPort = port;
  emit changed();
}

void WiredConnectionContentState::setSelectedBaudRate(const QString& baudRate) {
  _selectedBaudRate = baudRate;
  emit changed();
}

QCoro::Task<bool> WiredConnectionContentState::readPorts(QString failureLine, QString failureKey) {
  QPointer<WiredConnectionContentState> self(this);
  QString error;
  try {
    co_await _serialPortProvider->initialize();
    co_await _serialPortProvider->refreshAvailablePorts();
  } catch (const std::exception& e) {
    error = QString::fromLocal8Bit(e.what());
  }
  if (!self) co_return false;
  _availablePorts.clear();
  _portDevices.clear();
  if (!error.isEmpty()) {
    diag(failureLine + error);
    _selectedPort = translate(failureKey);
    ToastService::showError(_selectedPort);
    emit changed();
    co_return false;
  }
  _portDevices = _serialPortProvider->ports();
  for (const SerialPortDeviceModel& port : std::as_const(_portDevices)) _availablePorts.append(port.name);
  co_return true;
}

QCoro::Task<void> WiredConnectionContentState::_initSerialPortProvider() {
  QPointer<WiredConnectionContentState> self(this);
  _selectedPort = translate(QStringLiteral("gui_initializing"));
  emit changed();
  if (!co_await readPorts(QStringLiteral("Failed to initialize serial port provider: "),
                          QStringLiteral("gui_initializationFailed")) ||
      !self) {
    co_return;
  }
  if (_availablePorts.isEmpty()) {
    diag(QStringLiteral("No available serial port devices found"));
    _selectedPort = translate(QStringLiteral("gui_noValilSerialport"));
  } else {
    _selectedPort = _availablePorts.size() == 1 ? _availablePorts.first()
                                                : translate(QStringLiteral("gui_pleaseSelectSerialport"));
    if (!_currentDevice->baudRate.isEmpty()) {
      _selectedBaudRate = _currentDevice->baudRate;
    } else {
      _selectedBaudRate = SerialPortPickers::defaultBaudRate();
      diag(QStringLiteral("Defaulting to 115200"));
    }
  }
  emit changed();
}

QCoro::Task<void> WiredConnectionContentState::_refreshPortList() {
  QPointer<WiredConnectionContentState> self(this);
  if (!co_await readPorts(QStringLiteral("Failed to refresh serial port list: "), QStringLiteral("gui_refreshFailed")) ||
      !self) {
    co_return;
  }
  if (_availablePorts.isEmpty()) {
    _selectedPort = translate(QStringLiteral("gui_noValilSerialport"));
  } else if (_selectedPort.isEmpty() || _selectedPort == translate(QStringLiteral("gui_noValilSerialport")) ||
             !_availablePorts.contains(_selectedPort)) {
    _selectedPort = _availablePorts.first();
  }
  emit changed();
}

DriverStatus WiredConnectionContentState::_mapDriverServiceStatusToWidgetStatus(DriverStatus status) {
  return status == DriverStatus::notExist ? DriverStatus::checking : status;
}

QCoro::Task<void> WiredConnectionContentState::_initDriverService() {
  _driverService->reset();
  const QString folder = QDir::current().filePath(QStringLiteral("drivers"));
  diag(QStringLiteral("Current working directory: ") + QDir::currentPath());
  diag(QStringLiteral("Setting driver directory to: ") + folder);
  const QString error = _driverService->initialize(folder);
  if (!error.isEmpty()) {
    diag(QStringLiteral("Error initializing driver service: ") + error);
    co_return;
  }
  // Connected with this state as context: statuses after the tab is gone reach nobody.
  connect(_driverService->statusStream(), &DriverStatusStream::status, this, [this](DriverStatus status) {
    _driverStatus = status;
    _isDriverInstalled = status == DriverStatus::installed;
    _isDriverBusy = status == DriverStatus::checking;
    emit changed();
  });
}

QCoro::Task<void> WiredConnectionContentState::_checkDriverStatus() {
  QPointer<WiredConnectionContentState> self(this);
  _isDriverBusy = true;
  _driverStatus = DriverStatus::checking;
  emit changed();
  const DeviceItemPtr device = _currentDevice;
  if (!device->drivers.isEmpty()) {
    diag(QStringLiteral("Using driver URL: ") + device->drivers.first());
    diag(QStringLiteral("Using device ID: ") + device->id);
    co_await _driverService->setDriverInfoById(device->drivers.first(), device->id, m_services.model);
  } else {
    diag(QStringLiteral("No driver URLs available for current device"));
  }
  const DriverStatus status = co_await _driverService->checkDriverStatus();
  if (!self) co_return;
  _driverStatus = status;
  _isDriverInstalled = status == DriverStatus::installed;
  _isDriverBusy = false;
  emit changed();
  diag(QStringLiteral("Driver status checked: ") + driverStatusText(status));
}

QCoro::Task<bool> WiredConnectionContentState::_installDriver() {
  QPointer<WiredConnectionContentState> self(this);
  _isDriverBusy = true;
  emit changed();
  const DeviceItemPtr device = _currentDevice;
  if (device->drivers.isEmpty()) {
    diag(QStringLiteral("No driver URLs available for installation"));
    ToastService::showError(QStringLiteral("No driver available for this device"));
    _isDriverBusy = false;
    emit changed();
    co_return false;
  }
  diag(QStringLiteral("Using driver URL for installation: ") + device->drivers.first());
  diag(QStringLiteral("Using device ID for installation: ") + device->id);
  co_await _driverService->setDriverInfoById(device->drivers.first(), device->id, m_services.model);
  const bool ok = co_await _driverService->installDriver();
  if (!self) co_return ok;
  _isDriverBusy = false;
  _isDriverInstalled = ok;
  _driverStatus = ok ? DriverStatus::installed : DriverStatus::notInstalled;
  emit changed();
  co_return ok;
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
