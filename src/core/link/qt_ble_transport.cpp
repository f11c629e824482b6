/*
 * Runs Bluetooth LE operations on Qt's discovery agent, controllers and service objects and turns
 * their signals into awaitable results. Scan sightings are kept by device id for a later connect;
 * service discovery then creates the service objects that notify, read and write look up, so the
 * order is connect, discover, use. Those five operations share one queue turn across all devices,
 * so they run one at a time. A step that needs an answer waits on a BleWait, ended by a success
 * signal, an error signal or the time-out. Disconnecting, scanning and the state queries bypass
 * the queue.
 */
#include "core/link/qt_ble_transport.h"
#include "core/app/signal_wait.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QBluetoothUuid>
#include <QCoro/QCoroSignal>
#include <QLowEnergyController>
#include <QLowEnergyService>

namespace {
// Service keys and characteristic ids are compared as text, so a caller's service id finds its
// object only in this spelling: lower case, no braces.
QString uuidText(const QBluetoothUuid& uuid) { return uuid.toString(QUuid::WithoutBraces).toLower(); }

// Holds the client queue for the length of one operation.
class QueueTurn {
 public:
  explicit QueueTurn(std::function<void()> release) : m_release(std::move(release)) {}
  // Runs on every way out of the operation, early returns and exceptions included, so a failed one
  // cannot leave the queue taken.
  ~QueueTurn() { m_release(); }
  QueueTurn(const QueueTurn&) = delete;
  QueueTurn& operator=(const QueueTurn&) = delete;

 private:
  std::function<void()> m_release;
};
}  // namespace

QtBleTransport::QtBleTransport(QObject* parent)
    : BleTransport(parent),
      m_local(new QBluetoothLocalDevice(this)),
      m_agent(new QBluetoothDeviceDiscoveryAgent(this)) {
  // Zero means no time limit: a scan goes on until stopScan().
  m_agent->setLowEnergyDiscoveryTimeout(0);
  connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this, &QtBleTransport::onDeviceFound);
  connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, this,
          [this](const QBluetoothDeviceInfo& info, QBluetoothDeviceInfo::Fields) { onDeviceFound(info); });
  connect(m_local, &QBluetoothLocalDevice::hostModeStateChanged, this,
          [this](QBluetoothLocalDevice::HostMode) { emit adapterStateChanged(adapterState()); });
}

QtBleTransport::~QtBleTransport() = default;

// Apple systems give no hardware address, only a device UUID, so that becomes the id there.
QString QtBleTransport::idOf(const QBluetoothDeviceInfo& info) {
  if (!info.address().isNull()) return info.address().toString();
  return uuidText(info.deviceUuid());
}

void QtBleTransport::onDeviceFound(const QBluetoothDeviceInfo& info) {
  // A bit test: a device with both classic and LE radios passes, a purely classic one is dropped.
  if (!(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration)) return;
  const QString id = idOf(info);
  // A repeated sighting replaces the earlier one, so connectDevice() works from the newest.
  m_seen.insert(id, info);
  BleScanResult result{id, std::nullopt, std::nullopt};
  if (!info.name().isEmpty()) result.name = info.name();
  // Qt gives 0 when it has no reading; passed on as a number, it would look like a very strong
  // signal.
  if (info.rssi() != 0) result.rssi = info.rssi();
  emit scanResult(result);
}

BleAdapterState QtBleTransport::adapterState() const {
  if (!m_local->isValid()) return BleAdapterState::unsupported;
  return m_local->hostMode() == QBluetoothLocalDevice::HostPoweredOff ? BleAdapterState::poweredOff
                                                                      : BleAdapterState::poweredOn;
}

bool QtBleTransport::canEnable() const { return m_local->isValid(); }

// The loop is needed because one release can wake several waiters. With two waiting, the first to
// resume sets m_busy; the second finds it true again and waits for the next release.
QCoro::Task<void> QtBleTransport::acquire() {
  while (m_busy) co_await nextSignal(this, &QtBleTransport::queueReleased);
  m_busy = true;
}

void QtBleTransport::release() {
  // The flag falls before the signal: a waiter resumed from the signal must find the queue free,
  // or it would go back to waiting.
  m_busy = false;
  emit queueReleased();
}

