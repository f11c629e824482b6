#pragma once
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

// The Bluetooth LE central client the provider works through: the QtBluetooth one in the tool, a simulated
// peripheral in tests. UUIDs are full lower-case texts ("0000fee0-0000-1000-8000-00805f9b34fb").

enum class BleAdapterState { unknown, poweredOn, poweredOff, unsupported, unauthorized };

struct BleCharacteristicInfo {
  QString uuid;
  bool read = false;
  bool write = false;
  bool notify = false;
  bool indicate = false;
};

struct BleServiceInfo {
  QString uuid;
  QList<BleCharacteristicInfo> characteristics;
};

struct BleScanResult {
  QString id;
  std::optional<QString> name;
  std::optional<int> rssi;
};

// ok, or the client's error text.
struct BleStatus {
  bool ok = true;
  QString error;
};

template <typename T>
struct BleResult {
  bool ok = true;
  T value{};
  QString error;
};

class BleTransport : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Every command of every device runs in one queue, one at a time, each limited to commandTimeoutMs.
  virtual void configureQueue(int commandTimeoutMs) = 0;
  virtual BleAdapterState adapterState() const = 0;
  virtual bool canEnable() const = 0;
  virtual QCoro::Task<BleStatus> enable() = 0;
  virtual QCoro::Task<BleStatus> startScan() = 0;
  virtual QCoro::Task<BleStatus> stopScan() = 0;
  virtual QCoro::Task<BleStatus> connectDevice(QString deviceId, int timeoutMs) = 0;
  virtual QCoro::Task<BleStatus> disconnectDevice(QString deviceId) = 0;
  virtual QCoro::Task<BleResult<bool>> isConnected(QString deviceId) = 0;
  virtual QCoro::Task<BleResult<QList<BleServiceInfo>>> discoverServices(QString deviceId) = 0;
  virtual QCoro::Task<BleStatus> setNotify(QString deviceId, QString serviceId, QString characteristicId,
                                           bool enabled) = 0;
  virtual QCoro::Task<BleResult<QByteArray>> read(QString deviceId, QString serviceId, QString characteristicId) = 0;
  // One write with response; completes when the device has acknowledged it.
  virtual QCoro::Task<BleStatus> write(QString deviceId, QString serviceId, QString characteristicId,
                                       QByteArray value) = 0;
  virtual QCoro::Task<BleResult<int>> requestMtu(QString deviceId, int mtu) = 0;

 signals:
  void adapterStateChanged(BleAdapterState state);
  void scanResult(const BleScanResult& result);
  void connectionChanged(const QString& deviceId, bool connected, const QString& error);
  void valueChanged(const QString& deviceId, const QString& characteristicId, const QByteArray& value);
};
