#include "core/link/communication_manager.h"

#include <QMetaObject>
#include <exception>

#include "core/app/diagnostics.h"
#include "core/link/bluetooth_provider.h"
#include "core/link/data_converter.h"
#include "core/link/link_recovery.h"
#include "core/link/serial_port_provider.h"

namespace {
const QString kUserDisconnect = QStringLiteral("用户主动断开");
const QString kCommandExecution = QStringLiteral("CommandExecution");
constexpr int kMaxFrameLength = 0xFFFF;

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// Runs one step whose failure must be logged and must not reach the caller.
template <typename F>
void guarded(const QString& failurePrefix, F&& step) {
  try {
    step();
  } catch (...) {
    diag(failurePrefix + errorText(std::current_exception()));
  }
}
}  // namespace

CommunicationManager& CommunicationManager::instance() {
  static CommunicationManager* manager = new CommunicationManager();
  return *manager;
}

CommunicationManager::CommunicationManager() = default;

void CommunicationManager::setSerialPortProvider(SerialPortProvider* provider) {
  if (SerialPortProvider* old = m_serialPortProvider) {
    diag(QStringLiteral("CommunicationManager: Released previous serial port Provider"));
    old->disconnectPort();
    old->setConnectionStateListener({});
  }
  m_serialPortProvider = provider;
  if (provider) {
    provider->setConnectionStateListener([this](const QString& id, bool connected, const QString& reason) {
      handleSerialConnectionState(id, connected, reason);
    });
  }
  notify();
}

void CommunicationManager::setBluetoothProvider(BluetoothProvider* provider) {
  if (BluetoothProvider* old = m_bluetoothProvider) {
    diag(QStringLiteral("CommunicationManager: Releasing previous Bluetooth Provider"));
    if (m_currentDeviceId) {
      old->disconnectDevice(*m_currentDeviceId).then([](const QString& error) {
        if (!error.isNull()) diag(QStringLiteral("CommunicationManager: releasing the previous device failed: ") + error);
      });
    }
    old->setConnectionStateCallback({});
    old->setValueCallback({});
  }
  m_bluetoothProvider = provider;
  if (provider) {
    provider->setConnectionStateCallback([this](const QString& id, bool connected, const QString& reason) {
      handleBluetoothConnectionState(id, connected, reason);
    });
    provider->setValueCallback([this](const QString& id, const QString& characteristic, const QByteArray& bytes) {
      handleBluetoothValue(id, characteristic, bytes);
    });
  }
  notify();
}

QCoro::Task<bool> CommunicationManager::setupSerialPortConnection(QString portName, int baudRate) {
  QPointer<SerialPortProvider> provider = m_serialPortProvider;
  if (!provider) {
    diag(QStringLiteral("Serial port provider not set"));
    co_return false;
  }
  m_isUserDisconnected = false;
  m_currentDeviceId = portName;
  m_baudRate = baudRate;
  m_connectionType = ConnectionType::serial;
  m_isInDevicePanel = true;
  m_retryCount = 0;
  m_isConnected = provider->isPortOpen();
  if (!m_isConnected) {
    diag(QStringLiteral("Serial port not connected"));
    co_return false;
  }
  if (!co_await provider->stopNotification()) {
    diag(QStringLiteral("Failed to stop previous serial port notifications (this may be normal): ") +
         provider->lastError());
  }
  if (!provider) co_return false;
  const bool subscribed =
      co_await provider->startNotification([this](const QByteArray& bytes) { notifyDataReceived(bytes); });
  if (!subscribed) {
    diag(QStringLiteral("Failed to set serial port notifications"));
    co_return false;
  }
  notify();
  co_return true;
}

QCoro::Task<bool> CommunicationManager::setupBluetoothConnection(QString deviceId, QString serviceUuid,
                                                                 QString writeCharacteristicUuid,
                                                                 QString notifyCharacteristicUuid,
                                                                 BluetoothProtocol protocol) {
  QPointer<BluetoothProvider> provider = m_bluetoothProvider;
  if (!provider) {
    diag(QStringLiteral("Bluetooth provider not set"));
    co_return false;
  }
  m_isUserDisconnected = false;
  m_currentDeviceId = deviceId;
  m_serviceUuid = serviceUuid;
  m_writeCharacteristicUuid = writeCharacteristicUuid;
  m_notifyCharacteristicUuid = notifyCharacteristicUuid;
  m_protocol = protocol;
  m_connectionType = ConnectionType::bluetooth;
  m_isInDevicePanel = true;
  m_retryCount = 0;
  m_isConnected = co_await provider->isDeviceConnected(deviceId);
  if (!m_isConnected || !provider) {
    diag(QStringLiteral("Device not connected"));
    co_return false;
  }
  if (!co_await provider->stopNotification(deviceId, serviceUuid, notifyCharacteristicUuid)) {
    diag(QStringLiteral("Failed to stop previous Bluetooth notifications (this may be normal): ") + deviceId);
  }
  if (!provider) co_return false;
  const bool subscribed = co_await provider->startNotification(
      deviceId, serviceUuid, notifyCharacteristicUuid, [this](const QByteArray& bytes) { notifyDataReceived(bytes); });
  if (!subscribed) {
    diag(QStringLiteral("Failed to set Bluetooth notifications"));
    co_return false;
  }
  resetCount();
  notify();
  co_return true;
}

