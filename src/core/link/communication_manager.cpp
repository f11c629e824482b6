#include "core/link/communication_manager.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QMetaObject>
#include <exception>

#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/diagnostics.h"
#include "core/link/bluetooth_provider.h"
#include "core/link/data_converter.h"
#include "core/link/link_recovery.h"
#include "core/link/navigator_context.h"
#include "core/link/serial_port_provider.h"
#include "core/util/clock.h"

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

CommunicationManager::CommunicationManager() {
  m_retryTimer.setSingleShot(true);
  connect(&m_retryTimer, &QTimer::timeout, this, [this] { attemptReconnection(); });
}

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
  if (!co_await resubscribeSerial(provider)) {
    diag(QStringLiteral("Failed to set serial port notifications"));
    co_return false;
  }
  notify();
  co_return true;
}

std::function<void(const QByteArray&)> CommunicationManager::fanOut() {
  return [this](const QByteArray& bytes) { notifyDataReceived(bytes); };
}

QCoro::Task<bool> CommunicationManager::resubscribeSerial(QPointer<SerialPortProvider> provider) {
  // After a loss or a reopen there may be no earlier subscription left to stop.
  if (!co_await provider->stopNotification() && provider) {
    diag(QStringLiteral("Failed to stop previous serial port notifications (this may be normal): ") +
         provider->lastError());
  }
  co_return provider && co_await provider->startNotification(fanOut());
}