QCoro::Task<BleStatus> QtBleTransport::wait(BleWait* waiter, int timeoutMs) {
  QPointer<BleWait> guard = waiter;
  const auto result = co_await qCoro(waiter, &BleWait::done, std::chrono::milliseconds(timeoutMs));
  // Deleted later, as the wait may have been resumed from the waiter's own signal. Its deletion
  // also drops the connections made with it as context, so a late answer no longer reaches this
  // operation.
  if (guard) guard->deleteLater();
  if (!result) co_return BleStatus{false, QStringLiteral("timed out")};
  co_return BleStatus{std::get<0>(*result), std::get<1>(*result)};
}

QCoro::Task<BleStatus> QtBleTransport::enable() {
  if (!m_local->isValid()) co_return BleStatus{false, QStringLiteral("no Bluetooth adapter")};
  // Only a request: success here does not mean the adapter is on yet. The change itself is told by
  // adapterStateChanged.
  m_local->powerOn();
  co_return BleStatus{};
}

QCoro::Task<BleStatus> QtBleTransport::startScan() {
  if (!m_local->isValid()) co_return BleStatus{false, QStringLiteral("no Bluetooth adapter")};
  m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
  if (m_agent->error() != QBluetoothDeviceDiscoveryAgent::NoError) co_return BleStatus{false, m_agent->errorString()};
  co_return BleStatus{};
}

QCoro::Task<BleStatus> QtBleTransport::stopScan() {
  m_agent->stop();
  co_return BleStatus{};
}

QCoro::Task<BleStatus> QtBleTransport::connectDevice(QString deviceId, int timeoutMs) {
  co_await acquire();
  QueueTurn turn([this] { release(); });
  // This reference into the map is used only before the wait below, because a disconnect during
  // the wait can change the map.
  Device& device = m_devices[deviceId];
  if (!device.controller) {
    QBluetoothDeviceInfo info = m_seen.value(deviceId);
    if (!info.isValid()) {
      // An id no scan has reported is read as a hardware address, so a known device can be
      // connected without scanning. The LE flag is set by hand because no sighting supplied it.
      info = QBluetoothDeviceInfo(QBluetoothAddress(deviceId), QString(), 0);
      info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    }
    auto* controller = QLowEnergyController::createCentral(info, this);
    device.controller = controller;
    // Connected only where the controller is made, so a reconnect on the same controller does not
    // report each change twice.
    connect(controller, &QLowEnergyController::connected, this,
            [this, deviceId] { emit connectionChanged(deviceId, true, QString()); });
    connect(controller, &QLowEnergyController::disconnected, this,
            [this, deviceId] { emit connectionChanged(deviceId, false, QString()); });
  }
  QLowEnergyController* controller = device.controller;
  // A controller whose services are discovered is still connected. Without this early return the
  // connected signal would not come again and the wait would run into its time-out.
  if (controller->state() == QLowEnergyController::ConnectedState ||
      controller->state() == QLowEnergyController::DiscoveredState) {
    co_return BleStatus{};
  }
  auto* waiter = new BleWait(this);
  connect(controller, &QLowEnergyController::connected, waiter, [waiter] { waiter->finish(true); });
  connect(controller, &QLowEnergyController::errorOccurred, waiter,
          [waiter, controller](QLowEnergyController::Error) { waiter->finish(false, controller->errorString()); });
  controller->connectToDevice();
  co_return co_await wait(waiter, timeoutMs);
}

QCoro::Task<BleStatus> QtBleTransport::disconnectDevice(QString deviceId) {
  // Taken out of the map before the link closes, so isConnected() already says false to whoever
  // hears of the disconnect. The next connect gets a new controller and needs a new service
  // discovery. An unknown id succeeds with nothing to do.
  const Device device = m_devices.take(deviceId);
  if (device.controller) {
    device.controller->disconnectFromDevice();
    device.controller->deleteLater();
  }
  for (const auto& service : device.services) {
    if (service) service->deleteLater();
  }
  co_return BleStatus{};
}

QCoro::Task<BleResult<bool>> QtBleTransport::isConnected(QString deviceId) {
  const Device device = m_devices.value(deviceId);
  const bool connected = device.controller && (device.controller->state() == QLowEnergyController::ConnectedState ||
                                               device.controller->state() == QLowEnergyController::DiscoveredState);
  co_return BleResult<bool>{true, connected, QString()};
}