std::optional<QByteArray> CommunicationManager::frame(const QString& text, ConnectionType type,
                                                      BluetoothProtocol protocol) {
  QByteArray body(text.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i) body[i] = static_cast<char>(text.at(i).unicode() & 0xFF);
  if (type != ConnectionType::bluetooth) return body + QByteArrayLiteral("\r\n");
  if (protocol != BluetoothProtocol::iotV2) return body;
  const qsizetype length = text.size() + 1;
  if (length > kMaxFrameLength) return std::nullopt;
  QByteArray out;
  out.reserve(body.size() + 5);
  out.append(char(0x79)).append(char((length >> 8) & 0xFF)).append(char(length & 0xFF)).append(char(0x43));
  out.append(body).append(char(0x03));
  return out;
}

QCoro::Task<bool> CommunicationManager::sendCommand(QString command, std::optional<QString> prefix,
                                                    std::optional<QString> suffix) {
  QString result = command;
  if (prefix) result.prepend(*prefix);
  if (suffix) {
    result.append(*suffix);
    if (!suffix->isEmpty() && result.endsWith(*suffix + *suffix)) result.chop(suffix->size());
  }
  diag(QStringLiteral("CommunicationManager: Sending command: ") + result);
  if (!m_isConnected) {
    diag(QStringLiteral("CommunicationManager: No device connected"));
    co_return false;
  }
  co_return co_await sendString(result);
}

QCoro::Task<bool> CommunicationManager::sendString(QString text) {
  const bool bluetooth = m_connectionType == ConnectionType::bluetooth;
  const BluetoothProtocol protocol = m_protocol.value_or(BluetoothProtocol::iotV1);
  diag((bluetooth ? QStringLiteral("CommunicationManager: Bluetooth sending string: ")
                  : QStringLiteral("CommunicationManager: Serial port sending string: ")) +
       text);
  const std::optional<QByteArray> bytes = frame(text, m_connectionType, protocol);
  if (!bytes) {
    diag(QStringLiteral("CommunicationManager: text of %1 characters is too long for one iotV2 frame (at most %2), "
                        "not sent")
             .arg(text.size())
             .arg(kMaxFrameLength - 1));
    co_return false;
  }
  if (bluetooth && protocol == BluetoothProtocol::iotV2) {
    diag(QStringLiteral("tempdata HEX: ") + devicelink::DataConverter::bytesToHex(*bytes));
  }
  co_return co_await sendData(*bytes);
}

QCoro::Task<bool> CommunicationManager::sendData(QByteArray bytes) {
  if (!m_isConnected || !m_currentDeviceId) {
    diag(QStringLiteral("No device connected"));
    co_return false;
  }
  bool ok = false;
  switch (m_connectionType) {
    case ConnectionType::none:
      diag(QStringLiteral("Connection type not set"));
      co_return false;
    case ConnectionType::serial: {
      QPointer<SerialPortProvider> provider = m_serialPortProvider;
      if (!provider) {
        diag(QStringLiteral("Serial port provider not set"));
        co_return false;
      }
      const SerialPortOperationResult result = co_await provider->writeData(bytes);
      ok = result.success;
      if (!ok) diag(QStringLiteral("Serial port data send failed: ") + result.message);
      break;
    }
    case ConnectionType::bluetooth: {
      QPointer<BluetoothProvider> provider = m_bluetoothProvider;
      if (!provider || !m_serviceUuid || !m_writeCharacteristicUuid) {
        diag(QStringLiteral("Bluetooth configuration incomplete"));
        co_return false;
      }
      const BleOperationResult result = co_await provider->writeCharacteristic(
          *m_currentDeviceId, *m_serviceUuid, *m_writeCharacteristicUuid, bytes);
      ok = result.success;
      break;
    }
  }
  notify();
  if (ok) addCount();
  co_return ok;
}

