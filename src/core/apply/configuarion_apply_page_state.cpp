/*
 * Takes a configuration file's device from driver check to finished run, then readies the page for
 * the next device on the same port. Start-up makes the port provider, sets up the driver service,
 * starts watching for returning devices and fetches the device record. The button (_tryConnection)
 * and the polling (reconnected) then meet in checkAndRun, which leads to _doConfigDevice. They
 * share the phase, the held version reply, the IMEI map and m_deviceTurn, which tells one device
 * on the port from the next. These coroutines can outlive the page, so they test a QPointer to it
 * after waiting before they touch members.
 */
#include "core/apply/configuarion_apply_page_state.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/core_ui.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/apply/config_file_apply.h"
#include "core/apply/config_file_device_item.h"
#include "core/apply/device_identity_check.h"
#include "core/apply/execution_records.h"
#include "core/config/current_device_provider.h"
#include "core/connection/connection_ui.h"
#include "core/connection/driver_service.h"
#include "core/connection/serial_port_pickers.h"
#include "core/link/communication_manager.h"
#include "core/link/current_device_source.h"
#include "core/link/serial_port_provider.h"

// Without a root, devices and language stay null. The ports field is left null on purpose here:
// the page makes its own provider during the serial start-up.
ConfiguarionApplyPageState::Services ConfiguarionApplyPageState::servicesOf(const AppServices& services) {
  Services page;
  if (AppRoot* root = services.root) {
    page.devices = root->get<CurrentDeviceProvider>();
    page.language = root->get<LanguageProvider>();
    page.link = root->get<CommunicationManager>();
  }
  // The root's own link wins; the process's link is the fallback, also when there is no root.
  if (!page.link) page.link = services.link;
  page.drivers = services.drivers;
  page.portNotifications = services.portNotifications;
  page.screen = services.ui;
  page.progressDialogs = services.progressDialogs;
  page.modelListApi = services.deviceModelListApi;
  page.modelApi = services.deviceModelApi;
  return page;
}

// The provider is read from m_services because the services parameter has been moved from by then.
// This relies on m_services being declared before _serialPortProvider, as members are initialized
// in declaration order. _communicationManager starts null and is set by the serial start-up or by
// setCommunicationManager.
ConfiguarionApplyPageState::ConfiguarionApplyPageState(CurrentDeviceSource* currentDevice, Services services,
                                                       QObject* context, QObject* parent)
    : QObject(parent),
      m_currentDevice(currentDevice),
      m_services(std::move(services)),
      m_context(context),
      _serialPortProvider(m_services.ports) {}

// Swaps the pointer and nothing more. The device return is begun separately by _watchDeviceReturn,
// and ended on whichever link is held when the page goes.
void ConfiguarionApplyPageState::setCommunicationManager(CommunicationManager* manager) {
  _communicationManager = manager;
}

CommunicationManager* ConfiguarionApplyPageState::communicationManager() const { return _communicationManager; }

SerialPortProvider* ConfiguarionApplyPageState::ports() const { return _serialPortProvider; }

// The link the page was given, available from construction. communicationManager() is the link in
// use, which stays null in Bluetooth mode unless set by hand, so the two must not be exchanged.
CommunicationManager* ConfiguarionApplyPageState::link() const { return m_services.link; }

// The order matters on the serial path: the port provider step sets _communicationManager, and the
// driver step then registers the device return on it. The driver check runs last, even after a
// failed driver service set-up, so that the card leaves its checking state with a result.
QCoro::Task<void> ConfiguarionApplyPageState::initState() {
  if (m_services.devices && m_services.devices->isBluetoothApply()) {
    _disconnectAllConnections();
    _isBluetoothMode = true;
    emit changed();
    co_return;
  }
  // The page can be destroyed while this coroutine is suspended, and this would then dangle. The
  // QPointer lives in the coroutine frame and turns null, so it is tested first after the wait.
  QPointer<ConfiguarionApplyPageState> self(this);
  _initSerialPortProvider();
  co_await _initDriverService();
  if (!self || m_disposed) co_return;
  co_await _initBeforeBuild();
}

// The disconnect is detached: the page goes on without waiting for it, and the second log line
// says that it was started, not that it has ended. The services must hold a link here.
void ConfiguarionApplyPageState::_disconnectAllConnections() {
  diag(QStringLiteral("Entering configuration page, disconnecting all connections"));
  CommunicationManager* manager = link();
  detachTask(manager, "CommunicationManager::disconnect", manager->disconnect());
  diag(QStringLiteral("Communication manager connection disconnected"));
}

// The provider gets its dialog context before the link adopts it, and starts initializing after
// that. It has no parent here because the link keeps it. The page holds a QPointer, which turns
// null if the provider is deleted first. Port notifications and link must both be set.
void ConfiguarionApplyPageState::_initSerialPortProvider() {
  auto* provider = new SerialPortProvider(*m_services.portNotifications, m_services.portEnumerator);
  provider->setContext(m_context);
  _communicationManager = link();
  // The link keeps the provider past the page until another page hands over its own, so the port closed at
  // tear-down finishes closing.
  _communicationManager->adoptSerialPortProvider(provider);
  _serialPortProvider = provider;
  detachTask(provider, "SerialPortProvider::initialize", provider->initialize());
  diag(QStringLiteral("Serial port provider initialized"));
}

