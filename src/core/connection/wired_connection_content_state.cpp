/*
 * Drives the wired connection tab from the choice of a model to the open device page. Choosing a
 * model refreshes its details, then fills in port and rate from the connection history or checks
 * the driver. The connect button and the recent-device link both end in connectPortAndDevice(),
 * which opens the port, publishes the device and binds the link. m_attemptRunning keeps a second
 * attempt from starting and the model list from changing the device meanwhile. The coroutines
 * watch this state through a QPointer, because it can be destroyed during their waits, and
 * changed() tells views to read the fields again.
 */
#include "core/connection/wired_connection_content_state.h"

#include "core/api/language_provider.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/app/core_ui.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/connection/connection_ui.h"
#include "core/connection/device_connection_history_provider.h"
#include "core/connection/device_item_rule.h"
#include "core/connection/model_detail_refresh.h"
#include "core/connection/serial_port_pickers.h"
#include "core/link/communication_manager.h"
#include "core/link/serial_port_provider.h"
#include "core/util/web_address.h"

#include <QDir>
#include <exception>

// Without port notifications no provider is made, and port reads and connection attempts report
// "no serial port provider". A provider that is made is a child of this state and is deleted with
// it.
WiredConnectionContentState::WiredConnectionContentState(Services services, std::function<void(bool)> onSetupChanged,
                                                         QObject* parent)
    : QObject(parent),
      m_services(services),
      _driverService(services.drivers),
      m_language(services.language),
      m_onSetupChanged(std::move(onSetupChanged)),
      m_modelList(services.modelList, services.screen, [this](const QString& key) { return translate(key); },
                  {DeviceItemRule::wiredTab(), true}),
      _currentDevice(std::make_shared<DeviceItem>()),
      _baudRates(SerialPortPickers::wiredBaudRates()),
      _serialPortProvider(services.portNotifications
                              ? new SerialPortProvider(*services.portNotifications, services.portEnumerator, this)
                              : nullptr),
      _historyProvider(services.history),
      m_context(services.context) {
  connect(&m_modelList, &DeviceModelListState::changed, this, &WiredConnectionContentState::changed);
}

// Without a language provider the key itself is the text. Placeholder comparisons still work then,
// because both sides come through the same translation.
QString WiredConnectionContentState::translate(const QString& key) const {
  return m_language ? m_language->translate(key) : key;
}

QCoro::Task<void> WiredConnectionContentState::chooseDevice(DeviceItemPtr item) {
  // The running attempt reads the chosen model after its waits.
  if (m_attemptRunning) {
    diag(QStringLiteral("Connection attempt in progress, model choice ignored: ") + item->id);
    co_return;
  }
  diag(QStringLiteral("Connecting device: ") + item->id);
  if (m_onSetupChanged) m_onSetupChanged(true);
  // The item is shared, not copied, so the detail refresh below also changes the item that the
  // caller holds.
  _currentDevice = item;
  _lastAttemptFailed = false;
  emit changed();
  QPointer<WiredConnectionContentState> self(this);
  // The details must come first: this step clears the port and sets the model's rate, and the
  // history entry used by _tryConnection() may then replace both. The two false arguments mean
  // that a known device is filled in but not connected.
  co_await _searchModelDetail();
  if (self) co_await _tryConnection(false, false);
}

void WiredConnectionContentState::setSelectedPort(const QString& port) {
  _selectedPort = port;
  emit changed();
}

void WiredConnectionContentState::setSelectedBaudRate(const QString& baudRate) {
  _selectedBaudRate = baudRate;
  emit changed();
}

