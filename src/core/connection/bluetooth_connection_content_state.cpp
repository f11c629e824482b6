/*
 * Drives the Bluetooth tab: scanning, the filtered device list and its row controls, connecting,
 * and in configuration mode applying the configuration file to a device. _connectBluetoothDevice
 * finds the model, makes it the current device, connects and lets connectAndBind hand the link to
 * the communication manager; _doConfigDevice wraps that attempt with the file's run and a
 * disconnection. These steps share the connecting fields and the per-device result maps, from
 * which the row controls are derived. The tab can be destroyed while a step waits, so after a
 * co_await members may be touched only once the guarded self pointer has been checked.
 */
#include "core/connection/bluetooth_connection_content_state.h"

#include <QCoro/QCoroTimer>
#include <algorithm>
#include <chrono>

#include "core/api/language_provider.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/app/core_ui.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/connection/batch_apply_side.h"
#include "core/connection/bluetooth_device_listing.h"
#include "core/connection/connection_ui.h"
#include "core/connection/device_item_rule.h"
#include "core/connection/model_detail_refresh.h"
#include "core/link/ble_permission_helper.h"
#include "core/link/bluetooth_device_mapper.h"
#include "core/link/bluetooth_protocol.h"
#include "core/link/bluetooth_provider.h"
#include "core/link/communication_manager.h"
#include "core/runner/command_run.h"
#include "core/runner/run_writes.h"
#include "core/util/clock.h"

namespace {
// The values _configResults holds per device: pending while a step runs, then one of the other
// two. configControl picks the chip by comparing with them.
const QString kPending = QStringLiteral("pending");
const QString kSuccess = QStringLiteral("success");
const QString kFailed = QStringLiteral("failed");

// Ten pauses of 200 ms bound the wait for the model list in findModel to about two seconds, on top
// of the fetch itself.
constexpr int kModelListPolls = 10;
constexpr int kModelListPollPauseMs = 200;

// The first characteristic of the service, in discovery order, whose lower-case UUID holds the short form.
const BleCharacteristicInfo* characteristicFor(const BleServiceInfo& service, const QString& shortForm) {
  // Only the characteristic's UUID is lowered, so the short form has to arrive in lower case to be
  // found.
  const auto found =
      std::find_if(service.characteristics.cbegin(), service.characteristics.cend(),
                   [&shortForm](const BleCharacteristicInfo& c) { return c.uuid.toLower().contains(shortForm); });
  // The pointer leads into the service's own list and is valid only as long as that service object
  // is left unchanged.
  return found == service.characteristics.cend() ? nullptr : &*found;
}
}  // namespace

// link() and mapper() dereference their services without a check, so both must be given; the
// Bluetooth provider, the language and the context may be null.
BluetoothConnectionContentState::BluetoothConnectionContentState(Services services, bool configMode, QObject* parent)
    : QObject(parent),
      m_services(services),
      m_configMode(configMode),
      _bluetoothProvider(services.bluetooth),
      m_language(services.language),
      m_context(services.context) {
  // A provider made here is a child of this state and goes with it. It needs the configuration
  // manager, which must then not be null.
  if (!m_services.currentDevice) m_services.currentDevice = new CurrentDeviceProvider(*services.configManager, this);
  if (_bluetoothProvider) {
    connect(_bluetoothProvider, &BluetoothProvider::changed, this, &BluetoothConnectionContentState::changed);
  }
}

BluetoothConnectionContentState::~BluetoothConnectionContentState() {
  // The scan's stop notifies the provider's listeners; this state forwards that as its own change, which would
  // reach a parent widget whose own part is already destroyed (a state is deleted among its widget's children).
  blockSignals(true);
  // Runs after the signals are blocked, as it may stop a scan.
  dispose();
}

QString BluetoothConnectionContentState::translate(const QString& key) const {
  return m_language ? m_language->translate(key) : key;
}

