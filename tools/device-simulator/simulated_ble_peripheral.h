#pragma once
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/link/ble_transport.h"
#include "device_script.h"

// The Bluetooth LE scene a client sees, for tests: the adapter and one or more trackers that advertise and
// answer. Each tracker has the service of its protocol (iotV1 fe43/36f6/36f5, iotV2 fee0/36f6/36f5, iotV3
// fee6/feb6/feb5) or the services a test gives it; written commands are recorded and answered from the model
// file as notifications in the protocol's framing. The tracker made with the scene is its primary one.
class SimulatedBlePeripheral : public BleTransport {
  Q_OBJECT
 public:
  // never: the request runs out its time-out, as the platform's client does; accepted: the request is taken but
  // the device never reports connected.
  enum class ConnectAnswer { accept, refuse, never, acceptedNeverConnected };
  // fail: the request reports an error and the device stays connected.
  enum class DisconnectAnswer { accept, fail };
  enum class EnableAnswer { switchOn, refuse };

  struct Peripheral {
    QString id;
    std::optional<QString> name;  // advertised name; none: advertises without one
    int rssi = -60;
    int protocol = 1;  // framing of the answers and the default services
    // What discovery reports, in this order; none: a generic service, then the protocol's tracker service.
    std::optional<QList<BleServiceInfo>> services;
    QStringList withoutCccd;             // notify characteristics (UUID as reported) that cannot be subscribed to
    bool dropsAfterSubscribing = false;  // goes away right after it accepted a subscription
    ConnectAnswer connect = ConnectAnswer::accept;
    DisconnectAnswer disconnect = DisconnectAnswer::accept;
    QList<int> seenAtMs = {0};  // after each scan start
    int advertiseEveryMs = 0;   // > 0: seen again at this period while the scan runs
  };

  SimulatedBlePeripheral(DeviceScript script, QString deviceId, QString name, QObject* parent = nullptr);

  static QString fullUuid(const QString& shortForm);
  // The generic access service and the protocol's tracker service with its write and notify characteristics.
  static QList<BleServiceInfo> trackerServices(int protocol, bool upperCase = false);
  QString serviceUuid() const { return fullUuid(m_service); }
  QString notifyUuid() const { return fullUuid(m_notify); }
  QString writeUuid() const { return fullUuid(m_write); }

  // Scene. A peripheral added while a scan runs advertises from then on.
  void addPeripheral(Peripheral peripheral);
  void removeAllPeripherals();
  void setEnableAnswer(EnableAnswer answer) { m_enableAnswer = answer; }
  void setCanEnable(bool canEnable) { m_canEnable = canEnable; }
  bool scanning() const { return m_scan != nullptr; }
  int scanStarts() const { return m_scanStarts; }
  int enableRequests() const { return m_enableRequests; }

  // Knobs and records for tests; without an id they are the primary tracker's.
  void setConnectable(bool connectable);
  void setAdapterState(BleAdapterState state);
  void dropLink();                                 // the device goes away
  void dropLink(const QString& deviceId);          // that tracker goes away
  void pushNotification(const QByteArray& bytes);  // the device sends on its own
  // A timed script of notifications: each chunk at its offset in ms from now (as the simulator's "chunks" line).
  struct TimedChunk {
    int atMs = 0;
    QByteArray bytes;
  };
  void pushNotifications(const QList<TimedChunk>& chunks);
  QList<QByteArray> received(const QString& deviceId = QString()) const;
  bool isPeripheralConnected(const QString& deviceId) const;
  int connectRequests() const { return m_connectRequests; }
  int mtuRequests() const { return m_mtuRequests; }
  int commandTimeoutMs() const { return m_commandTimeoutMs; }
  bool notifying() const;

  void configureQueue(int commandTimeoutMs) override { m_commandTimeoutMs = commandTimeoutMs; }
  BleAdapterState adapterState() const override { return m_adapterState; }
  bool canEnable() const override { return m_canEnable; }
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
  struct Device {
    Peripheral profile;
    bool connected = false;
    QString notifyingCharacteristic{};  // empty: no subscription
    QList<QByteArray> received{};
  };
  Device* device(const QString& id);
  const Device* device(const QString& id) const;
  std::optional<BleCharacteristicInfo> characteristic(const Device& d, const QString& service, const QString& c) const;
  // Under the running scan: the peripheral's sightings after its start and its repeated advertisement.
  void scheduleAdvertisements(const Peripheral& profile);
  void advertise(const QString& id);
  void pushNotification(Device& d, const QByteArray& bytes);
  QList<QString> commandsIn(int protocol, const QByteArray& write);
  void answer(const QString& deviceId, const QString& command);

  DeviceScript m_script;
  QString m_service;
  QString m_notify;
  QString m_write;
  std::vector<Device> m_devices;  // the primary first
  BleAdapterState m_adapterState = BleAdapterState::poweredOn;
  EnableAnswer m_enableAnswer = EnableAnswer::switchOn;
  bool m_canEnable = true;
  QPointer<QObject> m_scan;  // the running scan: its pending advertisements live and die with it
  int m_scanStarts = 0;
  int m_enableRequests = 0;
  int m_connectRequests = 0;
  int m_mtuRequests = 0;
  int m_commandTimeoutMs = 0;
};