// Fills the port lists and returns true, or leaves them empty, puts the translated failure text
// into the port field, shows it and returns false. On success changed() is left to the caller,
// which still has to settle the selected port.
QCoro::Task<bool> WiredConnectionContentState::readPorts(QString failureLine, QString failureKey) {
  QPointer<WiredConnectionContentState> self(this);
  CoreUi* const screen = m_services.screen;
  QPointer<SerialPortProvider> provider(_serialPortProvider);
  QString error;
  try {
    if (provider) co_await provider->initialize();
    // The provider is tested again because it may be destroyed while initialize() is awaited.
    if (provider) co_await provider->refreshAvailablePorts();
  } catch (const std::exception& e) {
    error = QString::fromLocal8Bit(e.what());
  }
  if (!self) co_return false;
  // This covers a provider that was never made and one that vanished during the waits. An
  // exception text already caught is kept.
  if (!provider && error.isEmpty()) error = QStringLiteral("no serial port provider");
  // Clearing comes before the error is judged, so a failed read leaves no ports from an earlier
  // one.
  _availablePorts.clear();
  _portDevices.clear();
  if (!error.isEmpty()) {
    diag(failureLine + error);
    _selectedPort = translate(failureKey);
    ToastService::showError(screen, _selectedPort);
    emit changed();
    co_return false;
  }
  _portDevices = provider->ports();
  for (const SerialPortDeviceModel& port : std::as_const(_portDevices)) _availablePorts.append(port.name);
  co_return true;
}

SerialPortProvider* WiredConnectionContentState::serialPortProvider() const { return _serialPortProvider; }