BluetoothConnectionContentState::View BluetoothConnectionContentState::view() const {
  // Initialization comes before the adapter check, so the tab does not show Bluetooth as disabled
  // while the adapter's state is still being found out.
  if (_isInitializing) return View::initializing;
  if (!_bluetoothProvider || _bluetoothProvider->adapterState() != BleAdapterState::poweredOn) return View::disabled;
  return View::list;
}

QList<BluetoothDeviceModel> BluetoothConnectionContentState::listedDevices() const {
  if (!_bluetoothProvider) return {};
  QList<BluetoothDeviceModel> listed = BluetoothDeviceListing(mapper(), *m_services.currentDevice, m_configMode)
                                           .listedDevices(_bluetoothProvider->devices());
  // The filter applies in configuration mode alone; otherwise the index is ignored.
  if (!m_configMode || _filterIndex == int(ConfigFilter::all)) return listed;
  const bool configured = _filterIndex == int(ConfigFilter::configured);
  // Removes each device whose membership differs from the one asked for. A device counts as
  // configured once its step has ended, also when that step failed, because _doConfigDevice adds
  // it either way.
  listed.removeIf(
      [&](const BluetoothDeviceModel& device) { return _configuredDevices.contains(device.id) != configured; });
  return listed;
}

BluetoothConnectionContentState::ListArea BluetoothConnectionContentState::listArea() const {
  // Rows win over the search notice: a running scan shows as searching only while nothing is
  // listed after filtering.
  if (!listedDevices().isEmpty()) return ListArea::rows;
  return _bluetoothProvider && _bluetoothProvider->isScanning() ? ListArea::searching : ListArea::empty;
}

BluetoothConnectionContentState::RowControl BluetoothConnectionContentState::rowControl(
    const BluetoothDeviceModel& device) const {
  // The id has to match as well, so only the row whose attempt is running changes, not the other
  // rows that see the shared _isConnecting.
  const bool beingConnected = _connectingDeviceId == device.id && (device.isConnecting || _isConnecting);
  RowControl control;
  if (device.isConnected) {
    control.labelKey = QStringLiteral("gui_connected");
    control.look = ControlLook::connected;
  } else if (beingConnected) {
    control.labelKey = QStringLiteral("gui_connecting");
  } else {
    control.labelKey = QStringLiteral("gui_connection");
  }
  // A device can be connected while its attempt is still binding the link. Its row then reads
  // connected and keeps that look, but stays disabled until the attempt ends.
  if (beingConnected) {
    control.enabled = false;
    if (!device.isConnected) control.look = ControlLook::connecting;
  }
  return control;
}

BluetoothConnectionContentState::ConfigControl BluetoothConnectionContentState::configControl(
    const BluetoothDeviceModel& device) const {
  ConfigControl control;
  // No result means that no step was started for the device, and the chip keeps its default.
  const std::optional<QString> result = configResult(device.id);
  if (result) {
    control.chip = *result == kSuccess  ? ConfigChip::complete
                   : *result == kFailed ? ConfigChip::failed
                                        : ConfigChip::configuring;
  }
  // The reason is there only for a step that sent nothing; after a run that failed part of the way
  // the text is empty and the records tell the story.
  if (result == kFailed) control.why = _configNotSent.value(device.id);
  const bool pending = result == kPending;
  // Enabled and greyed differ on purpose of the row: while device A is being connected, the row of
  // an idle device B is greyed yet enabled, and a step started from it is turned away by
  // _doConfigDevice. A itself is disabled while its result is pending.
  control.enabled = !pending && !(device.isConnecting && _isConnecting);
  control.buttonKey = control.enabled ? QStringLiteral("gui_config") : QStringLiteral("gui_configuring");
  control.greyed = device.isConnecting || _isConnecting || pending;
  return control;
}

void BluetoothConnectionContentState::setFilterIndex(int index) {
  // The range check relies on all being the first and unconfigured the last value of ConfigFilter.
  // Choosing the current filter again emits nothing.
  if (index < int(ConfigFilter::all) || index > int(ConfigFilter::unconfigured) || index == _filterIndex) return;
  _filterIndex = index;
  emit changed();
}

