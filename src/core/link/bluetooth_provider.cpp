/*
 * Keeps the list of scanned devices and the current connection in step with a BleTransport. The
 * coroutines await transport commands and turn failures into logged results, while the transport's
 * signals, connected in initialize(), change the same state during those waits. m_connected is a
 * separate copy, not a pointer into m_devices, so a change of connection or services has to reach
 * both. Call initialize() first: without it no scan result or connection change arrives here.
 */
#include "core/link/bluetooth_provider.h"

#include <QCoro/QCoroTimer>

#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/link/qt_ble_transport.h"
#include "core/util/clock.h"

namespace {
constexpr int kCommandTimeoutMs = 10000;
// 30 polls with a pause of 100 ms after each unsuccessful one wait about 3 s, before
// clock_source::scaledMs() is applied and without the time of the queries themselves.
constexpr int kConnectPolls = 30;
constexpr int kConnectPollPauseMs = 100;
constexpr int kRequestedMtu = 512;

// Starting and stopping a notification must build the same key, or the records are not found
// again: device "A", service "s" and characteristic "c" give "A_s_c".
QString subscriptionKey(const QString& device, const QString& service, const QString& characteristic) {
  return device + QLatin1Char('_') + service + QLatin1Char('_') + characteristic;
}
}  // namespace

// The provider owns the transport, and a null one is replaced by a QtBleTransport, so m_transport
// is set from here on.
BluetoothProvider::BluetoothProvider(std::unique_ptr<BleTransport> transport, QObject* parent, QObject* context)
    : QObject(parent),
      m_transport(transport ? std::move(transport) : std::make_unique<QtBleTransport>()),
      m_context(context) {
  if (context) diag(QStringLiteral("BluetoothProvider: Context has been set"));
}

BluetoothProvider::~BluetoothProvider() = default;

QCoro::Task<void> BluetoothProvider::initialize() {
  // A second run would connect the signals again, and each value would then reach the callback
  // twice.
  if (m_initialized) co_return;
  BleTransport* t = m_transport.get();
  t->configureQueue(kCommandTimeoutMs);
  connect(t, &BleTransport::adapterStateChanged, this, &BluetoothProvider::handleAdapterState);
  connect(t, &BleTransport::scanResult, this, &BluetoothProvider::handleScanResult);
  // The null receiver removes every listener of this signal, not just this object's. Anything else
  // that wants connectionChanged has to connect after initialize().
  disconnect(t, &BleTransport::connectionChanged, nullptr, nullptr);
  connect(t, &BleTransport::connectionChanged, this, &BluetoothProvider::handleConnectionChange);
  // The callback gets the values of every device and characteristic, so it has to sort them by the
  // two ids.
  connect(t, &BleTransport::valueChanged, this,
          [this](const QString& deviceId, const QString& characteristicId, const QByteArray& value) {
            diag(QStringLiteral("Characteristic value changed: ") + deviceId + QStringLiteral(", ") + characteristicId);
            if (m_valueCallback) m_valueCallback(deviceId, characteristicId, value);
          });
  // The signal reports changes only, so the state at the start has to be read once.
  m_adapterState = t->adapterState();
  m_initialized = true;
  notify();
}

// Every state but poweredOn, including unknown, ends the connection here. The list entry is
// updated first, because its id is taken from m_connected. The connection state callback is not
// called.
void BluetoothProvider::handleAdapterState(BleAdapterState state) {
  m_adapterState = state;
  if (state != BleAdapterState::poweredOn && m_connected) {
    if (BluetoothDeviceModel* e = entry(m_connected->id)) e->isConnected = false;
    m_connected.reset();
  }
  notify();
}

// A device can be reported many times during a scan. A later result without a name or signal
// strength keeps the earlier values: after "K71-1" at -60, a nameless one at -70 changes only the
// strength.
void BluetoothProvider::handleScanResult(const BleScanResult& result) {
  if (BluetoothDeviceModel* e = entry(result.id)) {
    if (result.name && !result.name->isEmpty()) e->name = *result.name;
    if (result.rssi) e->rssi = *result.rssi;
  } else {
    m_devices.append(BluetoothDeviceModel::fromBleDevice(result));
  }
  notify();
}