void CommunicationManager::addCount() { m_sendCount = m_sendCount == 0xFFFFFFFFu ? 1 : m_sendCount + 1; }

void CommunicationManager::addDataListener(const DataCallback& callback, const QString& label) {
  for (const Entry& e : std::as_const(m_dataListeners)) {
    if (e.listener.callback == callback) {
      diag(QStringLiteral("CommunicationManager: Warning - Attempting to add existing listener"));
      return;
    }
  }
  m_dataListeners.append({{callback, label}, m_nextSerial++});
}

void CommunicationManager::removeDataListener(const DataCallback& callback) {
  for (qsizetype i = 0; i < m_dataListeners.size(); ++i) {
    if (m_dataListeners[i].listener.callback == callback) {
      m_dataListeners.removeAt(i);
      return;
    }
  }
  diag(QStringLiteral("CommunicationManager: Warning - Attempting to remove non-existent listener"));
}

void CommunicationManager::removeDataListenerForLable() {
  m_dataListeners.removeIf([](const Entry& e) { return e.listener.label == kCommandExecution; });
}

void CommunicationManager::removeAllDataListeners() { m_dataListeners.clear(); }

QList<Datalistener> CommunicationManager::dataListeners() const {
  QList<Datalistener> out;
  for (const Entry& e : m_dataListeners) out << e.listener;
  return out;
}

void CommunicationManager::addConnectionStateChangeListener(const ConnectionStateCallback& listener) {
  m_externalConnectionListeners.append(listener);
}

void CommunicationManager::removeConnectionStateChangeListener(const ConnectionStateCallback& listener) {
  const qsizetype at = m_externalConnectionListeners.indexOf(listener);
  if (at >= 0) m_externalConnectionListeners.removeAt(at);
}

// Every listener registered when the chunk arrived receives it, in registration order, even when an earlier
// one removes a neighbour during the pass; one removed before its turn is not called any more.
void CommunicationManager::notifyDataReceived(const QByteArray& bytes) {
  if (bytes.isEmpty()) {
    if (m_emptyDataCount < 3) {
      diag(QStringLiteral("CommunicationManager: Received empty data"));
      ++m_emptyDataCount;
    } else {
      diag(QStringLiteral("Received empty data three times consecutively"));
    }
    return;
  }
  m_emptyDataCount = 0;
  const QList<Entry> snapshot = m_dataListeners;
  if (!snapshot.isEmpty()) {
    QStringList labels;
    for (const Entry& e : snapshot) labels << e.listener.label;
    diag(QStringLiteral("CommunicationManager: received %1 bytes for listeners: %2")
             .arg(bytes.size())
             .arg(labels.join(QStringLiteral(", "))));
  }
  for (qsizetype i = 0; i < snapshot.size(); ++i) {
    const Entry& e = snapshot[i];
    const bool stillRegistered = std::any_of(m_dataListeners.cbegin(), m_dataListeners.cend(),
                                             [&e](const Entry& live) { return live.serial == e.serial; });
    if (!stillRegistered) continue;
    guarded(QStringLiteral("CommunicationManager: 数据监听器 ") + e.listener.label + QStringLiteral(" #") +
                QString::number(i + 1) + QStringLiteral(" 错误: "),
            [&] { e.listener.callback(bytes); });
  }
  if (snapshot.isEmpty()) {
    notify();
  } else {
    QMetaObject::invokeMethod(
        this,
        [this] {
          diag(QStringLiteral("CommunicationManager: UI update notification sent"));
          notify();
        },
        Qt::QueuedConnection);
  }
}

void CommunicationManager::handleBluetoothValue(const QString& deviceId, const QString& characteristicId,
                                                const QByteArray& bytes) {
  if (!m_currentDeviceId || deviceId != *m_currentDeviceId || m_connectionType != ConnectionType::bluetooth) return;
  diag(QStringLiteral("蓝牙数据接收: deviceId=") + deviceId + QStringLiteral(", characteristicId=") + characteristicId +
       QStringLiteral(", 数据长度=") + QString::number(bytes.size()) + QStringLiteral("字节"));
  if (m_protocol == BluetoothProtocol::iotV2 && bytes.size() > 5) {
    notifyDataReceived(bytes.mid(4, bytes.size() - 5));
  } else {
    notifyDataReceived(bytes);
  }
}

