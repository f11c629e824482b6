#pragma once
#include <QByteArray>
#include <QList>
#include <QSet>

#include "core/link/ble_transport.h"
#include "device_script.h"

// A tracker as a Bluetooth LE client sees it, for tests: one advertised device with the service of its
// protocol (iotV1 fe43/36f6/36f5, iotV2 fee0/36f6/36f5, iotV3 fee6/feb6/feb5). Written commands are
// recorded and answered from the model file as notifications in the protocol's framing.
class SimulatedBlePeripheral : public BleTransport {
  Q_OBJECT
 public:
  SimulatedBlePeripheral(DeviceScript script, QString deviceId, QString name, QObject* parent = nullptr);

  static QString fullUuid(const QString& shortForm);
  QString serviceUuid() const { return fullUuid(m_service); }
  QString notifyUuid() const { return fullUuid(m_notify); }
  QString writeUuid() const { return fullUuid(m_write); }

  // Knobs and records for tests.
  void setConnectable(bool connectable) { m_connectable = connectable; }
  void setAdapterState(BleAdapterState state);
  void dropLink();  // the device goes away
  void pushNotification(const QByteArray& bytes);  // the device sends on its own
  QList<QByteArray> received() const { return m_received; }
  int connectRequests() const { return m_connectRequests; }
  int mtuRequests() const { return m_mtuRequests; }
  int commandTimeoutMs() const { return m_commandTimeoutMs; }
  bool notifying() const { return m_notifying; }

  void configureQueue(int commandTimeoutMs) override { m_commandTimeoutMs = commandTimeoutMs; }
  BleAdapterState adapterState() const override { return m_adapterState; }
  bool canEnable() const override { return true; }
  QCoro::Task<BleStatus> enable() override;
  QCoro::Task<BleStatus> startScan() override;
  QCoro::Task<BleStatus> stopScan() override;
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

 private:
  QList<QString> commandsIn(const QByteArray& write);
  void answer(const QString& command);

  DeviceScript m_script;
  QString m_deviceId;
  QString m_name;
  QString m_service;
  QString m_notify;
  QString m_write;
  BleAdapterState m_adapterState = BleAdapterState::poweredOn;
  bool m_connectable = true;
  bool m_connected = false;
  bool m_notifying = false;
  int m_connectRequests = 0;
  int m_mtuRequests = 0;
  int m_commandTimeoutMs = 0;
  QList<QByteArray> m_received;
};