QCoro::Task<BleResult<QList<BleServiceInfo>>> QtBleTransport::discoverServices(QString deviceId) {
  using Result = BleResult<QList<BleServiceInfo>>;
  co_await acquire();
  QueueTurn turn([this] { release(); });
  // A guarded pointer, because disconnectDevice() does not queue and can delete the controller
  // during the wait; hence the second check after it.
  QPointer<QLowEnergyController> controller = m_devices.value(deviceId).controller;
  if (!controller) co_return Result{false, {}, QStringLiteral("device not connected")};
  if (controller->state() != QLowEnergyController::DiscoveredState) {
    auto* waiter = new BleWait(this);
    connect(controller, &QLowEnergyController::discoveryFinished, waiter, [waiter] { waiter->finish(true); });
    connect(controller, &QLowEnergyController::errorOccurred, waiter,
            [waiter](QLowEnergyController::Error) { waiter->finish(false, QStringLiteral("discovery failed")); });
    controller->discoverServices();
    const BleStatus found = co_await wait(waiter, m_timeoutMs);
    if (!found.ok) co_return Result{false, {}, found.error};
  }
  if (!controller) co_return Result{false, {}, QStringLiteral("device gone")};
  QList<BleServiceInfo> out;
  for (const QBluetoothUuid& uuid : controller->services()) {
    const QString serviceId = uuidText(uuid);
    QPointer<QLowEnergyService> service = m_devices[deviceId].services.value(serviceId);
    if (!service) {
      service = controller->createServiceObject(uuid, this);
      if (!service) continue;
      // Kept for later discoveries: a second object for the same service would have its own change
      // handler and could report values twice.
      m_devices[deviceId].services.insert(serviceId, service);
      connect(service, &QLowEnergyService::characteristicChanged, this,
              [this, deviceId](const QLowEnergyCharacteristic& c, const QByteArray& value) {
                emit valueChanged(deviceId, uuidText(c.uuid()), value);
              });
    }
    // In this state the characteristics have not been read yet; a service already discovered skips
    // the wait.
    if (service->state() == QLowEnergyService::RemoteService) {
      auto* waiter = new BleWait(this);
      connect(service, &QLowEnergyService::stateChanged, waiter, [waiter](QLowEnergyService::ServiceState state) {
        if (state == QLowEnergyService::RemoteServiceDiscovered) waiter->finish(true);
      });
      connect(service, &QLowEnergyService::errorOccurred, waiter,
              [waiter](QLowEnergyService::ServiceError) { waiter->finish(false, QStringLiteral("service error")); });
      service->discoverDetails();
      // The outcome is not checked, so one failing service does not end the whole discovery. Each
      // service has its own time-out: with five services, a call can last up to six times
      // m_timeoutMs, the first wait included.
      co_await wait(waiter, m_timeoutMs);
    }
    if (!service) continue;
    BleServiceInfo info{serviceId, {}};
    for (const QLowEnergyCharacteristic& c : service->characteristics()) {
      const auto p = c.properties();
      // The write flag stands for writes with a response, the kind write() sends; a characteristic
      // that takes only writes without one shows false.
      info.characteristics.append(
          {uuidText(c.uuid()), bool(p & QLowEnergyCharacteristic::Read), bool(p & QLowEnergyCharacteristic::Write),
           bool(p & QLowEnergyCharacteristic::Notify), bool(p & QLowEnergyCharacteristic::Indicate)});
    }
    out.append(info);
  }
  co_return Result{true, out, QString()};
}

// Null for an unknown device, a service not discovered or one already deleted. The pointer is
// plain, so callers use it before they wait and not after.
QLowEnergyService* QtBleTransport::service(const QString& deviceId, const QString& serviceId) {
  return m_devices.value(deviceId).services.value(serviceId).data();
}