void CommunicationManager::clearLinkFields() {
  m_currentDeviceId.reset();
  m_serviceUuid.reset();
  m_writeCharacteristicUuid.reset();
  m_notifyCharacteristicUuid.reset();
  m_baudRate.reset();
  m_isConnected = false;
  m_isInDevicePanel = false;
  m_isShowingReconnectDialog = false;
  m_isShowingFailedDialog = false;
  m_isRestartDialogShowing = false;
}

QCoro::Task<bool> CommunicationManager::disconnect() {
  if (!m_currentDeviceId) co_return true;
  const QString deviceId = *m_currentDeviceId;
  m_isUserDisconnected = true;
  diag(QStringLiteral("User manually disconnected, will not trigger reconnection"));
  bool ok = false;
  switch (m_connectionType) {
    case ConnectionType::none:
      ok = true;
      break;
    case ConnectionType::serial: {
      QPointer<SerialPortProvider> provider = m_serialPortProvider;
      if (!provider) break;
      if (!co_await provider->stopNotification()) {
        diag(QStringLiteral("Failed to stop serial port notifications"));
      }
      if (provider) ok = co_await provider->disconnectPort();
      break;
    }
    case ConnectionType::bluetooth: {
      QPointer<BluetoothProvider> provider = m_bluetoothProvider;
      if (!provider || !m_serviceUuid || !m_notifyCharacteristicUuid) break;
      const QString error = co_await provider->disconnectDevice(deviceId);
      ok = error.isNull();
      if (!ok) diag(QStringLiteral("CommunicationManager: Bluetooth disconnect failed: ") + error);
      break;
    }
  }
  if (ok) {
    m_connectionType = ConnectionType::none;
    clearLinkFields();
    cancelRetry();
    notifyConnectionChange(false);
    notify();
  }
  clearLinkFields();
  co_return ok;
}

void CommunicationManager::dispose() {
  cancelRetry();
  m_connectionType = ConnectionType::none;
  m_currentDeviceId.reset();
  m_serviceUuid.reset();
  m_writeCharacteristicUuid.reset();
  m_notifyCharacteristicUuid.reset();
  m_baudRate.reset();
  m_isConnected = false;
  m_isInDevicePanel = false;
  m_isShowingReconnectDialog = false;
  m_isShowingFailedDialog = false;
  m_dataListeners.clear();
  diag(QStringLiteral("CommunicationManager resources released"));
}

void CommunicationManager::handleSerialConnectionState(const QString& deviceId, bool connected, const QString& reason) {
  handleConnectionState(ConnectionType::serial, deviceId, connected, reason);
}

void CommunicationManager::handleBluetoothConnectionState(const QString& deviceId, bool connected,
                                                          const QString& reason) {
  handleConnectionState(ConnectionType::bluetooth, deviceId, connected, reason);
}

void CommunicationManager::handleConnectionState(ConnectionType kind, const QString& deviceId, bool connected,
                                                 const QString& reason) {
  const bool serial = kind == ConnectionType::serial;
  const QString what = serial ? QStringLiteral("serial port") : QStringLiteral("Bluetooth");
  if (m_isRestarting) {
    diag(QStringLiteral("Processing restart, ignoring ") + what + QStringLiteral(" connection state change"));
    return;
  }
  if (m_isMonitoringPaused) {
    diag(QStringLiteral("Connection state monitoring paused, ignoring ") + what +
         QStringLiteral(" connection state change"));
    return;
  }
  if (m_isExternalHandling) {
    const QList<ConnectionStateCallback> listeners = m_externalConnectionListeners;
    for (const ConnectionStateCallback& listener : listeners) {
      guarded(QStringLiteral("External ") + what + QStringLiteral(" connection state listener error: "),
              [&] { listener(deviceId, connected, reason); });
    }
    return;
  }
  diag((serial ? QStringLiteral("Serial port connection state changed: ")
               : QStringLiteral("Bluetooth connection state changed: ")) +
       deviceId + QStringLiteral(", ") + flag(connected) + QStringLiteral(", ") +
       (reason.isNull() ? QStringLiteral("null") : reason));
  const bool current = m_currentDeviceId && deviceId == *m_currentDeviceId;

  if (connected) {
    if (!current || m_connectionType != kind) return;
    m_isConnected = true;
    notifyConnectionChange(true);
  } else if (reason.contains(kUserDisconnect)) {
    diag(serial ? QStringLiteral("User manually disconnected serial port, not triggering reconnection")
                : QStringLiteral("User manually disconnected Bluetooth, reconnection not triggered"));
    m_isUserDisconnected = true;
    m_isConnected = false;
    notifyConnectionChange(false);
  } else if (serial && reason.contains(QLatin1String("errno = 5"))) {
    diag(QStringLiteral("Serial port connection timeout, reconnection not triggered"));
    diag(QStringLiteral("Serial port occupied by other software, reconnection not triggered"));
    m_isUserDisconnected = true;
    m_isConnected = false;
    notifyConnectionChange(false);
  } else if (current) {
    diag(serial ? QStringLiteral("Current serial port disconnected")
                : QStringLiteral("Current Bluetooth device disconnected"));
    m_isConnected = false;
    notifyConnectionChange(false);
    m_isInDevicePanel = true;
    handleDisconnection(deviceId);
  } else if (serial && m_isConnected && m_connectionType == ConnectionType::serial) {
    diag(QStringLiteral("Serial port connection state inconsistent, possibly undocumented current device disconnect"));
    m_isConnected = false;
    notifyConnectionChange(false);
    m_isInDevicePanel = true;
    handleDisconnection(m_currentDeviceId.value_or(deviceId));
  } else {
    return;
  }
  notify();
}