// The folder is taken from the process's working directory, not from the program's own: started in
// /opt/work, it is /opt/work/drivers. Both early exits come before _watchDeviceReturn, so without
// a working driver service no device return is registered.
QCoro::Task<void> ConfiguarionApplyPageState::_initDriverService() {
  const QString folder = QDir::current().filePath(QStringLiteral("drivers"));
  diag(QStringLiteral("Current working directory: ") + QDir::currentPath());
  diag(QStringLiteral("Setting driver directory to: ") + folder);
  if (!m_services.drivers) {
    diag(QStringLiteral("Failed to initialize driver service: no driver service"));
    co_return;
  }
  // The answer is an error text, and an empty one means success.
  const QString error = m_services.drivers->initialize(folder);
  if (!error.isEmpty()) {
    diag(QStringLiteral("Failed to initialize driver service: ") + error);
    co_return;
  }
  _communicationManager = link();
  _watchDeviceReturn();
  diag(QStringLiteral("Driver service initialization completed, the link waits for devices on the page's port"));
}

// Hands the link's reconnection a set of callbacks that read the page when they are called, so a
// port or baud rate chosen later is picked up without registering again. They hold a bare this,
// which is why both markDisposed and the destructor end the device return: a report arriving later
// would reach a dead page.
void ConfiguarionApplyPageState::_watchDeviceReturn() {
  CommunicationManager* manager = _communicationManager;
  if (!manager) return;
  ReconnectionFlow::DeviceReturn host;
  host.ports = [this] { return ports(); };
  // An empty string tells the reconnection that no port is chosen. Otherwise the picker's value is
  // reduced to the port name, as in _tryConnection, so both open the same port.
  host.port = [this] { return _selectedPort.isEmpty() ? QString() : SerialPortPickers::portNameOf(_selectedPort); };
  host.baudRate = [this] { return SerialPortPickers::baudRateOf(_selectedBaudRate); };
  host.isWaitingForDevice = [this] { return isWaitingForDevice(); };
  host.deviceUp = [this] { deviceUp(); };
  host.deviceLost = [this] { markDeviceGone(); };
  host.deviceInserted = [this] {
    step(ApplyEvent::attempt);
    emit changed();
  };
  host.deviceBack = [this] { return reconnected(); };
  manager->reconnection().beginDeviceReturn(this, std::move(host));
}

// A second call does nothing. The page is marked disposed before the link is closed, so that the
// loss caused by this very disconnect is not reported back as a pulled device.
void ConfiguarionApplyPageState::dispose() {
  if (m_disposed) return;
  markDisposed();
  if (CommunicationManager* manager = _communicationManager) {
    detachTask(manager, "CommunicationManager::disconnect", manager->disconnect());
  }
  // The Bluetooth start-up returns before it makes a port provider, so that mode has no port of
  // the page's to close.
  if (!_isBluetoothMode && _serialPortProvider) {
    detachTask(_serialPortProvider, "SerialPortProvider::disconnectPort", _serialPortProvider->disconnectPort());
  }
}

// The started flag and the phase change even when there is no current device; then the baud rate
// and the port list stay as they were. With a device, its rate replaces one chosen by hand
// earlier.
QCoro::Task<void> ConfiguarionApplyPageState::_startConfiguration() {
  _isConfigStarted = true;
  step(ApplyEvent::started);
  emit changed();
  const DeviceItemPtr current = m_currentDevice ? m_currentDevice->currentDevice() : nullptr;
  if (!current) co_return;
  _selectedBaudRate = current->baudRate;
  emit changed();
  co_await _refreshPortList();
}

// A null file gives an empty text. For a local file with originFilePath "/data/a.cfg" and path
// "/tmp/work.cfg" the bar shows "a.cfg"; with an empty originFilePath it shows "work.cfg".
QString ConfiguarionApplyPageState::fileNameForBar(const ConfigurationFilePtr& file) {
  if (!file) return {};
  if (file->isCloud) return file->name;
  const QString path = file->originFilePath.isEmpty() ? file->path : file->originFilePath;
  return QFileInfo(path).fileName();
}

// An IMEI without a kept record yields an empty list here, which leads to the alert instead of the
// dialog.
void ConfiguarionApplyPageState::_showExecutionRecords(const QString& imei) {
  showExecutionRecords(*m_services.progressDialogs, connectionUi(), m_services.language, m_context, imei,
                       _configRecords.value(imei));
}

// The leading :: on the call below is needed: inside the class the member's name hides the free
// function of the same name. A null language is allowed, as translateOrKey is given the pointer as
// it is.
void ConfiguarionApplyPageState::showExecutionRecords(CommandProgressDialogManager& dialogs, ConnectionUi* alerts,
                                                      LanguageProvider* language, QObject* context, const QString& imei,
                                                      const QList<CommandItem>& items) {
  diag(QStringLiteral("Showing execution records of IMEI ") + imei);
  ::showExecutionRecords(dialogs, alerts, context, items,
                         translateOrKey(language, QStringLiteral("gui_configFileExecutionRecord")),
                         translateOrKey(language, QStringLiteral("gui_deviceConfigRecordTitle"), {imei}),
                         translateOrKey(language, QStringLiteral("gui_noExecutionRecords")),
                         translateOrKey(language, QStringLiteral("gui_ok")));
}

