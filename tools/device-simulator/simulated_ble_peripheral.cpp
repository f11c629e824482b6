#include "simulated_ble_peripheral.h"

#include <QTimer>

SimulatedBlePeripheral::SimulatedBlePeripheral(DeviceScript script, QString deviceId, QString name, QObject* parent)
    : BleTransport(parent), m_script(std::move(script)), m_deviceId(std::move(deviceId)), m_name(std::move(name)) {
  switch (m_script.bleProtocol()) {
    case 2:
      m_service = QStringLiteral("fee0");
      m_notify = QStringLiteral("36f6");
      m_write = QStringLiteral("36f5");
      break;
    case 3:
      m_service = QStringLiteral("fee6");
      m_notify = QStringLiteral("feb6");
      m_write = QStringLiteral("feb5");
      break;
    default:
      m_service = QStringLiteral("fe43");
      m_notify = QStringLiteral("36f6");
      m_write = QStringLiteral("36f5");
      break;
  }
}

QString SimulatedBlePeripheral::fullUuid(const QString& shortForm) {
  return QStringLiteral("0000%1-0000-1000-8000-00805f9b34fb").arg(shortForm);
}

void SimulatedBlePeripheral::setAdapterState(BleAdapterState state) {
  m_adapterState = state;
  emit adapterStateChanged(state);
}

void SimulatedBlePeripheral::dropLink() {
  if (!m_connected) return;
  m_connected = false;
  m_notifying = false;
  emit connectionChanged(m_deviceId, false, QStringLiteral("link lost"));
}

void SimulatedBlePeripheral::pushNotification(const QByteArray& bytes) {
  if (m_connected && m_notifying) emit valueChanged(m_deviceId, notifyUuid(), bytes);
}

QCoro::Task<BleStatus> SimulatedBlePeripheral::enable() {
  setAdapterState(BleAdapterState::poweredOn);
  co_return BleStatus{};
}

QCoro::Task<BleStatus> SimulatedBlePeripheral::startScan() {
  if (m_adapterState != BleAdapterState::poweredOn) co_return BleStatus{false, QStringLiteral("adapter off")};
  QTimer::singleShot(0, this, [this] { emit scanResult({m_deviceId, m_name, -52}); });
  co_return BleStatus{};
}

QCoro::Task<BleStatus> SimulatedBlePeripheral::stopScan() { co_return BleStatus{}; }

QCoro::Task<BleStatus> SimulatedBlePeripheral::connectDevice(QString deviceId, int) {
  ++m_connectRequests;
  if (deviceId != m_deviceId) co_return BleStatus{false, QStringLiteral("no such device")};
  if (m_connectable && !m_connected) {
    m_connected = true;
    emit connectionChanged(m_deviceId, true, QString());
  }
  co_return BleStatus{};
}

QCoro::Task<BleStatus> SimulatedBlePeripheral::disconnectDevice(QString deviceId) {
  if (deviceId == m_deviceId && m_connected) {
    m_connected = false;
    m_notifying = false;
    emit connectionChanged(m_deviceId, false, QString());
  }
  co_return BleStatus{};
}

QCoro::Task<BleResult<bool>> SimulatedBlePeripheral::isConnected(QString deviceId) {
  co_return BleResult<bool>{true, deviceId == m_deviceId && m_connected, QString()};
}

QCoro::Task<BleResult<QList<BleServiceInfo>>> SimulatedBlePeripheral::discoverServices(QString deviceId) {
  using Result = BleResult<QList<BleServiceInfo>>;
  if (deviceId != m_deviceId || !m_connected) co_return Result{false, {}, QStringLiteral("not connected")};
  const BleServiceInfo generic{fullUuid(QStringLiteral("1800")), {{fullUuid(QStringLiteral("2a00")), true, false, false, false}}};
  BleServiceInfo tracker{serviceUuid(), {}};
  tracker.characteristics.append({writeUuid(), false, true, false, false});
  tracker.characteristics.append({notifyUuid(), true, false, true, false});
  co_return Result{true, {generic, tracker}, QString()};
}