std::optional<QString> BluetoothConnectionContentState::configResult(const QString& deviceId) const {
  const auto found = _configResults.constFind(deviceId);
  return found == _configResults.cend() ? std::nullopt : std::optional<QString>(*found);
}

std::optional<QList<CommandItem>> BluetoothConnectionContentState::configRecords(const QString& deviceId) const {
  // Nullopt tells a device without a kept run from one whose run is kept with an empty list.
  const auto found = _configRecords.constFind(deviceId);
  return found == _configRecords.cend() ? std::nullopt : std::optional<QList<CommandItem>>(*found);
}

// A directly supplied interface takes precedence over the one looked up through the screen.
ConnectionUi* BluetoothConnectionContentState::ui() const {
  if (m_services.ui) return m_services.ui;
  return CoreUi::lookup(m_services.screen, &CoreUi::connectionUi);
}

// Without a screen (a state tested alone) the tab counts as shown.
bool BluetoothConnectionContentState::mounted() const {
  // Code that goes on to use ui() after this check needs a real interface, since a missing one
  // also counts as mounted.
  ConnectionUi* screen = ui();
  return !screen ||
         screen->isMounted(m_context ? m_context.data() : const_cast<BluetoothConnectionContentState*>(this));
}

CommunicationManager& BluetoothConnectionContentState::link() const { return *m_services.link; }

const BluetoothDeviceMapper& BluetoothConnectionContentState::mapper() const { return *m_services.mapper; }

// Brings the adapter up, asks for permissions and starts the first scan, in that order;
// _isInitializing is cleared last, which lets view() leave the initializing state.
QCoro::Task<void> BluetoothConnectionContentState::_initializeBluetooth() {
  QPointer<BluetoothConnectionContentState> self(this);
  QPointer<BluetoothProvider> provider(_bluetoothProvider);
  if (provider) {
    if (!provider->isInitialized()) {
      co_await provider->initialize();
    } else if (provider->connectedDevice() && !m_services.currentDevice->isConfigFileMode()) {
      // A connection left from earlier is closed when the tab opens, except in configuration file
      // mode, where it is kept.
      co_await link().disconnect();
    }
  }
  if (!self) co_return;
  co_await BlePermissionHelper::checkAndRequestPermissions(provider);
  if (!self) co_return;
  if (provider && provider->adapterState() == BleAdapterState::poweredOn) {
    // Detached, so the end of initialization does not wait for the scan.
    detachTask(this, "BluetoothConnectionContentState::_startScan", _startScan());
  }
  if (mounted()) {
    _isInitializing = false;
    emit changed();
  }
}

QCoro::Task<void> BluetoothConnectionContentState::_startScan() {
  QPointer<BluetoothProvider> provider(_bluetoothProvider);
  // The missing provider is the one failure reported here; the outcome of startScan itself is not
  // looked at.
  if (!provider) {
    ToastService::showError(m_services.screen, translate(QStringLiteral("gui_searchBluetoothDeviceFailed")));
    co_return;
  }
  co_await provider->startScan();
}

QCoro::Task<void> BluetoothConnectionContentState::_stopScan() {
  QPointer<BluetoothProvider> provider(_bluetoothProvider);
  if (provider) co_await provider->stopScan();
}

QCoro::Task<void> BluetoothConnectionContentState::_enableBluetooth() {
  QPointer<BluetoothConnectionContentState> self(this);
  CoreUi* const screen = m_services.screen;
  QPointer<BluetoothProvider> provider(_bluetoothProvider);
  // The && skips the await when there is no provider, and that case then takes the same path as a
  // refused adapter.
  const bool enabled = provider && co_await provider->enableBluetooth();
  if (!self) co_return;
  if (enabled) {
    co_await _startScan();
  } else if (mounted()) {
    ToastService::showError(screen, translate(QStringLiteral("gui_enableBluetoothFailed")));
  }
}