// Covers a page destroyed without dispose. After dispose it ends the same device return a second
// time.
ConfiguarionApplyPageState::~ConfiguarionApplyPageState() {
  if (CommunicationManager* manager = _communicationManager) manager->reconnection().endDeviceReturn(this);
}

void ConfiguarionApplyPageState::markDisposed() {
  m_disposed = true;
  if (CommunicationManager* manager = _communicationManager) manager->reconnection().endDeviceReturn(this);
}

// The two fields are cleared together because versionReceived mirrors whether a line is held. An
// empty reply also makes the next checkAndRun a first pass, with both checks.
void ConfiguarionApplyPageState::clearVersionResponse() {
  _versionResponse.reset();
  _versionReceived = false;
}

// The old reply is cleared before asking, so a check without an answer cannot leave the previous
// device's line behind. The item is held by value, which keeps the record alive while the
// coroutine waits.
QCoro::Task<bool> ConfiguarionApplyPageState::_verifyDeviceModel(DeviceItemPtr item) {
  QPointer<ConfiguarionApplyPageState> self(this);
  clearVersionResponse();
  const device_identity_check::ModelAnswer answer =
      co_await device_identity_check::verifyModel(_communicationManager, item, stopWhenGone());
  if (!self) co_return false;
  // failCheck reads this flag to choose its message, so it must reflect the latest check;
  // _collectImeiInfo overwrites it in the same way.
  m_checkLinkBusy = answer.linkBusy;
  _versionResponse = answer.versionLine;
  _versionReceived = answer.versionLine.has_value();
  co_return answer.matches;
}

QCoro::Task<std::optional<QString>> ConfiguarionApplyPageState::_collectImeiInfo(CommunicationManager* link,
                                                                                 std::optional<QString> prefix,
                                                                                 std::optional<QString> suffix) {
  // The switch is read from the current device, while the texts come from the caller. With the
  // switch off, or without a current device, both texts are dropped and the request goes out
  // without them.
  const DeviceItemPtr current = m_currentDevice ? m_currentDevice->currentDevice() : nullptr;
  const bool enabled = current && current->usesPrefixSuffix();
  // Named, not conditional temporaries in the awaited call: gcc 12 destroys such a temporary twice, which freed
  // the device record's own prefix text while the record still used it.
  std::optional<QString> sentPrefix = enabled ? std::move(prefix) : std::nullopt;
  std::optional<QString> sentSuffix = enabled ? std::move(suffix) : std::nullopt;
  QPointer<ConfiguarionApplyPageState> self(this);
  const device_identity_check::ImeiAnswer answer =
      co_await device_identity_check::collectImei(link, std::move(sentPrefix), std::move(sentSuffix), stopWhenGone());
  // The answer is a local of this coroutine, so it is returned even when the page has gone; just
  // the flag needs the page.
  if (self) m_checkLinkBusy = answer.linkBusy;
  co_return answer.imei;
}

// The turn is copied when the check begins. A check started at turn 3 stops once a loss makes it
// 4, even if another device is on the port by then. The self test comes first because the other
// two read members.
device_identity_check::Stop ConfiguarionApplyPageState::stopWhenGone() {
  return [self = QPointer<ConfiguarionApplyPageState>(this), turn = m_deviceTurn] {
    return !self || self->m_disposed || self->m_deviceTurn != turn;
  };
}

// --- driver check, device record and pickers ---

QString ConfiguarionApplyPageState::translate(const QString& key, const QStringList& args) const {
  return translateOrKey(m_services.language, key, args);
}

// Passing no message removes the earlier one, so a text from a former failure does not outlive a
// new status.
void ConfiguarionApplyPageState::setDriver(ConfigDriverFileStatus status, std::optional<QString> message) {
  _driverStatus = status;
  _driverErrorMessage = std::move(message);
  diag(QStringLiteral("Driver state: ") + configDriverFileStatusText(status));
  emit changed();
}

// Runs at start-up and again after a successful installation. The early exits for a missing file,
// record or driver set notExist with a message, so the card does not stay on checking.
QCoro::Task<void> ConfiguarionApplyPageState::_initBeforeBuild() {
  QPointer<ConfiguarionApplyPageState> self(this);
  const ConfigurationFilePtr file = m_services.devices ? m_services.devices->configFile() : nullptr;
  if (!file) {
    setDriver(ConfigDriverFileStatus::notExist, translate(QStringLiteral("gui_driverErrorTitle")));
    co_return;
  }
  setDriver(ConfigDriverFileStatus::checking, std::nullopt);
  const DeviceItemPtr item = co_await configFileToDeviceItem(*file);
  if (!self || m_disposed) co_return;
  if (!item) {
    setDriver(ConfigDriverFileStatus::notExist, translate(QStringLiteral("gui_noSupportDriver")));
    co_return;
  }
  // Set before the driver check, so the record is already the current device when the driver turns
  // out to be missing and is installed later.
  if (m_services.devices) m_services.devices->setCurrentDevice(item);
  if (item->drivers.isEmpty()) {
    setDriver(ConfigDriverFileStatus::notExist, translate(QStringLiteral("gui_driverErrorTitle")));
    co_return;
  }
  // The first driver of the record decides. The isEmpty test above is required, as first() must
  // not be called on an empty list.
  const ConfigDriverFileStatus status = co_await checkDriverSTATUS(item->modelCode, item->drivers.first());
  if (!self || m_disposed) co_return;
  setDriver(status, std::nullopt);
  // Without an installed driver the start button stays off, so the baud rate and the port list are
  // left alone.
  if (status == ConfigDriverFileStatus::installed) {
    _selectedBaudRate = item->baudRate;
    emit changed();
    co_await _refreshPortList();
  }
}