QCoro::Task<BleStatus> SimulatedBlePeripheral::setNotify(QString deviceId, QString serviceId,
                                                         QString characteristicId, bool enabled) {
  if (deviceId != m_deviceId || !m_connected) co_return BleStatus{false, QStringLiteral("not connected")};
  if (serviceId != serviceUuid() || characteristicId != notifyUuid()) {
    co_return BleStatus{false, QStringLiteral("characteristic cannot notify")};
  }
  m_notifying = enabled;
  co_return BleStatus{};
}

QCoro::Task<BleResult<QByteArray>> SimulatedBlePeripheral::read(QString deviceId, QString, QString) {
  if (deviceId != m_deviceId || !m_connected) co_return BleResult<QByteArray>{false, {}, QStringLiteral("not connected")};
  co_return BleResult<QByteArray>{true, QByteArray(), QString()};
}

QCoro::Task<BleStatus> SimulatedBlePeripheral::write(QString deviceId, QString serviceId, QString characteristicId,
                                                     QByteArray value) {
  if (deviceId != m_deviceId || !m_connected) co_return BleStatus{false, QStringLiteral("not connected")};
  if (serviceId != serviceUuid() || characteristicId != writeUuid()) {
    co_return BleStatus{false, QStringLiteral("characteristic not writable")};
  }
  m_received.append(value);
  for (const QString& command : commandsIn(value)) answer(command);
  co_return BleStatus{};
}

QCoro::Task<BleResult<int>> SimulatedBlePeripheral::requestMtu(QString deviceId, int mtu) {
  ++m_mtuRequests;
  if (deviceId != m_deviceId || !m_connected) co_return BleResult<int>{false, 0, QStringLiteral("not connected")};
  co_return BleResult<int>{true, std::min(mtu, 247), QString()};
}

// iotV2 writes are frames 79 Lh Ll 43 text 03; the other dialects write the bare text.
QList<QString> SimulatedBlePeripheral::commandsIn(const QByteArray& bytes) {
  if (m_script.bleProtocol() != 2) return {QString::fromLatin1(bytes).trimmed()};
  QList<QString> out;
  qsizetype at = 0;
  while (at + 5 <= bytes.size() && static_cast<unsigned char>(bytes[at]) == 0x79) {
    const int length = (static_cast<unsigned char>(bytes[at + 1]) << 8) | static_cast<unsigned char>(bytes[at + 2]);
    const qsizetype end = at + 4 + length - 1;
    if (length < 1 || end >= bytes.size() || bytes[at + 3] != 0x43 || bytes[end] != 0x03) break;
    out << QString::fromLatin1(bytes.mid(at + 4, length - 1));
    at = end + 1;
  }
  return out;
}

void SimulatedBlePeripheral::answer(const QString& command) {
  const DeviceScript::Answer reply = m_script.answer(command);
  QList<QByteArray> notifications;
  for (const QString& line : reply.lines) {
    const QByteArray text = line.toLatin1();
    if (m_script.bleProtocol() == 2) {
      const int length = static_cast<int>(text.size()) + 1;
      QByteArray frame;
      frame.append(char(0x79)).append(char((length >> 8) & 0xFF)).append(char(length & 0xFF)).append(char(0x43));
      notifications << frame + text + char(0x03);
    } else {
      const int chunk = m_script.bleChunkSize() > 0 ? m_script.bleChunkSize() : static_cast<int>(text.size());
      for (qsizetype at = 0; at < text.size(); at += chunk) notifications << text.mid(at, chunk);
    }
  }
  int at = reply.delayMs;
  for (const QByteArray& n : notifications) {
    QTimer::singleShot(at, this, [this, n] { pushNotification(n); });
    at += m_script.chunkGapMs();
  }
}
