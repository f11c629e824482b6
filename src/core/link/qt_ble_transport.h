/*
 * Declares a Bluetooth LE client whose operations are coroutines that give back a BleStatus or a
 * BleResult. Devices are named by string ids: such a key leads to a device info in m_seen and to a
 * controller with its services in m_devices. BleWait folds the outcomes of one operation into a
 * single done signal carrying success and an error text.
 */
#pragma once
#include <QBluetoothDeviceInfo>
#include <QHash>
#include <QPointer>

#include "core/link/ble_transport.h"

class QBluetoothDeviceDiscoveryAgent;
class QBluetoothLocalDevice;
class QLowEnergyController;
class QLowEnergyService;

// One pending client operation: whichever of its signals comes first completes it.
class BleWait : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Keeps no state, so a second call emits done again; taking just the first is up to the
  // listener.
  void finish(bool ok, const QString& error = QString()) { emit done(ok, error); }
 signals:
  void done(bool ok, const QString& error);
};

// The Bluetooth LE client of the tool over QtBluetooth. Client operations run one at a time in one queue.
class QtBleTransport : public BleTransport {
  Q_OBJECT
 public:
  explicit QtBleTransport(QObject* parent = nullptr);
  ~QtBleTransport() override;

  void configureQueue(int commandTimeoutMs) override { m_timeoutMs = commandTimeoutMs; }
  BleAdapterState adapterState() const override;
  bool canEnable() const override;
  QCoro::Task<BleStatus> enable() override;
  QCoro::Task<BleStatus> startScan() override;
  QCoro::Task<BleStatus> stopScan() override;
  // The id is taken by value so that the coroutine frame holds its own copy; a reference could
  // dangle once the caller has gone on during a wait.
  QCoro::Task<BleStatus> connectDevice(QString deviceId, int timeoutMs) override;
  QCoro::Task<BleStatus> disconnectDevice(QString deviceId) override;
  QCoro::Task<BleResult<bool>> isConnected(QString deviceId) override;
  QCoro::Task<BleResult<QList<BleServiceInfo>>> discoverServices(QString deviceId) override;
  QCoro::Task<BleStatus> setNotify(QString deviceId, QString serviceId, QString characteristicId,
                                   bool enabled) override;
  QCoro::Task<BleResult<QByteArray>> read(QString deviceId, QString serviceId, QString characteristicId) override;
  QCoro::Task<BleStatus> write(QString deviceId, QString serviceId, QString characteristicId,
                               QByteArray value) override;
  QCoro::Task<BleResult<int>> requestMtu(QString deviceId, int mtu) override;

 signals:
  void queueReleased();

 private:
  struct Device {
    // A QPointer does not own its object and turns null when that is destroyed, so an entry can
    // outlast its controller or services and has to be tested before use.
    QPointer<QLowEnergyController> controller;
    QHash<QString, QPointer<QLowEnergyService>> services;
  };
  QCoro::Task<void> acquire();
  void release();
  QCoro::Task<BleStatus> wait(BleWait* waiter, int timeoutMs);
  QLowEnergyService* service(const QString& deviceId, const QString& serviceId);
  static QString idOf(const QBluetoothDeviceInfo& info);
  void onDeviceFound(const QBluetoothDeviceInfo& info);

  QBluetoothLocalDevice* m_local;
  QBluetoothDeviceDiscoveryAgent* m_agent;
  QHash<QString, QBluetoothDeviceInfo> m_seen;
  QHash<QString, Device> m_devices;
  int m_timeoutMs = 10000;
  bool m_busy = false;
};