// The texts are taken by value, since a reference could dangle while the coroutine waits. A
// missing service and a thrown std::exception both become notExist, so the caller gets a status to
// show instead of an exception.
QCoro::Task<ConfigDriverFileStatus> ConfiguarionApplyPageState::checkDriverSTATUS(QString modelCode,
                                                                                  QString driverUrl) {
  if (!m_services.drivers) {
    diag(QStringLiteral("Driver installation exception detected 111: no driver service"));
    co_return ConfigDriverFileStatus::notExist;
  }
  QPointer<DriverService> drivers(m_services.drivers);
  DriverStatus status = DriverStatus::checking;
  try {
    status = co_await drivers->checkDriverStatusForConfig(modelCode, driverUrl);
  } catch (const std::exception& error) {
    const QString text = QString::fromUtf8(error.what());
    diag(QStringLiteral("Driver installation exception detected 111: ") + text);
    co_return ConfigDriverFileStatus::notExist;
  }
  // A status outside the three named ones, such as checking, is passed on as checking.
  switch (status) {
    case DriverStatus::notInstalled: co_return ConfigDriverFileStatus::notInstalled;
    case DriverStatus::installed: co_return ConfigDriverFileStatus::installed;
    case DriverStatus::notExist: co_return ConfigDriverFileStatus::notExist;
    default: co_return ConfigDriverFileStatus::checking;
  }
}

QCoro::Task<void> ConfiguarionApplyPageState::installDriverAndRecheck() {
  QPointer<ConfiguarionApplyPageState> self(this);
  const ConfigurationFilePtr file = m_services.devices ? m_services.devices->configFile() : nullptr;
  const QString modelCode = file ? file->modelCode : QString();
  // Set directly and not through setDriver, which would replace the message: the text of an
  // earlier failure is kept while the installer runs.
  _driverStatus = ConfigDriverFileStatus::checking;
  emit changed();
  // Stays false when the service is missing or throws, so both cases end in the same failure
  // message below.
  bool ok = false;
  if (m_services.drivers) {
    QPointer<DriverService> drivers(m_services.drivers);
    try {
      ok = co_await drivers->installDriverForConfig(modelCode);
    } catch (const std::exception& error) {
      diag(QStringLiteral("Error installing driver: ") + QString::fromUtf8(error.what()));
    }
  } else {
    diag(QStringLiteral("Error installing driver: no driver service"));
  }
  if (!self || m_disposed) co_return;
  // A successful installer is not taken as proof: the whole check runs again and decides the
  // status.
  if (ok) {
    co_await _initBeforeBuild();
    co_return;
  }
  // The failure stays on the card until an install works and the check runs again.
  setDriver(ConfigDriverFileStatus::notInstalled, translate(QStringLiteral("gui_driverInstallFailed")));
}

// A page gone during the request gives null, just as an unknown model does. The caller tells them
// apart by testing its own pointer first. Both model services must be set, as they are
// dereferenced here.
QCoro::Task<DeviceItemPtr> ConfiguarionApplyPageState::configFileToDeviceItem(ConfigurationFile file) {
  QPointer<ConfiguarionApplyPageState> self(this);
  DeviceItemPtr item = co_await config_file_device_item::fetch(std::move(file), *m_services.modelListApi,
                                                               *m_services.modelApi, m_services.language);
  co_return self ? item : DeviceItemPtr();
}

// Page and provider are guarded separately because the link owns the provider and may let go of it
// while the ports are being read. The name list is rebuilt in the order of _portDevices.
QCoro::Task<void> ConfiguarionApplyPageState::_refreshPortList() {
  QPointer<ConfiguarionApplyPageState> self(this);
  QPointer<SerialPortProvider> ports(_serialPortProvider);
  if (!ports) co_return;
  co_await ports->refreshAvailablePorts();
  if (!self || !ports || m_disposed) co_return;
  _portDevices = ports->ports();
  _availablePorts.clear();
  for (const SerialPortDeviceModel& port : std::as_const(_portDevices)) _availablePorts << port.name;
  emit changed();
}

void ConfiguarionApplyPageState::setSelectedPort(const QString& port) {
  _selectedPort = port;
  emit changed();
}

void ConfiguarionApplyPageState::setSelectedBaudRate(const QString& rate) {
  _selectedBaudRate = rate;
  emit changed();
}

QStringList ConfiguarionApplyPageState::baudRateEntries() const {
  const DeviceItemPtr current = m_currentDevice ? m_currentDevice->currentDevice() : nullptr;
  return SerialPortPickers::baudRateMenu(SerialPortPickers::applyBaudRates(), current ? current->baudRate : QString());
}

bool ConfiguarionApplyPageState::_isSpecialSerialPortValue(const QString& value) const {
  return SerialPortPickers::_isSpecialSerialPortValue(value, [this](const QString& key) { return translate(key); });
}

QString ConfiguarionApplyPageState::_getDisplayTextForPort(const QString& value) const {
  return SerialPortPickers::_getDisplayTextForPort(value, _portDevices,
                                                   [this](const QString& key) { return translate(key); });
}