QCoro::Task<void> BluetoothConnectionContentState::refresh() {
  diag(QStringLiteral("Refreshing Bluetooth device list"));
  QPointer<BluetoothConnectionContentState> self(this);
  // The running scan is stopped and awaited first, so the new one does not start on top of it.
  if (_bluetoothProvider && _bluetoothProvider->isScanning()) co_await _stopScan();
  if (self) co_await _startScan();
}

void BluetoothConnectionContentState::dispose() {
  if (_bluetoothProvider && _bluetoothProvider->isScanning()) {
    // The task hangs on the provider and not on this state, because dispose also runs from the
    // destructor and the stop has to outlive it.
    detachTask(_bluetoothProvider, "BluetoothProvider::stopScan", _bluetoothProvider->stopScan());
  }
  // The kept run records are not cleared here, and no change is emitted.
  _configuredDevices.clear();
  _configResults.clear();
  _configNotSent.clear();
}

void BluetoothConnectionContentState::clearConnecting() {
  _isConnecting = false;
  _connectingDeviceId.reset();
  emit changed();
}

// Runs one attempt from model lookup to bound link. Every exit with the tab still alive has to
// reset m_attemptRunning, or later attempts would all be ignored. Failures are shown to the user
// here and not returned, so a caller cannot tell from the call whether a link exists.
QCoro::Task<void> BluetoothConnectionContentState::_connectBluetoothDevice(BluetoothDeviceModel device) {
  // The tab has one link and one connecting state: a second attempt would connect over the first.
  if (m_attemptRunning) {
    diag(QStringLiteral("Bluetooth connection in progress, ignored: ") + device.name);
    co_return;
  }
  m_attemptRunning = true;
  QPointer<BluetoothConnectionContentState> self(this);
  CoreUi* const screen = m_services.screen;
  _isConnecting = true;
  _connectingDeviceId = device.id;
  emit changed();

  const QString prefix = BluetoothDeviceMapper::advertisedPrefix(device.name);
  // A device that does not connect must not stay the current device.
  const DeviceItemPtr previous = m_services.currentDevice->currentDevice();
  QString modelCode;
  LookupResult lookup;
  if (!prefix.isEmpty()) {
    modelCode = mapper().getActualModelCode(device.name);
    if (mapper().hasMapping(prefix)) {
      diag(QStringLiteral("Device ") + device.name + QStringLiteral(" mapped to actual model: ") + modelCode);
    }
    lookup = co_await findModel(modelCode, prefix);
    if (!self) co_return;
    // A lookup ends in one of three ways: an error, a model, or neither. Only a model goes on to
    // become the current device, and an error from that step is reported like a failed lookup.
    if (lookup.error.isEmpty() && lookup.model) {
      lookup.error = co_await makeCurrentDevice(*lookup.model, device.name);
      if (!self) co_return;
    }
  }
  // A name without an advertised prefix gives nothing to look up and ends as a failed lookup,
  // without a separate log line.
  if (prefix.isEmpty() || !lookup.error.isEmpty()) {
    if (!lookup.error.isEmpty()) diag(QStringLiteral("Failed to get the device model: ") + lookup.error);
    ToastService::showError(screen, translate(QStringLiteral("gui_getDeviceModelFailed")));
    clearConnecting();
    m_attemptRunning = false;
    co_return;
  }
  // No error and no model means the list was read but holds no match, so the message names the
  // model code as unsupported.
  if (!lookup.model) {
    ToastService::showError(screen,
                            translate(QStringLiteral("gui_unsupportedDeviceModel")) + QLatin1Char(' ') + modelCode);
    clearConnecting();
    m_attemptRunning = false;
    co_return;
  }
  // A failed refresh of the details shows a toast and does not end the attempt.
  co_await _searchModelDetail();
  if (!self) co_return;

  QPointer<BluetoothProvider> provider(_bluetoothProvider);
  const bool connected =
      provider && co_await provider->connectDevice(device.id, clock_source::scaledMs(kConnectTimeoutMs));
  if (!connected) {
    if (!self) co_return;
    if (provider && mounted()) {
      // The disconnection is detached, so the failure dialog and the restored device do not wait
      // for it.
      detachTask(provider, "BluetoothProvider::disconnectDevice", provider->disconnectDevice(device.id));
      ui()->showBluetoothConnectionFailedDialog(m_context);
    }
    m_services.currentDevice->setCurrentDevice(previous);
    clearConnecting();
    m_attemptRunning = false;
    co_return;
  }
  if (!self) co_return;

  // Tells the failure path whether connectAndBind got as far as the communication manager, which
  // then has to be closed before the Bluetooth device.
  bool linkSetUp = false;
  const QString failure = co_await connectAndBind(device, modelCode, &linkSetUp);
  if (!self) co_return;
  m_attemptRunning = false;
  if (!failure.isEmpty()) {
    diag(QStringLiteral("Bluetooth connection failed: ") + failure);
    // Only the failure path clears the connecting state here. After a success in configuration
    // mode _doConfigDevice clears it.
    _isConnecting = false;
    _connectingDeviceId.reset();
    emit changed();
    // A link that was set up but is not there must not start its reconnection cycle.
    if (linkSetUp) co_await link().disconnect();
    // The guarded provider is a local, so the device is disconnected even if the tab went away
    // during the previous wait; only the steps after it need the tab.
    if (provider) co_await provider->disconnectDevice(device.id);
    if (!self) co_return;
    m_services.currentDevice->setCurrentDevice(previous);
    if (mounted()) ui()->showBluetoothConnectionFailedDialog(m_context);
    co_return;
  }
  // In configuration mode the connecting state stays until the batch step of this device ends.
  if (mounted() && !m_configMode) ui()->replaceRoute(m_context, QStringLiteral("/device"));
}