void BluetoothProvider::handleConnectionChange(const QString& deviceId, bool connected, const QString& error) {
  if (BluetoothDeviceModel* e = entry(deviceId)) {
    e->isConnected = connected;
    e->isConnecting = false;
    if (connected) {
      // Copied after the flags are set, so the copy shows the device as connected and no longer
      // connecting.
      m_connected = *e;
    } else if (m_connected && m_connected->id == deviceId) {
      m_connected.reset();
    }
    notify();
  }
  // Runs also for a device that is not in the list, such as one connected by its id without a
  // scan.
  if (m_stateCallback) m_stateCallback(deviceId, connected, error);
}

// The pointer leads into m_devices and is valid only until the list changes. Look the entry up
// again after each co_await, since a scan may clear or extend the list meanwhile.
BluetoothDeviceModel* BluetoothProvider::entry(const QString& id) {
  for (BluetoothDeviceModel& d : m_devices) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

void BluetoothProvider::setEntryState(const QString& id, bool connecting, bool connected) {
  if (BluetoothDeviceModel* e = entry(id)) {
    e->isConnecting = connecting;
    e->isConnected = connected;
  }
}

QCoro::Task<void> BluetoothProvider::startScan() {
  if (m_scanning) co_return;
  m_devices.clear();
  // Set before the wait so that a second call returns at once; a failed start takes it back.
  m_scanning = true;
  notify();
  const BleStatus status = co_await m_transport->startScan();
  if (!status.ok) {
    diag(QStringLiteral("BluetoothProvider: scan failed: ") + status.error);
    m_scanning = false;
    notify();
  }
}

QCoro::Task<void> BluetoothProvider::stopScan() {
  if (!m_scanning) co_return;
  const BleStatus status = co_await m_transport->stopScan();
  if (!status.ok) diag(QStringLiteral("Failed to stop scanning: ") + status.error);
  // Cleared even when the stop failed; otherwise startScan() would refuse to run again.
  m_scanning = false;
  notify();
}

QCoro::Task<bool> BluetoothProvider::enableBluetooth() {
  const BleStatus status = co_await m_transport->enable();
  notify();
  if (!status.ok) diag(QStringLiteral("BluetoothProvider: enable failed: ") + status.error);
  co_return status.ok;
}

QCoro::Task<bool> BluetoothProvider::isDeviceConnected(QString deviceId) {
  const BleResult<bool> state = co_await m_transport->isConnected(deviceId);
  // A failed query counts as not connected.
  co_return state.ok&& state.value;
}

// Connects in steps: use an existing link, drop the previous device, start the connection, poll
// until the link is up, then ask for a larger MTU. State is published before and after, so the
// entry shows connecting in between. The id is taken by value because it is needed across all
// these waits.
QCoro::Task<bool> BluetoothProvider::connectDevice(QString deviceId, int timeoutMs) {
  const BleResult<bool> already = co_await m_transport->isConnected(deviceId);
  // A failed query does not end the attempt; it goes on as if the device were not connected.
  if (!already.ok) {
    diag(QStringLiteral("Failed to check connection status: ") + already.error);
  } else if (already.value) {
    if (BluetoothDeviceModel* e = entry(deviceId)) {
      e->isConnected = true;
      e->isConnecting = false;
      m_connected = *e;
      notify();
    }
    // An existing link is taken over as it is, without a new MTU request.
    co_return true;
  }

  setEntryState(deviceId, true, false);
  notify();
  QString failure;
  // Only one connection is kept at a time. If the old device cannot be disconnected, that is
  // logged and the new connection is tried all the same.
  if (m_connected && m_connected->id != deviceId) {
    const QString error = co_await disconnectDevice(m_connected->id);
    if (!error.isNull()) diag(QStringLiteral("Failed to disconnect previous device: ") + error);
  }
  const BleStatus started = co_await m_transport->connectDevice(deviceId, timeoutMs);
  if (!started.ok) {
    failure = started.error;
  } else {
    bool connected = false;
    // An accepted connect command is not yet taken as a link: isConnected() has to confirm it. A
    // failed query just uses up one poll, and a device that is ready at the first poll causes no
    // pause.
    for (int poll = 0; poll < kConnectPolls && !connected; ++poll) {
      const BleResult<bool> state = co_await m_transport->isConnected(deviceId);
      if (!state.ok) diag(QStringLiteral("BluetoothProvider: connection state poll failed: ") + state.error);
      connected = state.ok && state.value;
      if (!connected) co_await QCoro::sleepFor(std::chrono::milliseconds(clock_source::scaledMs(kConnectPollPauseMs)));
    }
    if (!connected) failure = QStringLiteral("连接超时");
  }
  if (!failure.isNull()) {
    setEntryState(deviceId, false, false);
    notify();
    diag(QStringLiteral("Failed to connect device: ") + failure);
    co_return false;
  }
  setEntryState(deviceId, false, true);
  if (BluetoothDeviceModel* e = entry(deviceId)) {
    m_connected = *e;
  } else {
    // A device that was never scanned, or was cleared from the list by a new scan, gets a model
    // with the default name and strength. It goes into m_connected only, not into m_devices.
    BluetoothDeviceModel model = BluetoothDeviceModel::fromBleDevice({deviceId, std::nullopt, std::nullopt});
    model.isConnected = true;
    m_connected = model;
  }
  notify();
  // The MTU is optional: if the request fails, the connection stands and m_mtu keeps its earlier
  // value. On success the reported size is stored, which may differ from the 512 asked for.
  const BleResult<int> mtu = co_await m_transport->requestMtu(deviceId, kRequestedMtu);
  if (mtu.ok) {
    m_mtu = mtu.value;
    diag(QStringLiteral("MTU set to: ") + QString::number(m_mtu));
  } else {
    diag(QStringLiteral("Failed to request MTU: ") + mtu.error);
  }
  co_return true;
}

// Returns a null string on success and a non-null one on failure. The id must be a copy:
// connectDevice() passes m_connected->id, and m_connected is reset below while the id is still in
// use.
QCoro::Task<QString> BluetoothProvider::disconnectDevice(QString deviceId) {
  if (m_connected && m_connected->id == deviceId && m_connected->services) {
    // A copy, because stopNotification() waits inside the loop and a connection signal may reset
    // m_connected meanwhile, which would destroy the list being walked.
    const QList<BleServiceInfo> services = *m_connected->services;
    for (const BleServiceInfo& service : services) {
      for (const BleCharacteristicInfo& c : service.characteristics) {
        if (!c.notify && !c.indicate) continue;
        const bool stopped = co_await stopNotification(deviceId, service.uuid, c.uuid);
        if (!stopped) {
          diag(QStringLiteral("Failed to stop notification: ") + c.uuid);
        }
      }
    }
  }
  const BleStatus status = co_await m_transport->disconnectDevice(deviceId);
  // The local state is cleared even when the command failed, so the device no longer counts as
  // connected here.
  setEntryState(deviceId, false, false);
  if (m_connected && m_connected->id == deviceId) m_connected.reset();
  notify();
  if (!status.ok) {
    diag(QStringLiteral("Failed to disconnect device: ") + status.error);
    // Callers test isNull(), so an error without a text becomes an empty but non-null string; a
    // null one would read as success.
    co_return status.error.isNull() ? QStringLiteral("") : status.error;
  }
  co_return QString();
}

QCoro::Task<QList<BleServiceInfo>> BluetoothProvider::discoverServices(QString deviceId) {
  const BleResult<QList<BleServiceInfo>> found = co_await m_transport->discoverServices(deviceId);
  if (!found.ok) {
    diag(QStringLiteral("BluetoothProvider: service discovery failed: ") + found.error);
    notify();
    // A failed discovery and a device without services look the same to the caller; only the log
    // tells them apart.
    co_return {};
  }
  if (BluetoothDeviceModel* e = entry(deviceId)) {
    e->services = found.value;
    notify();
  }
  // disconnectDevice() reads the services from this copy to find the notifications it has to stop,
  // so updating the list entry alone would not do.
  if (m_connected && m_connected->id == deviceId) m_connected->services = found.value;
  co_return found.value;
}

// Checks the link, discovers the services afresh, finds the characteristic and only then switches
// the notification on. UUIDs are compared as plain text, so they must be written as the transport
// reports them.
QCoro::Task<bool> BluetoothProvider::startNotification(QString deviceId, QString serviceId, QString characteristicId,
                                                       std::function<void(const QByteArray&)> callback) {
  const BleResult<bool> state = co_await m_transport->isConnected(deviceId);
  if (!state.ok || !state.value) {
    diag(QStringLiteral("Device not connected, cannot start notification"));
    co_return false;
  }
  const QList<BleServiceInfo> services = co_await discoverServices(deviceId);
  QString failure;
  // Points into the local services list, which stays unchanged in the coroutine until it ends, so
  // the pointer holds across the waits below.
  const BleCharacteristicInfo* found = nullptr;
  const auto service = std::find_if(services.cbegin(), services.cend(),
                                    [&serviceId](const BleServiceInfo& s) { return s.uuid == serviceId; });
  if (service == services.cend()) {
    failure = QStringLiteral("服务不存在: ") + serviceId;
  } else {
    for (const BleCharacteristicInfo& c : service->characteristics) {
      if (c.uuid == characteristicId) {
        found = &c;
        break;
      }
    }
    if (!found) failure = QStringLiteral("特征不存在: ") + characteristicId;
  }
  if (!failure.isNull()) {
    diag(QStringLiteral("Failed to monitor characteristic value: ") + failure);
    co_return false;
  }
  // Either property is enough; setNotify() is called the same way for both.
  if (!found->notify && !found->indicate) {
    diag(QStringLiteral("Characteristic does not support notification or indication"));
    co_return false;
  }
  const QString key = subscriptionKey(deviceId, serviceId, characteristicId);
  removeRecords(key);
  m_hubSubscriptions.clear();
  m_callbacks.insert(key, std::move(callback));
  m_hubSubscriptions.insert(key, m_nextSubscription++);
  const BleStatus enabled = co_await m_transport->setNotify(deviceId, serviceId, characteristicId, true);
  if (!enabled.ok) {
    diag(QStringLiteral("Failed to monitor characteristic value: ") + enabled.error);
    co_return false;
  }
  const BleResult<QByteArray> first = co_await m_transport->read(deviceId, serviceId, characteristicId);
  // The first read does not decide the result: a characteristic that notifies but cannot be read
  // still counts as started.
  if (!first.ok) diag(QStringLiteral("BluetoothProvider: initial read failed: ") + first.error);
  co_return true;
}

QCoro::Task<bool> BluetoothProvider::stopNotification(QString deviceId, QString serviceId, QString characteristicId) {
  const QString key = subscriptionKey(deviceId, serviceId, characteristicId);
  diag(QStringLiteral("BluetoothProvider: Stopped notification ") + key);
  const BleResult<bool> state = co_await m_transport->isConnected(deviceId);
  // Without a link there is nothing to switch off on the device, so only the local records are
  // removed. They also go when switching off fails, which is logged.
  if (state.ok && state.value) {
    const BleStatus disabled = co_await m_transport->setNotify(deviceId, serviceId, characteristicId, false);
    if (!disabled.ok) diag(QStringLiteral("Failed to disable notification: ") + disabled.error);
  }
  removeRecords(key);
  co_return true;
}

void BluetoothProvider::removeRecords(const QString& key) {
  m_hubSubscriptions.remove(key);
  m_callbacks.remove(key);
}

QCoro::Task<BleOperationResult> BluetoothProvider::readCharacteristic(QString deviceId, QString serviceId,
                                                                      QString characteristicId) {
  const BleResult<QByteArray> value = co_await m_transport->read(deviceId, serviceId, characteristicId);
  if (!value.ok) {
    diag(QStringLiteral("BluetoothProvider: read failed: ") + value.error);
    co_return BleOperationResult{false, std::nullopt};
  }
  // Only a successful read carries data, which may be an empty array; a write returns its success
  // flag and no data.
  co_return BleOperationResult{true, value.value};
}

QCoro::Task<BleOperationResult> BluetoothProvider::writeCharacteristic(QString deviceId, QString serviceId,
                                                                       QString characteristicId, QByteArray bytes) {
  const BleStatus status = co_await m_transport->write(deviceId, serviceId, characteristicId, bytes);
  if (!status.ok) diag(QStringLiteral("BluetoothProvider: write failed: ") + status.error);
  co_return BleOperationResult{status.ok, std::nullopt};
}

// This is no coroutine and cannot wait, so the commands are handed to detachTask() with the
// transport as their object. The scan is stopped before the disconnect is issued.
void BluetoothProvider::dispose() {
  m_hubSubscriptions.clear();
  m_callbacks.clear();
  if (m_scanning) {
    detachTask(m_transport.get(), "BleTransport::stopScan", m_transport->stopScan());
    m_scanning = false;
  }
  if (m_connected) {
    detachTask(m_transport.get(), "BleTransport::disconnectDevice", m_transport->disconnectDevice(m_connected->id));
  }
}