QString ConfiguarionApplyPageState::portMenuText(const QString& name) const {
  return SerialPortPickers::menuRowText(name, _portDevices, [this](const QString& key) { return translate(key); });
}

// --- one device after another ---

ConnectionUi* ConfiguarionApplyPageState::connectionUi() const {
  return CoreUi::lookup(m_services.screen, &CoreUi::connectionUi);
}

// A disposed page is not shown, whatever the screen says. Without a context widget the page object
// itself is asked about; the const_cast just fits the pointer to isMounted.
bool ConfiguarionApplyPageState::isShown() const {
  if (m_disposed) return false;
  ConnectionUi* screen = connectionUi();
  return !screen || screen->isMounted(m_context ? m_context.data() : const_cast<ConfiguarionApplyPageState*>(this));
}

// _deviceImeiMap keeps its entry, since its key is the record's id and the next device of the same
// model shares it. The cleared version reply is what forces new checks. Results and records stay
// too, as they cover the page's whole series.
void ConfiguarionApplyPageState::_resetForNextDevice() {
  _isConfigStarted = false;
  clearVersionResponse();
  _currentDeviceItem.reset();
  step(ApplyEvent::nextDevice);
  emit changed();
}

// Three outcomes: an event without a next phase is logged and refused, one that leads to the same
// phase passes silently, and the rest change it. No signal is sent from here, so callers emit
// changed themselves once their other fields are set.
void ConfiguarionApplyPageState::step(ApplyEvent event) {
  const std::optional<ApplyPhase> next = applyPhaseStep(m_phase, event);
  if (!next) {
    diag(QStringLiteral("Apply page phase: %1 refuses %2").arg(applyPhaseText(m_phase), applyEventText(event)));
    return;
  }
  if (*next == m_phase) return;
  diag(QStringLiteral("Apply page phase: %1 -> %2 (%3)")
           .arg(applyPhaseText(m_phase), applyPhaseText(*next), applyEventText(event)));
  m_phase = *next;
}

// The input is judged before the phase or the link is touched, so a refusal leaves both alone.
// After that the order is fixed: open the port, set the current device, bind the link, then check
// and run.
QCoro::Task<void> ConfiguarionApplyPageState::_tryConnection() {
  CoreUi* const ui = m_services.screen;
  if (isCurrentDeviceFinished()) _resetForNextDevice();
  QString refusal;
  // The port value can also hold a notice instead of a port. Notices are stored as translated
  // text, so they are compared with the translations, not with the keys.
  if (_selectedPort.isEmpty()) {
    refusal = QStringLiteral("gui_pleaseSelectSerialport");
  } else if (_selectedBaudRate.isEmpty()) {
    refusal = QStringLiteral("gui_pleaseSelectBaudrate");
  } else if (_selectedPort == translate(QStringLiteral("gui_noValilSerialport")) ||
             _selectedPort == translate(QStringLiteral("gui_refreshFailed")) ||
             _selectedPort == translate(QStringLiteral("gui_pleaseSelectSerialport"))) {
    refusal = QStringLiteral("gui_pleaseSelectValidSerialport");
  }
  if (!refusal.isEmpty()) {
    ToastService::showInfo(ui, translate(refusal));
    co_return;
  }
  step(ApplyEvent::attempt);
  emit changed();
  // Page, provider and link have separate lifetimes, so each gets its own guard and is tested
  // again after a wait.
  QPointer<ConfiguarionApplyPageState> self(this);
  QPointer<SerialPortProvider> provider(ports());
  QPointer<CommunicationManager> link(_communicationManager);
  const DeviceItemPtr item = m_currentDevice ? m_currentDevice->currentDevice() : nullptr;
  if (!item || !provider || !link) {
    diag(item ? QStringLiteral("Connection failed: the serial link is not set up")
              : QStringLiteral("Connection failed: 当前设备信息为空"));
    co_await failAttempt(QStringLiteral("gui_baudrateOrSerialportConnectionfailure"));
    co_return;
  }
  const QString port = SerialPortPickers::portNameOf(_selectedPort);
  const int baud = SerialPortPickers::baudRateOf(_selectedBaudRate);
  // Zero means the port is open. Another code, say 5, goes into the toast as it is. The port did
  // not open in that case, so there is nothing to close.
  const int code = co_await provider->connectPort(port, baud);
  if (!self || m_disposed) co_return;
  if (code != 0) {
    step(ApplyEvent::failed);
    emit changed();
    if (isShown())
      ToastService::showError(ui, translate(QStringLiteral("gui_serialPortOpenFailed"), {QString::number(code)}));
    co_return;
  }
  // Also points the command stores at the device's model.
  if (m_services.devices) m_services.devices->setCurrentDevice(item);
  bool bound = false;
  // Stays false when the link has gone while the port was opening, which then counts as a failed
  // connection.
  if (link) bound = co_await link->setupSerialPortConnection(port, baud);
  if (!self || m_disposed) co_return;
  // Here the port is already open, unlike in the failure above, so it is closed again and a new
  // attempt can open it.
  if (!bound) {
    step(ApplyEvent::failed);
    emit changed();
    if (isShown()) ToastService::showError(ui, translate(QStringLiteral("gui_baudrateOrSerialportConnectionfailure")));
    if (provider) co_await provider->disconnectPort();
    co_return;
  }
  if (!co_await checkAndRun(item, true)) co_return;
  diag(QStringLiteral("连接成功，设备: ") + item->name + QStringLiteral(", 端口: ") + _selectedPort +
       QStringLiteral(", 波特率: ") + _selectedBaudRate);
}