QCoro::Task<void> BluetoothConnectionContentState::_searchModelDetail() {
  QPointer<BluetoothConnectionContentState> self(this);
  CoreUi* const screen = m_services.screen;
  const DeviceItemPtr item = m_services.currentDevice->currentDevice();
  // Without a current device there are no details to refresh, and nothing is reported.
  if (!item) co_return;
  const bool ok = co_await ModelDetailRefresh::refresh(item, m_services.model, ModelDetailRefresh::bluetoothTab());
  if (!self || !mounted()) co_return;
  if (!ok) ToastService::showError(screen, translate(QStringLiteral("gui_getDeviceModelDetailFailed")));
  emit changed();
}

QCoro::Task<BluetoothConnectionContentState::LookupResult> BluetoothConnectionContentState::findModel(QString modelCode,
                                                                                                      QString prefix) {
  // The list may be destroyed during any pause, so the guarded pointer is tested in the loop
  // condition and again after it.
  QPointer<DeviceModelListViewModel> modelList(m_services.modelList);
  if (!modelList) co_return LookupResult{std::nullopt, QStringLiteral("no device model list")};
  co_await modelList->fetchModelList();
  // Waits while the list is loading or empty and leaves at once when models are there; a list
  // filled after three pauses costs about 600 ms.
  for (int poll = 0; poll < kModelListPolls && modelList &&
                     (modelList->modelListResponse().status == ApiStatus::loading || modelList->models().isEmpty());
       ++poll) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(kModelListPollPauseMs));
  }
  if (!modelList) co_return LookupResult{std::nullopt, QStringLiteral("the device model list is gone")};
  if (modelList->modelListResponse().status == ApiStatus::error) {
    co_return LookupResult{std::nullopt,
                           modelList->modelListResponse().message.value_or(QStringLiteral("Fetch model list failed"))};
  }
  const QList<DeviceModel> models = modelList->models();
  const auto match = std::find_if(models.cbegin(), models.cend(), [&](const DeviceModel& model) {
    // Either an exact model code or an alias containing the advertised prefix is enough. The first
    // such model in list order is taken, even if a later one matches the code exactly.
    return model.modelCode == modelCode || (model.mcTypeAlias && model.mcTypeAlias->contains(prefix));
  });
  if (match == models.cend()) co_return LookupResult{};
  diag(QStringLiteral("Supported device found"));
  co_return LookupResult{*match, QString()};
}