void CommunicationManager::notifyConnectionChange(bool connected) {
  if (m_isMonitoringPaused) {
    diag(QStringLiteral("CommunicationManager: Connection state monitoring paused, skipping notification"));
    return;
  }
  diag(QStringLiteral("CommunicationManager: connection changed: ") + flag(connected));
  notify();
}

void CommunicationManager::handleDisconnection(const QString& deviceId) {
  diag(QStringLiteral("CommunicationManager: handling disconnection: deviceId=%1, isInDevicePanel=%2, retryCount=%3, "
                      "isShowingReconnectDialog=%4, isShowingFailedDialog=%5, isUserDisconnected=%6, "
                      "dataListeners=%7, isExternalHandling=%8")
           .arg(deviceId, flag(m_isInDevicePanel))
           .arg(m_retryCount)
           .arg(flag(m_isShowingReconnectDialog), flag(m_isShowingFailedDialog), flag(m_isUserDisconnected))
           .arg(m_dataListeners.size())
           .arg(flag(m_isExternalHandling)));
  if (m_isExternalHandling) {
    diag(QStringLiteral("CommunicationManager: External connection state handling enabled, skipping internal processing"));
    return;
  }
  if (m_isShowingReconnectDialog || m_isShowingFailedDialog) {
    diag(QStringLiteral("Dialog already showing, ignoring this disconnect handling"));
    return;
  }
  if (m_isUserDisconnected) {
    diag(QStringLiteral("User manually disconnected, no reconnection attempted"));
    return;
  }
  if (!m_currentDeviceId) m_currentDeviceId = deviceId;
  if (m_retryCount > 2) {
    diag(QStringLiteral("Maximum retry attempts reached, showing connection failure dialog"));
    m_isShowingFailedDialog = true;
    showConnectionFailedDialog(true);
    return;
  }
  m_isShowingReconnectDialog = true;
  if (m_recovery) {
    guarded(QStringLiteral("Exception showing retry dialog: "), [this] { m_recovery->showRetryDialog(); });
  } else {
    diag(QStringLiteral("Cannot show retry dialog: No context available"));
  }
  startRetry();
}

void CommunicationManager::startRetry() {
  ++m_retryCount;
  diag(QStringLiteral("Starting retry attempt #") + QString::number(m_retryCount));
  if (m_recovery) {
    guarded(QStringLiteral("CommunicationManager: starting the retry failed: "), [this] { m_recovery->startRetry(); });
  } else {
    diag(QStringLiteral("CommunicationManager: no recovery registered, the link is not retried"));
  }
}

void CommunicationManager::cancelRetry() {
  if (m_recovery) {
    guarded(QStringLiteral("CommunicationManager: cancelling the retry failed: "), [this] { m_recovery->cancelRetry(); });
  }
  m_retryCount = 0;
}

void CommunicationManager::showConnectionFailedDialog(bool hideRetry) {
  if (m_recovery) {
    guarded(QStringLiteral("Exception showing connection failure dialog: "),
            [this, hideRetry] { m_recovery->showConnectionFailedDialog(hideRetry); });
  } else {
    diag(QStringLiteral("Cannot show connection failure dialog: No context available"));
  }
}

void CommunicationManager::showConnectErrorDialog() {
  m_isShowingReconnectDialog = false;
  m_isShowingFailedDialog = true;
  cancelRetry();
  showConnectionFailedDialog(true);
}