QCoro::Task<bool> CommunicationManager::resubscribeBluetooth(QPointer<BluetoothProvider> provider, QString deviceId,
                                                             QString serviceUuid, QString notifyCharacteristicUuid) {
  if (!co_await provider->stopNotification(deviceId, serviceUuid, notifyCharacteristicUuid)) {
    diag(QStringLiteral("Failed to stop previous Bluetooth notifications (this may be normal): ") + deviceId);
  }
  co_return provider &&
      co_await provider->startNotification(deviceId, serviceUuid, notifyCharacteristicUuid, fanOut());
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
  if (!co_await resubscribeBluetooth(provider, deviceId, serviceUuid, notifyCharacteristicUuid)) {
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
  showRetryDialog();
  startRetry();
}

QObject* CommunicationManager::dialogContext(bool logChoice) const {
  if (QObject* context = navigator_context::current()) {
    if (logChoice) diag(QStringLiteral("Using global navigator key context to show connection failure dialog"));
    return context;
  }
  if (m_bluetoothProvider) {
    if (QObject* context = m_bluetoothProvider->context()) {
      if (logChoice) diag(QStringLiteral("Using Bluetooth Provider context to show connection failure dialog"));
      return context;
    }
  }
  if (m_serialPortProvider) {
    if (QObject* context = m_serialPortProvider->context()) {
      if (logChoice) diag(QStringLiteral("Using serial port provider 's context to show connection failure dialog"));
      return context;
    }
  }
  return nullptr;
}

bool CommunicationManager::contextMounted(QObject* context) const {
  return context && m_recovery && m_recovery->isMounted(context);
}

void CommunicationManager::showRetryDialog() {
  QPointer<QObject> context = dialogContext(false);
  if (!context || !m_recovery) {
    diag(QStringLiteral("Cannot show retry dialog: No context available"));
    return;
  }
  if (!contextMounted(context)) {
    diag(QStringLiteral("Cannot show retry dialog: context unavailable"));
    return;
  }
  // Opened after the current frame, so a report that arrives while a page is being built never opens a
  // dialog in the middle of it.
  QTimer::singleShot(0, this, [this, context] {
    if (!contextMounted(context) || m_isConnected) {
      diag(QStringLiteral("Reconnection successful or dialog canceled, will not show retry dialog"));
      return;
    }
    guarded(QStringLiteral("Exception showing retry dialog: "), [&] { m_recovery->showReconnectDialog(context); });
  });
}

void CommunicationManager::startRetry() {
  ++m_retryCount;
  diag(QStringLiteral("Starting retry attempt #") + QString::number(m_retryCount));
  m_retryTimer.stop();
  m_retryTimer.start(clock_source::scaledMs(kRetryIntervalMs));
}

void CommunicationManager::cancelRetry() {
  m_retryTimer.stop();
  m_retryCount = 0;
}

QCoro::Task<void> CommunicationManager::attemptReconnection() {
  diag(QStringLiteral("Retry timer triggered, preparing to reconnect"));
  if (m_bluetoothProvider && m_currentDeviceId && m_connectionType == ConnectionType::bluetooth) {
    co_await reconnectBluetooth();
  } else if (m_serialPortProvider && m_currentDeviceId && m_connectionType == ConnectionType::serial) {
    co_await reconnectSerial();
  } else {
    diag(QStringLiteral("Cannot retry connection: Provider null or device ID null"));
    diag(QStringLiteral("蓝牙提供者: ") + (m_bluetoothProvider ? QStringLiteral("存在") : QStringLiteral("为空")));
    diag(QStringLiteral("串口提供者: ") + (m_serialPortProvider ? QStringLiteral("存在") : QStringLiteral("为空")));
    diag(QStringLiteral("设备ID: ") + m_currentDeviceId.value_or(QStringLiteral("null")));
    diag(QStringLiteral("连接类型: ") + connectionTypeText(m_connectionType));
    m_isShowingReconnectDialog = false;
    m_isShowingFailedDialog = true;
    showConnectionFailedDialog(false);
    exitDevicePanel();
  }
}

QCoro::Task<void> CommunicationManager::reconnectBluetooth() {
  QPointer<BluetoothProvider> provider = m_bluetoothProvider;
  const QString deviceId = *m_currentDeviceId;
  diag(QStringLiteral("Attempting to reconnect Bluetooth device: ") + deviceId);
  const bool connected = co_await provider->connectDevice(deviceId, kBluetoothReconnectTimeoutMs);
  // The user may have left the panel while the attempt ran: its result no longer concerns this link.
  if (m_currentDeviceId != deviceId || m_isUserDisconnected) co_return;
  if (connected) {
    if (provider && m_serviceUuid && m_notifyCharacteristicUuid) {
      const bool subscribed =
          co_await resubscribeBluetooth(provider, deviceId, *m_serviceUuid, *m_notifyCharacteristicUuid);
      diag(subscribed ? QStringLiteral("Resubscribed to Bluetooth notifications successfully")
                      : QStringLiteral("Failed to resubscribe to Bluetooth notifications"));
    }
  }
  finishAttempt(ConnectionType::bluetooth, connected, provider ? provider->context() : nullptr);
}

QCoro::Task<void> CommunicationManager::reconnectSerial() {
  QPointer<SerialPortProvider> provider = m_serialPortProvider;
  const QString port = *m_currentDeviceId;
  diag(QStringLiteral("Attempting to reconnect serial port: ") + port);
  bool ok = false;
  if (!provider->getPortInfo(port)) {
    diag(QStringLiteral("Error during serial port reconnection: port not present: ") + port);
  } else if (!co_await provider->disconnectPort() || !provider) {
    diag(QStringLiteral("Error during serial port reconnection: the old port could not be closed"));
  } else {
    const int code = co_await provider->connectPort(port);
    if (code != 0) {
      diag(QStringLiteral("Serial port reconnection failed, error code: ") + QString::number(code));
    } else if (provider) {
      ok = true;
      const bool subscribed = co_await resubscribeSerial(provider);
      diag(subscribed ? QStringLiteral("Resubscribed to serial port notifications successfully")
                      : QStringLiteral("Failed to resubscribe serial port notifications"));
    }
  }
  if (m_currentDeviceId != port || m_isUserDisconnected) co_return;
  finishAttempt(ConnectionType::serial, ok, provider ? provider->context() : nullptr);
}

void CommunicationManager::finishAttempt(ConnectionType kind, bool reconnected, QObject* providerContext) {
  const bool serial = kind == ConnectionType::serial;
  if (reconnected) {
    cancelRetry();
    diag(serial ? QStringLiteral("Serial port reconnected successfully!")
                : QStringLiteral("Bluetooth device reconnected successfully!"));
    m_isShowingReconnectDialog = false;
    m_isShowingFailedDialog = false;
    m_isConnected = true;
    if (contextMounted(providerContext)) {
      guarded(QStringLiteral("Exception hiding retry dialog: "), [this] { m_recovery->hideReconnectDialog(); });
    }
  } else if (m_retryCount < 3) {
    diag(serial ? QStringLiteral("Serial port reconnection failed, will attempt next retry")
                : QStringLiteral("Bluetooth device reconnection failed, will attempt next retry"));
    startRetry();
  } else {
    diag(serial ? QStringLiteral("Serial port reconnection failed, maximum retry count reached")
                : QStringLiteral("Bluetooth device reconnection failed, maximum retry count reached"));
    m_isShowingReconnectDialog = false;
    m_isShowingFailedDialog = true;
    cancelRetry();
    showConnectionFailedDialog(false);
    m_connectionType = kind;
  }
}

void CommunicationManager::showConnectionFailedDialog(bool hideRetry) {
  QPointer<QObject> context = dialogContext(true);
  if (!context || !m_recovery) {
    diag(QStringLiteral("Cannot show connection failure dialog: No context available"));
    forceNavigateBack();
    return;
  }
  if (!contextMounted(context)) {
    diag(QStringLiteral("Cannot show connection failure dialog: Context unavailable"));
    forceNavigateBack();
    return;
  }
  QTimer::singleShot(0, this, [this, context, hideRetry] {
    if (!contextMounted(context)) {
      diag(QStringLiteral("Context no longer mounted, forcing navigation back directly"));
      forceNavigateBack();
      return;
    }
    auto onRetry = [this, context] {
      guarded(QStringLiteral("Exception hiding connection failure dialog: "),
              [this] { m_recovery->hideConnectionFailedDialog(); });
      m_retryCount = 0;
      m_isShowingFailedDialog = false;
      diag(QStringLiteral("User clicked retry button, restarting reconnection process"));
      m_isShowingReconnectDialog = true;
      if (contextMounted(context)) {
        guarded(QStringLiteral("Exception showing retry dialog: "), [&] { m_recovery->showReconnectDialog(context); });
      }
      startRetry();
    };
    auto onReturn = [this, context] {
      cancelRetry();
      disconnect();
      m_isUserDisconnected = true;
      m_isShowingReconnectDialog = false;
      m_isShowingFailedDialog = false;
      guarded(QStringLiteral("Exception hiding connection failure dialog: "), [this] {
        m_recovery->hideConnectionFailedDialog();
        m_recovery->hideReconnectDialog();
      });
      guarded(QStringLiteral("Error during navigation: "), [&] {
        if (context) m_recovery->returnToConnectionPage(context);
      });
    };
    try {
      m_recovery->showConnectionFailedDialog(context, hideRetry, onRetry, onReturn);
    } catch (...) {
      diag(QStringLiteral("Exception showing connection failure dialog: ") + errorText(std::current_exception()));
      forceNavigateBack();
    }
  });
}

void CommunicationManager::showConnectErrorDialog() {
  m_isShowingReconnectDialog = false;
  m_isShowingFailedDialog = true;
  cancelRetry();
  showConnectionFailedDialog(true);
}

void CommunicationManager::forceNavigateBack() {
  diag(QStringLiteral("Force navigating back to connection page"));
  if (navigator_context::current() && m_recovery) {
    diag(QStringLiteral("Navigating using global navigation key"));
    QTimer::singleShot(0, this, [this] {
      if (!m_recovery) return;
      diag(QStringLiteral("Attempting to navigate to connection page"));
      try {
        if (m_connectionType == ConnectionType::none && !m_currentDeviceId) {
          if (m_recovery->canGoBack()) {
            m_recovery->goBack();
          } else {
            m_recovery->openAlone(QStringLiteral("/connection"));
          }
        } else {
          m_recovery->openAlone(QStringLiteral("/home"));
        }
      } catch (...) {
        diag(QStringLiteral("Error during navigation: ") + errorText(std::current_exception()));
        guarded(QStringLiteral("Simple navigation also failed: "), [this] { m_recovery->openAlone(QStringLiteral("/")); });
      }
      // Also after a failed navigation: the link state must never stay in the panel of a dead link.
      exitDevicePanel();
    });
    return;
  }
  QPointer<QObject> context;
  if (m_bluetoothProvider && contextMounted(m_bluetoothProvider->context())) {
    context = m_bluetoothProvider->context();
  } else if (m_serialPortProvider && contextMounted(m_serialPortProvider->context())) {
    context = m_serialPortProvider->context();
  }
  if (!context) {
    diag(QStringLiteral("Cannot force navigate: no context available"));
  } else {
    QTimer::singleShot(0, this, [this, context] {
      if (!context || !m_recovery) return;
      guarded(QStringLiteral("Error during navigation: "),
              [&] { m_recovery->openAloneOn(context, QStringLiteral("/connection")); });
    });
  }
  exitDevicePanel();
}

void CommunicationManager::exitDevicePanel() {
  diag(QStringLiteral("Force exiting device panel"));
  m_isInDevicePanel = false;
  m_connectionType = ConnectionType::none;
  m_isConnected = false;
  m_isShowingReconnectDialog = false;
  m_isShowingFailedDialog = false;
  notifyConnectionChange(false);
  notify();
}

QCoro::Task<void> CommunicationManager::showRestartDialog(QObject* context) {
  diag(QStringLiteral("Preparing to show restart dialog, countdown: 30 seconds"));
  if (m_isRestartDialogShowing || m_isRestarting) {
    diag(QStringLiteral("Dialog already showing, ignoring restart dialog request"));
    co_return;
  }
  m_isRestarting = true;
  m_isRestartDialogShowing = true;
  CommonFlagProvider* flags = AppRoot::current() ? AppRoot::current()->get<CommonFlagProvider>() : nullptr;
  QPointer<CommonFlagProvider> flagsRef = flags;
  if (flags) flags->setIsNeedRefreshInfo(false);
  QPointer<QObject> contextRef = context;

  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  if (!contextMounted(contextRef)) {
    diag(QStringLiteral("Context unavailable, cannot show restart dialog"));
    m_isRestarting = false;
    m_isRestartDialogShowing = false;
    if (flagsRef) flagsRef->setIsNeedRefreshInfo(true);
    co_return;
  }

  // The reopen starts when the countdown has run out. The dialog can close before it has finished: its real
  // outcome is then awaited rather than taken as a success.
  auto reopen = std::make_shared<std::optional<QCoro::Task<bool>>>();
  auto onComplete = [this, reopen] {
    diag(QStringLiteral("Restart countdown completed"));
    reopen->emplace(attemptReconnectionAfterRestart());
  };
  try {
    co_await m_recovery->showRestartDialog(contextRef, onComplete);
    diag(QStringLiteral("Restart dialog closed"));
  } catch (...) {
    diag(QStringLiteral("Exception showing restart dialog: ") + errorText(std::current_exception()));
  }
  bool result = true;
  if (*reopen) {
    if (!(*reopen)->isReady()) {
      diag(QStringLiteral("Restart dialog closed before the reconnection finished, waiting for its result"));
    }
    result = co_await std::move(**reopen);
  }
  m_isRestarting = false;
  m_isRestartDialogShowing = false;
  diag(QStringLiteral("Connection monitoring resumed"));
  if (flagsRef) flagsRef->setIsNeedRefreshInfo(true);
  notifyConnectionChange(result);
  if (!result && m_currentDeviceId) handleDisconnection(*m_currentDeviceId);
}

QCoro::Task<bool> CommunicationManager::attemptReconnectionAfterRestart() {
  diag(QStringLiteral("Attempting reconnection after restart..."));
  if (!m_currentDeviceId) {
    diag(QStringLiteral("No current device ID available for reconnection."));
    co_return false;
  }
  if (m_connectionType == ConnectionType::none) {
    diag(QStringLiteral("Connection type is none, cannot attempt reconnection."));
    co_return false;
  }
  bool result = false;
  QPointer<SerialPortProvider> provider = m_serialPortProvider;
  if (m_connectionType == ConnectionType::serial && provider) {
    const QString port = *m_currentDeviceId;
    const int baudRate = m_baudRate.value_or(provider->baudRate());
    diag(QStringLiteral("Attempting to reconnect Serial port: ") + port);
    co_await provider->disconnectPort();
    co_await QCoro::sleepFor(std::chrono::milliseconds(clock_source::scaledMs(kRestartReopenPauseMs)));
    const int code = provider ? co_await provider->connectPort(port, baudRate) : -1;
    if (code != 0) {
      diag(QStringLiteral("Serial port reconnection attempt failed with error code: ") + QString::number(code));
    } else {
      diag(QStringLiteral("Serial port reconnection successful. Setting up notifications..."));
      const bool subscribed =
          provider && co_await provider->startNotification(fanOut());
      diag(subscribed ? QStringLiteral("Successfully set up Serial port notifications.")
                      : QStringLiteral("Failed to set up Serial port notifications."));
      result = true;
    }
  }
  m_isConnected = result;
  notifyConnectionChange(result);
  notify();
  if (!result) diag(QStringLiteral("Reconnection attempt failed. Normal retry might follow."));
  co_return result;
}