// Fetches the full model and makes it the current device. The text returned is the error, empty on
// success; it is also empty when the tab has gone, so the caller must check for that first.
QCoro::Task<QString> BluetoothConnectionContentState::makeCurrentDevice(DeviceModel listModel, QString name) {
  QPointer<BluetoothConnectionContentState> self(this);
  QPointer<DeviceModelViewModel> model(m_services.model);
  if (!model) co_return QStringLiteral("no device model view model");
  if (!listModel.id) co_return QStringLiteral("the model has no id");
  co_await model->fetchModel(*listModel.id);
  if (!self) co_return QString();
  if (!model || !model->modelResponse().data) {
    co_return model ? model->modelResponse().message.value_or(QStringLiteral("Fetch model detail failed"))
                    : QStringLiteral("the device model view model is gone");
  }
  const DeviceItemRule rule(DeviceItemRule::bluetoothTab(), nullptr);
  const DeviceItemPtr item = rule.build(model->modelResponse().data->data);
  // The id comes from the list's model and the name from the advertisement, replacing whatever the
  // rule put there.
  item->id = QString::number(*listModel.id);
  item->name = name;
  CurrentDeviceProvider* current = m_services.currentDevice;
  // Set before the extra notification, so its listeners already find the new device.
  current->setCurrentDevice(item);
  current->notifyListenersCon();
  co_return QString();
}