QCoro::Task<void> ConfiguarionApplyPageState::_autoStartConfiguration() {
  const DeviceItemPtr item = m_currentDevice ? m_currentDevice->currentDevice() : nullptr;
  if (!item) co_return;
  co_await checkAndRun(item, false);
}

// The phase changes before the link is closed, so the page shows the failure at once, and the
// toast follows when the disconnect has ended. isShown also covers a page disposed meanwhile.
QCoro::Task<void> ConfiguarionApplyPageState::failAttempt(QString toastKey) {
  QPointer<ConfiguarionApplyPageState> self(this);
  CoreUi* const ui = m_services.screen;
  step(ApplyEvent::failed);
  emit changed();
  if (QPointer<CommunicationManager> link = _communicationManager) {
    if (!co_await link->disconnect()) diag(QStringLiteral("Disconnecting after a failed connection failed"));
  }
  if (self && isShown()) ToastService::showError(ui, translate(toastKey));
}

// A busy link replaces the given reason: with m_checkLinkBusy set, "gui_checkModelFailed" becomes
// "gui_deviceLinkBusy", as the device was not asked at all. A manual failure closes the link; a
// reconnected device is refused and its port stays open.
QCoro::Task<void> ConfiguarionApplyPageState::failCheck(bool manual, QString toastKey) {
  if (m_checkLinkBusy) toastKey = QStringLiteral("gui_deviceLinkBusy");
  if (manual) {
    co_await failAttempt(toastKey);
  } else {
    refuseDevice(toastKey);
  }
}

// The model check, the IMEI and the question for a device already run, as far as each is needed, then the run.
// True when the device was run or its question declined; false when a check failed (the link is closed then).
QCoro::Task<bool> ConfiguarionApplyPageState::checkAndRun(DeviceItemPtr item, bool manual) {
  QPointer<ConfiguarionApplyPageState> self(this);
  CoreUi* const ui = m_services.screen;
  QPointer<CommunicationManager> link(_communicationManager);
  // Waiting counts as a first pass even when a reply is held, because the device that comes next
  // may be another one.
  const bool firstPass = !_versionResponse || isWaitingForDevice();
  const std::optional<QString> known =
      _deviceImeiMap.contains(item->id) ? std::optional<QString>(_deviceImeiMap.value(item->id)) : std::nullopt;
  // A held reply together with a known IMEI means the same device is still there, so it is run
  // again without checks and without the question. The IMEI alone would not do: it is kept by
  // record id, which devices of one model share.
  if (!firstPass && known) {
    _currentDeviceItem = item;
    co_await _doConfigDevice(item, *known);
    co_return true;
  }
  // A device lost during its checks takes its checks with it: the next one on the port is checked on its own turn.
  const quint64 turn = m_deviceTurn;
  // With turn 4 at the start, a pulled device makes it 5 and this returns true. It reads a member,
  // so the conditions below test self before calling it.
  auto leftDuringChecks = [&] {
    if (turn != m_deviceTurn) diag(QStringLiteral("The device left during its checks: nothing is judged or sent"));
    return turn != m_deviceTurn;
  };
  const bool modelMatches = co_await _verifyDeviceModel(item);
  if (!self || m_disposed || leftDuringChecks()) co_return false;
  if (!modelMatches) {
    diag(QStringLiteral("Device check failed: 设备型号校验失败"));
    co_await failCheck(manual, QStringLiteral("gui_checkModelFailed"));
    co_return false;
  }
  // Asked after the model matched, so a device of the wrong model is not sent this request.
  const std::optional<QString> imei = co_await _collectImeiInfo(link, item->commandPrefix, item->commandSuffix);
  if (!self || m_disposed || leftDuringChecks()) co_return false;
  if (!imei) {
    // A device that does not tell its IMEI is not run: its record could not be kept.
    diag(firstPass ? QStringLiteral("IMEI info collection failed") : QStringLiteral("重新获取IMEI信息失败"));
    co_await failCheck(manual, manual ? QStringLiteral("gui_baudrateOrSerialportConnectionfailure")
                                      : QStringLiteral("gui_checkImeiFailed"));
    co_return false;
  }
  // A reconnected device has already made this step in reconnected, so it is left to the button's
  // path.
  if (firstPass && manual) step(ApplyEvent::deviceUp);
  // Must come before the run: _applyConfigFileToDevice looks the IMEI up in this map to file its
  // record. A new device of the same model overwrites the entry.
  _deviceImeiMap.insert(item->id, *imei);
  _currentDeviceItem = item;
  emit changed();
  // Reached when a reply was held but no IMEI was known for this record, so both checks have just
  // been repeated.
  if (!firstPass) {
    if (manual && isShown()) ToastService::showSuccess(ui, translate(QStringLiteral("gui_status2")));
  } else if (_isDeviceAlreadyConfigured(*imei)) {
    // Stays empty without a screen. An empty value is not equal to true, so no answer counts as no
    // and the device is not run again.
    std::optional<bool> answer;
    if (ConnectionUi* screen = connectionUi()) answer = co_await screen->showReconfigureConfirmDialog(m_context, *imei);
    if (!self || m_disposed) co_return false;
    // The answer is about the device that was asked for: one unplugged (or replaced) meanwhile gets nothing, and
    // its earlier record stays.
    bool gone = turn != m_deviceTurn;
    // An unchanged turn does not prove that the device is there, as its loss may not have been
    // reported yet. The link and the port are therefore asked as well, and that wait calls for
    // another test of the page.
    if (!gone) gone = !co_await stillOnTheLink();
    if (!self || m_disposed) co_return false;
    if (gone) {
      diag(QStringLiteral("Device ") + *imei + QStringLiteral(" left while its question was open: nothing is sent"));
      if (answer == true && isShown())
        ToastService::showInfo(ui, translate(QStringLiteral("gui_deviceGoneBeforeConfirm")));
      co_return false;
    }
    // The outcome comes from the kept result: success shows as succeeded, anything else as failed.
    // Setting it marks the device as finished, so the next one is greeted as new.
    if (answer != true) {
      diag(QStringLiteral("Device ") + *imei + QStringLiteral(" is not configured again"));
      // The device stays as its last run on this page left it.
      m_deviceOutcome =
          _configResults.value(*imei) == RunResult::success ? DeviceOutcome::succeeded : DeviceOutcome::failed;
      step(ApplyEvent::deviceUp);
      emit changed();
      co_return false;
    }
  }
  co_await _doConfigDevice(item, *imei);
  co_return true;
}

