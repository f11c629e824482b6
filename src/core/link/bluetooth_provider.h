#pragma once
#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "core/link/ble_transport.h"
#include "core/link/bluetooth_device_model.h"

// The wireless half of the device link over a Bluetooth LE client: availability, scan list, one connected
// device (MTU 512 requested), service discovery, subscriptions, reads and writes with response. Connection
// changes and received values go to the two callbacks the device link installs.
class BluetoothProvider : public QObject {
  Q_OBJECT
 public:
  using StateCallback = std::function<void(const QString& deviceId, bool connected, const QString& error)>;
  using ValueCallback =
      std::function<void(const QString& deviceId, const QString& characteristicId, const QByteArray& value)>;

  // Without a transport the QtBluetooth client is used. context: where the link's dialogs open while the
  // main window's navigator is not mounted.
  explicit BluetoothProvider(std::unique_ptr<BleTransport> transport = nullptr, QObject* parent = nullptr,
                             QObject* context = nullptr);
  ~BluetoothProvider() override;

  QCoro::Task<void> initialize();
  QCoro::Task<void> startScan();
  QCoro::Task<void> stopScan();
  QCoro::Task<bool> enableBluetooth();
  QCoro::Task<bool> isDeviceConnected(QString deviceId);
  QCoro::Task<bool> connectDevice(QString deviceId, int timeoutMs);
  // The only operation that passes a failure on: the error text, null when it succeeded.
  QCoro::Task<QString> disconnectDevice(QString deviceId);
  QCoro::Task<QList<BleServiceInfo>> discoverServices(QString deviceId);
  QCoro::Task<bool> startNotification(QString deviceId, QString serviceId, QString characteristicId,
                                      std::function<void(const QByteArray&)> callback);
  QCoro::Task<bool> stopNotification(QString deviceId, QString serviceId, QString characteristicId);
  QCoro::Task<BleOperationResult> readCharacteristic(QString deviceId, QString serviceId, QString characteristicId);
  QCoro::Task<BleOperationResult> writeCharacteristic(QString deviceId, QString serviceId, QString characteristicId,
                                                      QByteArray bytes);
  // The context given when made (the link's flow prefers the navigator's while it is mounted).
  QObject* context() const { return m_context.data(); }
  void dispose();

  void setConnectionStateCallback(StateCallback callback) { m_stateCallback = std::move(callback); }
  void setValueCallback(ValueCallback callback) { m_valueCallback = std::move(callback); }

  bool isInitialized() const { return m_initialized; }
  bool isScanning() const { return m_scanning; }
  QList<BluetoothDeviceModel> devices() const { return m_devices; }
  std::optional<BluetoothDeviceModel> connectedDevice() const { return m_connected; }
  BleAdapterState adapterState() const { return m_adapterState; }
  int mtu() const { return m_mtu; }
  // Subscription records (callbacks kept, hub subscriptions) by key "device_service_characteristic".
  int recordedCallbackCount() const { return static_cast<int>(m_callbacks.size()); }
  int hubSubscriptionCount() const { return static_cast<int>(m_hubSubscriptions.size()); }
  BleTransport* transport() const { return m_transport.get(); }

 signals:
  void changed();

 private:
  void notify() { emit changed(); }
  BluetoothDeviceModel* entry(const QString& id);
  void handleScanResult(const BleScanResult& result);
  void handleConnectionChange(const QString& deviceId, bool connected, const QString& error);
  void handleAdapterState(BleAdapterState state);
  void setEntryState(const QString& id, bool connecting, bool connected);
  void removeRecords(const QString& key);

  std::unique_ptr<BleTransport> m_transport;
  QPointer<QObject> m_context;
  bool m_initialized = false;
  bool m_scanning = false;
  QList<BluetoothDeviceModel> m_devices;
  std::optional<BluetoothDeviceModel> m_connected;
  BleAdapterState m_adapterState = BleAdapterState::unknown;
  int m_mtu = 20;
  QMap<QString, std::function<void(const QByteArray&)>> m_callbacks;
  QMap<QString, quint64> m_hubSubscriptions;
  quint64 m_nextSubscription = 1;
  StateCallback m_stateCallback;
  ValueCallback m_valueCallback;
};