// Takes a connected device through service discovery, choice of characteristics, subscription and
// link setup. Returns the reason for a failure, empty on success. The provider must exist on
// entry, as it is used before the first check.
QCoro::Task<QString> BluetoothConnectionContentState::connectAndBind(BluetoothDeviceModel device, QString modelCode,
                                                                     bool* linkSetUp) {
  QPointer<BluetoothConnectionContentState> self(this);
  QPointer<BluetoothProvider> provider(_bluetoothProvider);
  QPointer<CurrentDeviceProvider> current(m_services.currentDevice);
  const QString id = device.id;
  const QList<BleServiceInfo> services = co_await provider->discoverServices(id);
  if (!self || !provider || !current) co_return QStringLiteral("the tab is gone");
  QStringList uuids;
  for (const BleServiceInfo& service : services) uuids << service.uuid;
  diag(QStringLiteral("发现的服务: ") + uuids.join(QStringLiteral(", ")));

  const DeviceItemPtr item = current->currentDevice();
  // A missing device or protocol falls back to protocol 1. The same number selects the UUIDs here
  // and the protocol handed to the link below.
  const int protocol = item && item->protocol ? *item->protocol : 1;
  const DeviceBluetoothConfig config = mapper().getDeviceConfigFromProtocol(protocol);
  diag(QStringLiteral("使用设备配置: ") + config.serviceUuid + QStringLiteral(", 通知: ") +
       config.notifyCharacteristicUuid + QStringLiteral(", 写入: ") + config.writeCharacteristicUuid);

  // The configured UUID is a short form looked for inside the lowered full UUID; the first service
  // in discovery order is taken.
  const auto service = std::find_if(services.cbegin(), services.cend(), [&config](const BleServiceInfo& s) {
    return s.uuid.toLower().contains(config.serviceUuid);
  });
  if (service == services.cend()) co_return QStringLiteral("未找到目标服务: ") + config.serviceUuid;
  diag(QStringLiteral("Service UUID:") + service->uuid + QStringLiteral(" found and set"));
  const BleCharacteristicInfo* notify = characteristicFor(*service, config.notifyCharacteristicUuid);
  if (!notify) co_return QStringLiteral("未找到通知特征值: ") + config.notifyCharacteristicUuid;
  const BleCharacteristicInfo* write = characteristicFor(*service, config.writeCharacteristicUuid);
  if (!write) co_return QStringLiteral("未找到写入特征值: ") + config.writeCharacteristicUuid;
  const QString serviceUuid = service->uuid;
  const QString notifyUuid = notify->uuid;
  const QString writeUuid = write->uuid;
  diag(QStringLiteral("Characteristic:") + writeUuid + QStringLiteral(" found and set"));

  // This callback only logs the bytes.
  const bool subscribed =
      co_await provider->startNotification(id, serviceUuid, notifyUuid, [](const QByteArray& bytes) {
        diag(QStringLiteral("Notification received: ") + QString::fromLatin1(bytes.toHex(' ')));
      });
  if (!self || !provider || !current) co_return QStringLiteral("the tab is gone");
  if (!subscribed) {
    diag(QStringLiteral("Subscription failed, device ") + modelCode + QStringLiteral(" has no CCCD value to write"));
    co_return QStringLiteral("未找到通知特征值: 订阅失败,该设备") + modelCode + QStringLiteral(" 没有CCCD值可写");
  }
  diag(QStringLiteral("Characteristic:") + notifyUuid + QStringLiteral(" : Subscription successful"));
  diag(QStringLiteral("Device ") + device.name + QStringLiteral(" (MAC: ") + device.macAddress +
       QStringLiteral(") connected successfully"));

  // The configuration manager gets the new device before the link is set up, and the wait calls
  // for the three pointers to be checked again.
  co_await current->syncDeviceToConfigManager(*m_services.configManager);
  if (!self || !provider || !current) co_return QStringLiteral("the tab is gone");
  current->setIsConfigFileMode(false);

  CommunicationManager& communication = link();
  // The link is given its provider before it is set up over it. linkSetUp is then raised ahead of
  // the wait, so a setup that fails is closed by the caller too.
  communication.setBluetoothProvider(provider);
  *linkSetUp = true;
  const bool bound = co_await communication.setupBluetoothConnection(id, serviceUuid, writeUuid, notifyUuid,
                                                                     bluetooth_protocol::fromValue(protocol));
  // The empty text does not stand for success here; the caller sees that the tab is gone and
  // returns before reading it.
  if (!self) co_return QString();
  // The device panel must not open on a link that is not there.
  if (!bound) co_return QStringLiteral("the device link could not be set up over ") + id;
  co_return QString();
}

// Runs one device's whole configuration step: close the old link, connect, apply the file,
// disconnect, record the result. Whatever fails, a living tab reaches the end, where the pending
// result is replaced and m_stepRunning is released.
QCoro::Task<void> BluetoothConnectionContentState::_doConfigDevice(BluetoothDeviceModel device) {
  // One link and one connecting state: a second step would connect over the first, or drop its link.
  if (m_stepRunning) {
    diag(QStringLiteral("Device configuration in progress, ignored: ") + device.name);
    co_return;
  }
  m_stepRunning = true;
  QPointer<BluetoothConnectionContentState> self(this);
  // The link outlives the tab: a step whose tab has gone still closes it and resumes its reports.
  QPointer<CommunicationManager> communication(&link());
  const QString id = device.id;
  _configResults.insert(id, kPending);
  // A reason left by an earlier step must not show beside the result of this one.
  _configNotSent.remove(id);
  emit changed();

  QString error;
  bool outcome = false;
  bool paused = false;
  // If the old link does not close, neither the connection nor the file is tried, and the step
  // ends as failed.
  if (!co_await communication->disconnect()) error = QStringLiteral("the previous link could not be closed");
  if (error.isEmpty() && self) {
    co_await _connectBluetoothDevice(device);
    if (self && communication) {
      // Listeners stay paused over both the run and the disconnection that ends the step. The run
      // is started even after a failed connection, since its outcome and records are what the row
      // later shows.
      communication->pauseConnectionListeners();
      paused = true;
      outcome = co_await _applyConfigFileToDevice(id);
    }
    // Does not ask for self, so the link is closed even when the tab vanished during the run. A
    // failure here turns a successful run into a failed step.
    if (communication && !co_await communication->disconnect()) {
      error = QStringLiteral("the device could not be disconnected");
    }
  }
  // Resumed whatever happened before, also after a failed disconnection: paused reports would hide every
  // later loss of a link.
  if (paused && communication) communication->resumeConnectionListeners();
  if (!self) co_return;
  if (!communication) error = QStringLiteral("the device link is gone");
  if (!error.isEmpty()) {
    diag(QStringLiteral("Device configuration failed: ") + error);
    outcome = false;
  }
  // Added whatever the outcome, which moves the device to the configured side of the filter;
  // success or failure is told by the result alone.
  _configuredDevices.insert(id);
  _configResults.insert(id, outcome ? kSuccess : kFailed);
  // In configuration mode a successful connection leaves the connecting state set, and this is
  // where it ends.
  _isConnecting = false;
  _connectingDeviceId.reset();
  m_stepRunning = false;
  emit changed();
}