// The result is pending during the run and is replaced at the end. If the page goes meanwhile it
// stays pending, and the IMEI is not added to the configured ones.
QCoro::Task<void> ConfiguarionApplyPageState::_doConfigDevice(DeviceItemPtr item, QString imei) {
  QPointer<ConfiguarionApplyPageState> self(this);
  QPointer<CommunicationManager> link(_communicationManager);
  _configResults.insert(imei, RunResult::pending);
  emit changed();
  {
    // The link holds its reports while the commands run, and resumes them once the result is kept (on every way
    // out): a loss held meanwhile (unplugged, or another device on the port) then sets the page waiting.
    const auto resume = qScopeGuard([link] {
      // Captures the link and not the page, because the guard also runs when the page has been
      // destroyed during the run.
      if (link) link->resumeConnectionListeners();
    });
    if (link) link->pauseConnectionListeners();
    const bool succeeded = co_await _applyConfigFileToDevice();
    if (!self || m_disposed) co_return;
    // A repeated run keeps the IMEI's first place in the list and replaces just its result.
    if (!_configuredImeis.contains(imei)) _configuredImeis << imei;
    _configResults.insert(imei, succeeded ? RunResult::success : RunResult::failed);
    m_deviceOutcome = succeeded ? DeviceOutcome::succeeded : DeviceOutcome::failed;
    step(ApplyEvent::deviceUp);
    emit changed();
    diag(QStringLiteral("设备配置完成: ") + item->name + QStringLiteral(", 结果: ") +
         (succeeded ? QStringLiteral("成功") : QStringLiteral("失败")));
  }
  // Placed after the block so that the guard has resumed the reports first. A loss held during the
  // run can then arrive by itself, and the port is searched just for one that was not reported.
  co_await checkDeviceStillThere();
}

QCoro::Task<bool> ConfiguarionApplyPageState::_applyConfigFileToDevice() {
  QPointer<ConfiguarionApplyPageState> self(this);
  const ConfigurationFilePtr file = m_services.devices ? m_services.devices->configFile() : nullptr;
  const DeviceItemPtr current = m_currentDevice ? m_currentDevice->currentDevice() : nullptr;
  // Looked up before the run, because a loss clears _currentDeviceItem. The current device's
  // record is tried first, then the one checked last.
  QString imei = current ? _deviceImeiMap.value(current->id) : QString();
  if (imei.isEmpty() && _currentDeviceItem) imei = _deviceImeiMap.value(_currentDeviceItem->id);
  const ConfigFileApplyOutcome outcome =
      co_await applyConfigFile(*m_services.progressDialogs, file, m_context, m_services.language);
  if (!self) co_return outcome.succeeded;
  if (outcome.cloudFolderFailed && isShown()) emit snackBar(QStringLiteral("Cloud file down failed"));
  // A run without a record leaves the IMEI's earlier one in place, and a record without an IMEI is
  // dropped, as it could not be found again.
  if (outcome.record && !imei.isEmpty()) {
    _configRecords.insert(imei, *outcome.record);
    emit changed();
  }
  co_return outcome.succeeded;
}

QCoro::Task<void> ConfiguarionApplyPageState::checkDeviceStillThere() {
  QPointer<ConfiguarionApplyPageState> self(this);
  // The order carries the logic: a page already waiting has nothing to look for, and a port still
  // open ends the search. After that wait the page is tested before its phase is read again, since
  // the loss may have been reported during the refresh.
  if (isWaitingForDevice() || co_await portStillOpen() || !self || m_disposed || isWaitingForDevice()) co_return;
  const QString port = SerialPortPickers::portNameOf(_selectedPort);
  diag(QStringLiteral("Port ") + port + QStringLiteral(" is gone: the device was pulled out during its run"));
  if (CommunicationManager* manager = _communicationManager)
    manager->reconnection().handleDeviceReport(port, false, {});
}