QCoro::Task<BleStatus> QtBleTransport::setNotify(QString deviceId, QString serviceId, QString characteristicId,
                                                 bool enabled) {
  co_await acquire();
  QueueTurn turn([this] { release(); });
  QLowEnergyService* s = service(deviceId, serviceId);
  if (!s) co_return BleStatus{false, QStringLiteral("service not discovered")};
  const QLowEnergyCharacteristic c = s->characteristic(QBluetoothUuid(characteristicId));
  const QLowEnergyDescriptor cccd = c.descriptor(QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration);
  // A characteristic the service lacks is invalid and so is its descriptor, so that case ends here
  // too.
  if (!cccd.isValid()) co_return BleStatus{false, QStringLiteral("no client configuration descriptor")};
  auto* waiter = new BleWait(this);
  // Which descriptor was written is not checked; the queue turn keeps other queued operations from
  // writing one meanwhile.
  connect(s, &QLowEnergyService::descriptorWritten, waiter,
          [waiter](const QLowEnergyDescriptor&, const QByteArray&) { waiter->finish(true); });
  connect(s, &QLowEnergyService::errorOccurred, waiter, [waiter](QLowEnergyService::ServiceError) {
    waiter->finish(false, QStringLiteral("descriptor write failed"));
  });
  s->writeDescriptor(
      cccd, enabled ? QLowEnergyCharacteristic::CCCDEnableNotification : QLowEnergyCharacteristic::CCCDDisable);
  co_return co_await wait(waiter, m_timeoutMs);
}

QCoro::Task<BleResult<QByteArray>> QtBleTransport::read(QString deviceId, QString serviceId, QString characteristicId) {
  co_await acquire();
  QueueTurn turn([this] { release(); });
  QLowEnergyService* s = service(deviceId, serviceId);
  if (!s) co_return BleResult<QByteArray>{false, {}, QStringLiteral("service not discovered")};
  const QLowEnergyCharacteristic c = s->characteristic(QBluetoothUuid(characteristicId));
  // Shared with the handler, so the buffer lives as long as either needs it; it stays empty when
  // the read fails.
  auto value = std::make_shared<QByteArray>();
  auto* waiter = new BleWait(this);
  connect(s, &QLowEnergyService::characteristicRead, waiter,
          [waiter, value](const QLowEnergyCharacteristic&, const QByteArray& v) {
            *value = v;
            // The value is stored first, because finishing can resume the coroutine that reads it.
            waiter->finish(true);
          });
  connect(s, &QLowEnergyService::errorOccurred, waiter,
          [waiter](QLowEnergyService::ServiceError) { waiter->finish(false, QStringLiteral("read failed")); });
  s->readCharacteristic(c);
  const BleStatus status = co_await wait(waiter, m_timeoutMs);
  co_return BleResult<QByteArray>{status.ok, *value, status.error};
}

QCoro::Task<BleStatus> QtBleTransport::write(QString deviceId, QString serviceId, QString characteristicId,
                                             QByteArray value) {
  co_await acquire();
  QueueTurn turn([this] { release(); });
  QLowEnergyService* s = service(deviceId, serviceId);
  if (!s) co_return BleStatus{false, QStringLiteral("service not discovered")};
  const QLowEnergyCharacteristic c = s->characteristic(QBluetoothUuid(characteristicId));
  auto* waiter = new BleWait(this);
  connect(s, &QLowEnergyService::characteristicWritten, waiter,
          [waiter](const QLowEnergyCharacteristic&, const QByteArray&) { waiter->finish(true); });
  connect(s, &QLowEnergyService::errorOccurred, waiter,
          [waiter](QLowEnergyService::ServiceError) { waiter->finish(false, QStringLiteral("write failed")); });
  // The response is what makes Qt emit characteristicWritten; without it a successful write would
  // end as a time-out.
  s->writeCharacteristic(c, value, QLowEnergyService::WriteWithResponse);
  co_return co_await wait(waiter, m_timeoutMs);
}

// BlueZ negotiates the MTU itself when the link comes up; the granted value is what the controller reports.
QCoro::Task<BleResult<int>> QtBleTransport::requestMtu(QString deviceId, int) {
  const QPointer<QLowEnergyController> controller = m_devices.value(deviceId).controller;
  if (!controller) co_return BleResult<int>{false, 0, QStringLiteral("device not connected")};
  // The requested size has no effect. Qt gives -1 when the controller is not connected or the
  // platform cannot tell the MTU, so a successful result can hold -1.
  co_return BleResult<int>{true, controller->mtu(), QString()};
}