// Returns true only for a run that succeeded. A missing file, a missing batch side, no run and a
// run that wrote nothing all return false.
QCoro::Task<bool> BluetoothConnectionContentState::_applyConfigFileToDevice(QString deviceId) {
  const ConfigurationFilePtr file = m_services.currentDevice->configFile();
  if (!file) {
    diag(QStringLiteral("No profile found"));
    co_return false;
  }
  // The shared copy keeps the batch side alive through the run, even if this state is destroyed
  // meanwhile.
  const std::shared_ptr<BatchApplySide> batch = m_services.batch;
  if (!batch) {
    diag(QStringLiteral("Profile application failed: no configuration-file side"));
    co_return false;
  }
  QPointer<BluetoothConnectionContentState> self(this);
  QObject* context = m_context ? m_context.data() : this;
  const std::optional<CommandRunResult> run = co_await batch->applyConfigFile(file, context, m_language.data());
  // No run leaves neither a record nor a reason for the row, only the failed result.
  if (!run) co_return false;
  if (run_writes::wroteNothing(*run)) {
    // The device was told nothing: no record of a configuration that did not take place, and its row says why.
    const QString why = translate(run->started && !run->error.isEmpty() ? QStringLiteral("gui_deviceLinkBusy")
                                                                        : QStringLiteral("gui_commandRunNotStarted"));
    diag(QStringLiteral("No command sent to Bluetooth device ") + deviceId + QStringLiteral(", no record kept: ") +
         why);
    if (self) _configNotSent.insert(deviceId, why);
    co_return false;
  }
  // Kept whether or not a device is current: a device that refused the connection leaves none behind when the
  // page was opened without one, and its failed run is what the technician opens from its chip.
  if (self) {
    // The run's own items at its end: the runner's reset when the dialog closes cannot reach them.
    _configRecords.insert(deviceId, run->items);
    diag(QStringLiteral("已为蓝牙设备 ") + deviceId + QStringLiteral(" 存储配置记录，共 ") +
         QString::number(run->items.size()) + QStringLiteral(" 条命令"));
    for (const QString& line : batch->recordLines(run->items)) diag(line);
  }
  co_return run->succeeded();
}

// Passes the kept records, or an empty list for a device without any. The alert text is then the
// reason why nothing was sent, if one is kept, else the general notice that there are no results.
void BluetoothConnectionContentState::_showPreviousExecutionResult(const BluetoothDeviceModel& device) {
  if (!m_services.batch) return;
  m_services.batch->showExecutionRecords(
      m_context ? m_context.data() : this, _configRecords.value(device.id),
      translate(QStringLiteral("gui_configFileExecutionResult")),
      translate(QStringLiteral("gui_deviceConfigResult")).replace(QStringLiteral("{0}"), device.name),
      _configNotSent.value(device.id, translate(QStringLiteral("gui_noExecutionResults"))),
      translateOrKey(m_language, QStringLiteral("gui_ok")));
}