// A port lost and listed again holds another device (or the same one plugged in again), to be checked afresh.
QCoro::Task<bool> ConfiguarionApplyPageState::portStillOpen() {
  // True also covers the cases where nothing can be said: no provider, Bluetooth, or a page gone
  // during the refresh. Callers treat false as a loss, so these must not return it.
  QPointer<ConfiguarionApplyPageState> self(this);
  QPointer<SerialPortProvider> provider(ports());
  if (!provider || _isBluetoothMode) co_return true;
  if (!provider->isPortOpen()) co_return false;
  co_await provider->refreshAvailablePorts();
  if (!self || !provider || m_disposed) co_return true;
  const QString port = SerialPortPickers::portNameOf(_selectedPort);
  const QList<SerialPortDeviceModel> listed = provider->ports();
  // The port may have closed during the refresh, so it is asked again. Names must match exactly:
  // COM3 is not found by a listed COM30.
  co_return provider->isPortOpen() &&
      std::any_of(listed.begin(), listed.end(), [&port](const SerialPortDeviceModel& p) { return p.name == port; });
}

// The link's loss report may still be on its way (the watchdog's 2 s): a port no longer open or listed is a loss too.
QCoro::Task<bool> ConfiguarionApplyPageState::stillOnTheLink() {
  // The cheap answers come first: no link, a link not connected or a waiting page give false
  // without a port refresh. When the port is found gone, the loss is reported before false is
  // returned, so the page may already be waiting when the caller goes on.
  QPointer<ConfiguarionApplyPageState> self(this);
  QPointer<CommunicationManager> link(_communicationManager);
  if (!link || !link->isConnected() || isWaitingForDevice()) co_return false;
  if (co_await portStillOpen()) co_return true;
  if (!self || m_disposed) co_return false;
  if (link) link->reconnection().handleDeviceReport(SerialPortPickers::portNameOf(_selectedPort), false, {});
  co_return false;
}

QMap<QString, QString> ConfiguarionApplyPageState::configResults() const {
  QMap<QString, QString> texts;
  for (auto it = _configResults.cbegin(); it != _configResults.cend(); ++it) texts.insert(it.key(), runResultText(*it));
  return texts;
}

// Compares the texts that configResults shows, so a word that matches no result's text counts 0.
int ConfiguarionApplyPageState::resultCount(const QString& result) const {
  return static_cast<int>(std::count_if(_configResults.cbegin(), _configResults.cend(),
                                        [&result](RunResult each) { return runResultText(each) == result; }));
}

// The fraction is cut off before clamping. 1199 gives 959 and 1201 gives 840, so the table narrows
// when the window crosses a border. 900 gives 720, raised to 800, and 2100 gives 1260, held at
// 1200.
int ConfiguarionApplyPageState::recordTableWidth(int windowWidth) {
  const double share = windowWidth < 1200 ? 0.8 : windowWidth < 1600 ? 0.7 : 0.6;
  return std::clamp(static_cast<int>(windowWidth * share), 800, 1200);
}

// --- link loss, reconnection and the next device ---

void ConfiguarionApplyPageState::markDeviceGone() {
  // Raised first, so checks still running for this device stop and their answers are dropped.
  // m_deviceOutcome is kept on purpose: deviceUp uses it to tell a new device after a finished one
  // from the return of an unfinished one.
  ++m_deviceTurn;
  _isConfigStarted = false;
  clearVersionResponse();
  _currentDeviceItem.reset();
  step(ApplyEvent::deviceGone);
  emit changed();
}

// A device the polling brought in that is not to be run. Its port stays open, so the link's watchdog reports its
// unplugging as for a finished device, and the page waits for the next one; closing the port here would stop that
// watchdog, and reopening it would only check the same device again and again.
void ConfiguarionApplyPageState::refuseDevice(const QString& toastKey) {
  // Gone during the check: the loss has already set the page waiting.
  if (isWaitingForDevice()) return;
  diag(QStringLiteral("Device refused, waiting for it to be unplugged"));
  if (isShown()) ToastService::showError(m_services.screen, translate(toastKey));
  // Refused counts as finished, so the next device is greeted as new and a press of the button
  // starts with a reset.
  m_deviceOutcome = DeviceOutcome::refused;
  step(ApplyEvent::deviceUp);
  emit changed();
}

void ConfiguarionApplyPageState::deviceUp() {
  step(ApplyEvent::deviceUp);
  emit changed();
  // With an outcome set, the earlier device was done with, and the outcome is cleared for the new
  // one. Without one, the device was lost before it finished, so its version reply is dropped and
  // both checks are repeated.
  if (isCurrentDeviceFinished()) {
    diag(QStringLiteral("New device connection detected, resetting configuration state"));
    m_deviceOutcome = DeviceOutcome::none;
    emit changed();
    if (isShown()) ToastService::showInfo(m_services.screen, translate(QStringLiteral("gui_checkDeviceConnected")));
  } else {
    diag(QStringLiteral("Device reconnection detected, device info needs refreshing"));
    clearVersionResponse();
    emit changed();
  }
}

QCoro::Task<void> ConfiguarionApplyPageState::reconnected() {
  // Loss and return each raise the turn: 0 becomes 1 when the device goes and 2 when one is back.
  // This must precede the checks, which copy the number as they begin. The phase has left waiting
  // by then, so the version reply cleared at the loss is what makes this a first pass.
  ++m_deviceTurn;
  step(ApplyEvent::deviceUp);
  emit changed();
  co_await _autoStartConfiguration();
}