QCoro::Task<void> WiredConnectionContentState::_initSerialPortProvider() {
  QPointer<WiredConnectionContentState> self(this);
  _selectedPort = translate(QStringLiteral("gui_initializing"));
  emit changed();
  const bool read = co_await readPorts(QStringLiteral("Failed to initialize serial port provider: "),
                                       QStringLiteral("gui_initializationFailed"));
  if (!read || !self) co_return;
  if (_availablePorts.isEmpty()) {
    diag(QStringLiteral("No available serial port devices found"));
    _selectedPort = translate(QStringLiteral("gui_noValilSerialport"));
  } else {
    // A single port is chosen at once; with two or more the field asks the user to pick.
    _selectedPort =
        _availablePorts.size() == 1 ? _availablePorts.first() : translate(QStringLiteral("gui_pleaseSelectSerialport"));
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
  const bool read =
      co_await readPorts(QStringLiteral("Failed to refresh serial port list: "), QStringLiteral("gui_refreshFailed"));
  if (!read || !self) co_return;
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
  // The reset ends the previous status stream. Calling this again therefore does not stack
  // handlers: the connection below is made to a fresh stream.
  _driverService->reset();
  // The folder depends on the working directory of the process, not on where the program lies,
  // which is why both paths are logged.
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
  QPointer<DriverService> drivers(_driverService);
  _isDriverBusy = true;
  _driverStatus = DriverStatus::checking;
  emit changed();
  // The local pointer keeps this item alive and the same across the waits, even if another model
  // becomes current.
  const DeviceItemPtr device = _currentDevice;
  if (!device->drivers.isEmpty()) {
    diag(QStringLiteral("Using driver URL: ") + web_address::shown(device->drivers.first()));
    diag(QStringLiteral("Using device ID: ") + device->id);
    // checkDriverStatus() takes no arguments and works from what the service has stored, so
    // address and model must be handed over and awaited first.
    co_await drivers->setDriverInfoById(device->drivers.first(), device->id, m_services.model);
    if (!drivers) co_return;
  } else {
    diag(QStringLiteral("No driver URLs available for current device"));
  }
  const DriverStatus status = co_await drivers->checkDriverStatus();
  if (!self) co_return;
  // The result is written here as well as by the stream handler. The handler would leave the busy
  // mark set for a checking status, whereas here the check is over and the mark is always cleared.
  _driverStatus = status;
  _isDriverInstalled = status == DriverStatus::installed;
  _isDriverBusy = false;
  emit changed();
  diag(QStringLiteral("Driver status checked: ") + driverStatusText(status));
}

QCoro::Task<bool> WiredConnectionContentState::_installDriver() {
  QPointer<WiredConnectionContentState> self(this);
  QPointer<DriverService> drivers(_driverService);
  _isDriverBusy = true;
  emit changed();
  const DeviceItemPtr device = _currentDevice;
  if (device->drivers.isEmpty()) {
    diag(QStringLiteral("No driver URLs available for installation"));
    ToastService::showError(m_services.screen, QStringLiteral("No driver available for this device"));
    _isDriverBusy = false;
    emit changed();
    co_return false;
  }
  diag(QStringLiteral("Using driver URL for installation: ") + web_address::shown(device->drivers.first()));
  diag(QStringLiteral("Using device ID for installation: ") + device->id);
  co_await drivers->setDriverInfoById(device->drivers.first(), device->id, m_services.model);
  if (!drivers) co_return false;
  const bool ok = co_await drivers->installDriver();
  // If the tab is gone, the installer's result is still returned, but no member may be touched.
  if (!self) co_return ok;
  _isDriverBusy = false;
  _isDriverInstalled = ok;
  // A failed installation shows as not installed, whatever the status was before.
  _driverStatus = ok ? DriverStatus::installed : DriverStatus::notInstalled;
  emit changed();
  co_return ok;
}

QCoro::Task<void> WiredConnectionContentState::_searchModelDetail() {
  QPointer<WiredConnectionContentState> self(this);
  CoreUi* const screen = m_services.screen;
  const DeviceItemPtr item = _currentDevice;
  const bool ok = co_await ModelDetailRefresh::refresh(item, m_services.model, ModelDetailRefresh::wiredTab());
  if (!self) co_return;
  if (!ok) {
    ToastService::showError(screen, translate(QStringLiteral("gui_getDeviceModelDetailFailed")));
  } else if (item == _currentDevice) {
    // A port must be chosen again (or comes from the history); the baud rate starts at the model's.
    _selectedBaudRate = item->baudRate;
    _selectedPort.clear();
  }
  emit changed();
}

void WiredConnectionContentState::setRecentHovered(const QString& name, bool hovered) {
  _hoveredRecent[name] = hovered;
  emit changed();
}

// An explicitly supplied interface takes precedence over the one looked up through the screen. The
// result can be null, which mounted() treats as shown.
ConnectionUi* WiredConnectionContentState::ui() const {
  if (m_services.ui) return m_services.ui;
  return CoreUi::lookup(m_services.screen, &CoreUi::connectionUi);
}

// Without a screen (a state tested alone) the tab counts as shown.
bool WiredConnectionContentState::mounted() const {
  ConnectionUi* screen = ui();
  // The question is asked for the context object when there is one, else for this state itself.
  // The cast is needed because this method is const while the call takes a pointer to a non-const
  // object.
  return !screen || screen->isMounted(m_context ? m_context.data() : const_cast<WiredConnectionContentState*>(this));
}

CommunicationManager& WiredConnectionContentState::link() const { return *m_services.link; }

// Ends an attempt that failed for a reason other than the port's result code. The marks are reset
// even when the tab is hidden; the message is shown just when it is mounted. m_attemptRunning is
// not released here: the function that took it does so once connectPortAndDevice() returns.
void WiredConnectionContentState::failAttempt(const QString& error) {
  diag(QStringLiteral("Failed to connect serial device: ") + error);
  _lastAttemptFailed = true;
  clearConnectionFlags(true);
  if (mounted()) {
    ToastService::showError(m_services.screen, translate(QStringLiteral("gui_baudrateOrSerialportConnectionfailure")));
    diag(QStringLiteral("Failed to connect serial device: ") + error);
  }
}

// The argument says whether the connected mark is dropped as well, not what it becomes: true
// clears it, false leaves it as it is.
void WiredConnectionContentState::clearConnectionFlags(bool connected) {
  _isConnecting = false;
  _isDetecting = false;
  if (connected) _isConnected = false;
  emit changed();
}

// Takes the attempt mark, or logs and returns false when it is already taken. A caller that gets
// true must set m_attemptRunning back to false itself on each way out, since nothing releases it
// automatically; a forgotten release would block further attempts and model choices.
bool WiredConnectionContentState::beginAttempt(const QString& what) {
  if (m_attemptRunning) {
    diag(QStringLiteral("Connection attempt in progress, ignored: ") + what);
    return false;
  }
  m_attemptRunning = true;
  _lastAttemptFailed = false;
  return true;
}

// Chooses one of three ways on. A manual attempt goes straight to the port. A device found in the
// history gets its last settings and connects if autoConnect is set. A device without history has
// its driver checked and waits for the user.
QCoro::Task<void> WiredConnectionContentState::_tryConnection(bool manual, bool autoConnect) {
  if (!mounted()) co_return;
  QPointer<WiredConnectionContentState> self(this);
  CoreUi* const screen = m_services.screen;
  if (manual) {
    co_await _connectManualDevice();
    co_return;
  }
  const std::optional<DeviceConnectionHistory> entry =
      _historyProvider ? _historyProvider->findDeviceConnection(_currentDevice->id) : std::nullopt;
  if (entry) {
    bool listed = _availablePorts.contains(entry->portName);
    for (const SerialPortDeviceModel& port : std::as_const(_portDevices))
      listed = listed || port.name == entry->portName;
    // The remembered port is taken just when it is present now. Otherwise the field keeps its
    // value, which is empty after a successful _searchModelDetail(), and the user has to choose.
    // The remembered rate applies in both cases.
    if (listed) _selectedPort = entry->portName;
    _selectedBaudRate = QString::number(entry->baudRate);
    // A history entry counts as evidence of an installed driver, so the status check further down
    // is skipped for such a device.
    _isDriverInstalled = true;
    _driverStatus = DriverStatus::installed;
    emit changed();
    if (!autoConnect) co_return;
    const bool connected = co_await _connectRecentDevice();
    if (!self) co_return;
    if (!connected) clearConnectionFlags(true);
  }
  if (_driverStatus != DriverStatus::installed) co_await _checkDriverStatus();
  if (!self) co_return;
  // Nothing is opened here: with the driver in place the user still sets port and rate and presses
  // connect, otherwise a message asks for the driver.
  if (_isDriverInstalled) {
    diag(QStringLiteral("Driver installed successfully, please configure and connect device"));
    clearConnectionFlags(true);
  } else {
    ToastService::showInfo(screen, translate(QStringLiteral("gui_pleaseInstallDriver")));
  }
}

QCoro::Task<bool> WiredConnectionContentState::_connectManualDevice() {
  diag(QStringLiteral("Current serial ports available: [") + _availablePorts.join(QStringLiteral(", ")) +
       QLatin1Char(']'));
  if (!beginAttempt(QStringLiteral("connect button"))) co_return false;
  _isConnecting = true;
  _isDetecting = true;
  emit changed();
  const QStringList placeholders = {translate(QStringLiteral("gui_noValilSerialport")),
                                    translate(QStringLiteral("gui_refreshFailed")),
                                    translate(QStringLiteral("gui_pleaseSelectSerialport"))};
  // Holds the translation key of the first unmet condition: no port, then a placeholder instead of
  // a port, then no baud rate. Empty means that the attempt may go on.
  QString refusal;
  if (_selectedPort.isEmpty()) {
    refusal = QStringLiteral("gui_pleaseSelectSerialport");
  } else if (placeholders.contains(_selectedPort)) {
    refusal = QStringLiteral("gui_pleaseSelectValidSerialport");
  } else if (_selectedBaudRate.isEmpty()) {
    refusal = QStringLiteral("gui_pleaseSelectBaudrate");
  }
  if (!refusal.isEmpty()) {
    // A refused attempt never reaches the release after connectPortAndDevice(), so the mark is
    // given back here. The false argument keeps an existing connected mark, as no port was
    // touched.
    m_attemptRunning = false;
    clearConnectionFlags(false);
    ToastService::showInfo(m_services.screen, translate(refusal));
    co_return false;
  }
  diag(QStringLiteral("Attempting to connect serial port: ") + _selectedPort + QStringLiteral(", baud rate: ") +
       _selectedBaudRate);
  QPointer<WiredConnectionContentState> self(this);
  // The field may hold display text: "COM3 - USB Serial" opens COM3, and a rate that is no number
  // becomes 921600.
  const bool result = co_await connectPortAndDevice(SerialPortPickers::portNameOf(_selectedPort),
                                                    SerialPortPickers::baudRateOf(_selectedBaudRate), false);
  if (self) m_attemptRunning = false;
  co_return result;
}

QCoro::Task<bool> WiredConnectionContentState::_connectRecentDevice() {
  if (!beginAttempt(QStringLiteral("recent device"))) co_return false;
  QPointer<WiredConnectionContentState> self(this);
  const bool result =
      co_await connectPortAndDevice(_selectedPort, SerialPortPickers::baudRateOf(_selectedBaudRate), true);
  if (self) m_attemptRunning = false;
  co_return result;
}

// Runs an attempt in four stages: open the port, fetch the model's record, publish the device and
// its configuration, bind the link. A failure in the first two or a missing service returns false.
// The caller must hold the attempt mark and release it afterwards. Port and rate are taken by
// value because the coroutine needs its own copies across the waits.
QCoro::Task<bool> WiredConnectionContentState::connectPortAndDevice(QString port, int baud, bool recent) {
  QPointer<WiredConnectionContentState> self(this);
  CoreUi* const screen = m_services.screen;
  QPointer<SerialPortProvider> provider(_serialPortProvider);
  if (!provider || !m_services.link) {
    failAttempt(provider ? QStringLiteral("no device link") : QStringLiteral("no serial port provider"));
    co_return false;
  }
  CommunicationManager& communication = link();
  provider->setContext(m_context);
  // The manager adopts the provider before the port opens, because the link is later set up
  // through the manager on this same port.
  communication.adoptSerialPortProvider(provider);
  const int code = co_await provider->connectPort(port, baud);
  const QString result = QString::number(code);
  diag(recent ? QStringLiteral("串口连接结果: ") + result + QStringLiteral(", 端口: ") + port +
                    QStringLiteral(", 波特率: ") + QString::number(baud)
              : QStringLiteral("Serial connection result: ") + result + QStringLiteral(", port: ") + port +
                    QStringLiteral(", baud rate: ") + QString::number(baud));
  if (!self) co_return false;
  // Any code but 0 means that the port did not open. The dialog receives the code, so this path
  // does not go through failAttempt(), whose message carries none.
  if (code != 0) {
    _lastAttemptFailed = true;
    clearConnectionFlags(true);
    if (mounted()) co_await ui()->showConnectionFailedDialog(m_context, code);
    co_return false;
  }
  _isConnecting = false;
  _isDetecting = false;
  // The mark is set once the port is open, before the link is bound; the failure branches below
  // take it back.
  _isConnected = true;
  emit changed();

  QString error;
  bool isId = false;
  const qint64 id = _currentDevice->id.toLongLong(&isId);
  QPointer<DeviceModelViewModel> model(m_services.model);
  if (!isId) {
    error = QStringLiteral("the model id is not a number: ") + _currentDevice->id;
  } else if (!model) {
    error = QStringLiteral("no device model view model");
  } else {
    // The record is fetched again for its openLogCmd, which the detail refresh does not copy into
    // the item.
    co_await model->fetchModel(id);
    if (!self) co_return false;
    if (!model || !model->modelResponse().data) {
      error = model ? model->modelResponse().message.value_or(QStringLiteral("no model detail"))
                    : QStringLiteral("the device model view model is gone");
    }
  }
  CurrentDeviceProvider* current = m_services.currentDevice;
  // Each check runs just while no error is set, so the first cause is the one reported.
  if (error.isEmpty() && !current) error = QStringLiteral("no current device provider");
  if (error.isEmpty() && !m_services.configManager) error = QStringLiteral("no command stores");
  if (!error.isEmpty()) {
    failAttempt(error);
    // The port this attempt opened is not used: another program (or the next attempt) must be able to take it.
    if (provider) co_await provider->disconnectPort();
    co_return false;
  }
  // This must precede setCurrentDevice() and the sync, so that both work with an item that already
  // carries the command. A record without one gives an empty text.
  _currentDevice->openLogCmd = model->modelResponse().data->data.openLogCmd.value_or(QString());
  const DeviceItemPtr device = _currentDevice;
  current->setCurrentDevice(device);
  // A manual connection switches configuration-file mode off; a recent one leaves the mode as it
  // stands.
  if (!recent) current->setIsConfigFileMode(false);
  co_await current->syncDeviceToConfigManager(*m_services.configManager);
  if (!self) co_return true;
  diag(QStringLiteral("Device synced to ConfigManager, redirecting to device panel"));

  // Stays true when the tab is no longer mounted, since the link is then not set up and nothing
  // was refused.
  bool bound = true;
  if (mounted()) {
    if (recent) {
      port = _selectedPort;
      baud = SerialPortPickers::baudRateOf(_selectedBaudRate);
    }
    bound = co_await communication.setupSerialPortConnection(port, baud);
    if (!self) co_return bound;
    // A bound link alone is not enough: without an installed driver the attempt is undone in the
    // other branch, link first and then port.
    if (bound && _isDriverInstalled) {
      ui()->replaceRoute(m_context, QStringLiteral("/device"));
    } else {
      _isConnected = false;
      _lastAttemptFailed = true;
      emit changed();
      ToastService::showError(screen, translate(QStringLiteral("gui_baudrateOrSerialportConnectionfailure")));
      // A link bound to a device that will not be used must not stay believed in.
      if (bound) co_await communication.disconnect();
      // Cleared even if the binding had worked, so that the recent-device caller learns that the
      // link was given up.
      bound = false;
      if (provider) co_await provider->disconnectPort();
      if (!self) co_return false;
    }
  }
  // Manual connections are recorded here; a recent device already has its entry. A refused link
  // has cleared _isConnected above and is not recorded. The port is saved as the bare name from
  // portNameOf(), which is what _tryConnection() later compares with the listed ports.
  if (!recent && _isConnected && _historyProvider) {
    DeviceConnectionHistory entry;
    entry.deviceId = device->id;
    entry.deviceName = device->name;
    entry.portName = port;
    entry.baudRate = baud;
    entry.lastConnectedTime = QDateTime::currentDateTime();
    _historyProvider->saveDeviceConnection(entry);
  }
  // A recent device whose link was refused counts as not connected, so its caller clears the flags.
  co_return recent ? bound : true;
}

QCoro::Task<void> WiredConnectionContentState::_initRecentlyDevicesList() {
  QPointer<WiredConnectionContentState> self(this);
  QPointer<DeviceConnectionHistoryProvider> history(_historyProvider);
  if (!history) {
    diag(QStringLiteral("Initializing recently connected devices list"));
    diag(QStringLiteral("Failed to get recently connected devices list: no connection history"));
    co_return;
  }
  const QStringList names = co_await history->recentModelCodes();
  // The tab may have been closed or hidden while the names were read, in which case the list is
  // left alone.
  if (!self || !mounted()) co_return;
  _recentDevices = names;
  emit changed();
}

// Connects a device from the recent list by its name. If several models share the name, the first
// in the model list is used; an unknown name ends without a message.
QCoro::Task<void> WiredConnectionContentState::connectRecentDevice(QString name) {
  DeviceItemPtr item;
  for (const DeviceItemPtr& candidate : m_modelList.allDevices()) {
    if (candidate->name == name) {
      item = candidate;
      break;
    }
  }
  // The item is tested first so that an unknown name does not take the attempt mark. Once taken,
  // the mark also covers the detail refresh below, during which chooseDevice() could otherwise
  // switch the device.
  if (!item || !beginAttempt(QStringLiteral("recent link ") + name)) co_return;
  QPointer<WiredConnectionContentState> self(this);
  _currentDevice = item;
  if (m_onSetupChanged) m_onSetupChanged(true);
  emit changed();
  co_await _searchModelDetail();
  if (!self) co_return;
  // The attempt itself takes the mark again.
  m_attemptRunning = false;
  // The second argument asks for a connection at once, provided that the history has an entry for
  // the device; without one the driver check follows instead.
  co_await _tryConnection(false, true);
}
