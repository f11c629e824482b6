#include "core/link/communication_manager.h"

#include <QMetaObject>

#include "core/app/core_ui.h"
#include "core/app/diagnostics.h"
#include "core/link/bluetooth_transport.h"
#include "core/link/data_converter.h"
#include "core/link/link_guard.h"
#include "core/link/link_kind_texts.h"
#include "core/link/serial_transport.h"
#include "core/util/app_teardown.h"

using link_guard::guarded;

namespace {
const QString kUserDisconnect = QStringLiteral("用户主动断开");
const QString kCommandExecution = QStringLiteral("CommandExecution");

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

CommunicationManager& CommunicationManager::instance() {
  static CommunicationManager* manager = new CommunicationManager();
  return *manager;
}

LinkRecovery* CommunicationManager::recovery() const {
  CoreUi* ui = CoreUi::current();
  return ui ? ui->linkRecovery() : nullptr;
}

CommunicationManager::CommunicationManager() : m_flow(*this) {}

void CommunicationManager::setSerialPortProvider(SerialPortProvider* provider) {
  if (SerialPortProvider* old = m_serialPortProvider) {
    diag(QStringLiteral("CommunicationManager: Released previous serial port Provider"));
    old->disconnectPort();
    old->setConnectionStateListener({});
    // One handed over to the link (see adoptSerialPortProvider) is the link's to dispose of.
    if (old != provider && old->parent() == this) old->deleteLater();
  }
  m_serialPortProvider = provider;
  const std::optional<LinkSettings> current = currentSettings(m_serialTransport.get());
  m_serialTransport = bind<SerialTransport>(provider, current.value_or(LinkSettings{}));
  if (current) m_transport = m_serialTransport;
  notify();
}

void CommunicationManager::adoptSerialPortProvider(SerialPortProvider* provider) {
  setSerialPortProvider(provider);
  if (!provider || provider->parent() == this) return;
  provider->setParent(this);
  deleteBeforeAppTeardown(provider);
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
  const std::optional<LinkSettings> current = currentSettings(m_bluetoothTransport.get());
  m_bluetoothTransport = bind<BluetoothTransport>(provider, current.value_or(LinkSettings{}));
  if (current) m_transport = m_bluetoothTransport;
  notify();
}

std::optional<LinkSettings> CommunicationManager::currentSettings(const LinkTransport* bound) const {
  if (!bound || m_transport.get() != bound) return std::nullopt;
  return bound->settings();
}

void CommunicationManager::attach(LinkTransport* transport) {
  const ConnectionType kind = transport->kind();
  connect(transport, &LinkTransport::stateReported, this,
          [this, kind](const QString& id, bool connected, const QString& reason) {
            handleConnectionState(kind, id, connected, reason);
          });
  // A replaced link's late chunks, or values after the link was cleared, are not the current link's.
  connect(transport, &LinkTransport::received, this, [this, transport](const QByteArray& bytes) {
    if (m_transport.get() == transport) notifyDataReceived(bytes);
  });
}

QCoro::Task<bool> CommunicationManager::setupSerialPortConnection(QString portName, int baudRate) {
  if (!m_serialPortProvider) {
    diag(QStringLiteral("Serial port provider not set"));
    co_return false;
  }
  m_serialTransport =
      bind<SerialTransport>(m_serialPortProvider.data(), LinkSettings{portName, {}, {}, {}, {}, baudRate});
  co_return co_await setUp(m_serialTransport);
}

QCoro::Task<bool> CommunicationManager::setupBluetoothConnection(QString deviceId, QString serviceUuid,
                                                                 QString writeCharacteristicUuid,
                                                                 QString notifyCharacteristicUuid,
                                                                 BluetoothProtocol protocol) {
  if (!m_bluetoothProvider) {
    diag(QStringLiteral("Bluetooth provider not set"));
    co_return false;
  }
  m_bluetoothTransport = bind<BluetoothTransport>(
      m_bluetoothProvider.data(),
      LinkSettings{deviceId, serviceUuid, writeCharacteristicUuid, notifyCharacteristicUuid, protocol, {}});
  co_return co_await setUp(m_bluetoothTransport);
}

// The link's fields stay as set when the device turns out to be down: the retry cycle works from them.
QCoro::Task<bool> CommunicationManager::setUp(std::shared_ptr<LinkTransport> transport) {
  const LinkKindTexts& t = LinkKindTexts::of(transport->kind());
  m_isUserDisconnected = false;
  m_transport = transport;
  m_currentDeviceId = transport->settings().deviceId;
  m_connectionType = transport->kind();
  m_isInDevicePanel = true;
  m_flow.resetRetryCount();
  m_isConnected = co_await transport->isUp();
  if (!m_isConnected) {
    diag(t.notConnected);
    co_return false;
  }
  const bool subscribed = co_await transport->subscribe();
  if (!subscribed) {
    diag(t.notificationsFailed);
    co_return false;
  }
  // A Bluetooth link counts its writes afresh; a serial one keeps counting.
  if (transport->kind() == ConnectionType::bluetooth) resetCount();
  notify();
  co_return true;
}

std::optional<QString> CommunicationManager::serviceUuid() const {
  return m_transport ? m_transport->settings().serviceUuid : std::nullopt;
}
std::optional<QString> CommunicationManager::writeCharacteristicUuid() const {
  return m_transport ? m_transport->settings().writeCharacteristicUuid : std::nullopt;
}
std::optional<QString> CommunicationManager::notifyCharacteristicUuid() const {
  return m_transport ? m_transport->settings().notifyCharacteristicUuid : std::nullopt;
}
std::optional<BluetoothProtocol> CommunicationManager::protocol() const {
  return m_transport ? m_transport->settings().protocol : std::nullopt;
}
std::optional<int> CommunicationManager::baudRate() const {
  return m_transport ? m_transport->settings().baudRate : std::nullopt;
}

std::optional<QByteArray> CommunicationManager::frame(const QString& text, ConnectionType type,
                                                      BluetoothProtocol protocol) {
  return devicelink::DataConverter::frame(text, type, protocol);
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
  const BluetoothProtocol protocol = this->protocol().value_or(BluetoothProtocol::iotV1);
  diag(LinkKindTexts::of(m_connectionType).sending + text);
  const std::optional<QByteArray> bytes = devicelink::DataConverter::frame(text, m_connectionType, protocol);
  if (!bytes) {
    diag(QStringLiteral("CommunicationManager: text of %1 characters is too long for one iotV2 frame (at most %2), "
                        "not sent")
             .arg(text.size())
             .arg(devicelink::DataConverter::kMaxIotV2Text));
    co_return false;
  }
  if (m_connectionType == ConnectionType::bluetooth && protocol == BluetoothProtocol::iotV2) {
    diag(QStringLiteral("tempdata HEX: ") + devicelink::DataConverter::bytesToHex(*bytes));
  }
  co_return co_await sendData(*bytes);
}

QCoro::Task<bool> CommunicationManager::sendData(QByteArray bytes) {
  if (!m_isConnected || !m_currentDeviceId) {
    diag(QStringLiteral("No device connected"));
    co_return false;
  }
  if (m_connectionType == ConnectionType::none) {
    diag(QStringLiteral("Connection type not set"));
    co_return false;
  }
  // Held for the write: a disconnect meanwhile must not take the transport away under it.
  const std::shared_ptr<LinkTransport> transport = m_transport;
  const bool ok = transport && co_await transport->write(bytes);
  notify();
  if (ok) addCount();
  co_return ok;
}

void CommunicationManager::addCount() { m_sendCount = nextSendCount(m_sendCount); }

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

// The listeners are called in registration order over the live list: one added during the pass is called in
// it too, one removed before its turn is not, and a removal never makes a later neighbour miss the chunk
// (entries are found by their registration number, not by position).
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
  const bool hadListeners = !m_dataListeners.isEmpty();
  if (hadListeners) {
    QStringList labels;
    for (const Entry& e : std::as_const(m_dataListeners)) labels << e.listener.label;
    diag(QStringLiteral("CommunicationManager: received %1 bytes for listeners: %2")
             .arg(bytes.size())
             .arg(labels.join(QStringLiteral(", "))));
  }
  quint64 lastCalled = 0;
  for (;;) {
    const auto next = std::find_if(m_dataListeners.cbegin(), m_dataListeners.cend(),
                                   [lastCalled](const Entry& e) { return e.serial > lastCalled; });
    if (next == m_dataListeners.cend()) break;
    const Entry entry = *next;
    lastCalled = entry.serial;
    const qsizetype position = next - m_dataListeners.cbegin() + 1;
    guarded(QStringLiteral("CommunicationManager: 数据监听器 ") + entry.listener.label + QStringLiteral(" #") +
                QString::number(position) + QStringLiteral(" 错误: "),
            [&] { entry.listener.callback(bytes); });
  }
  if (!hadListeners) {
    notify();
    return;
  }
  // Screens that rebuild on the notification never run inside a listener.
  QMetaObject::invokeMethod(
      this,
      [this] {
        diag(QStringLiteral("CommunicationManager: UI update notification sent"));
        notify();
      },
      Qt::QueuedConnection);
}

void CommunicationManager::handleBluetoothValue(const QString& deviceId, const QString& characteristicId,
                                                const QByteArray& bytes) {
  if (m_bluetoothTransport) m_bluetoothTransport->handleValue(deviceId, characteristicId, bytes);
}

void CommunicationManager::clearLinkFields() {
  m_currentDeviceId.reset();
  m_transport.reset();
  m_isConnected = false;
  m_isInDevicePanel = false;
  m_flow.clearDialogFlags();
}

QCoro::Task<bool> CommunicationManager::disconnect() {
  if (!m_currentDeviceId) co_return true;
  m_isUserDisconnected = true;
  diag(QStringLiteral("User manually disconnected, will not trigger reconnection"));
  bool ok = true;
  if (m_connectionType != ConnectionType::none) {
    const std::shared_ptr<LinkTransport> transport = m_transport;
    ok = transport && co_await transport->close();
  }
  if (ok) {
    m_connectionType = ConnectionType::none;
    clearLinkFields();
    m_flow.cancelRetry();
    notifyConnectionChange(false);
    notify();
  }
  // After a failed close the kind keeps its value while the device is gone.
  clearLinkFields();
  co_return ok;
}

void CommunicationManager::dispose() {
  m_flow.cancelRetry();
  m_connectionType = ConnectionType::none;
  clearLinkFields();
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
  const LinkKindTexts& t = LinkKindTexts::of(kind);
  if (m_flow.isRestarting()) {
    diag(QStringLiteral("Processing restart, ignoring ") + t.what + QStringLiteral(" connection state change"));
    return;
  }
  if (m_isMonitoringPaused) {
    diag(QStringLiteral("Connection state monitoring paused, ignoring ") + t.what +
         QStringLiteral(" connection state change"));
    return;
  }
  if (m_isExternalHandling) {
    const QList<ConnectionStateCallback> listeners = m_externalConnectionListeners;
    for (const ConnectionStateCallback& listener : listeners) {
      guarded(QStringLiteral("External ") + t.what + QStringLiteral(" connection state listener error: "),
              [&] { listener(deviceId, connected, reason); });
    }
    return;
  }
  diag(t.stateChanged + deviceId + QStringLiteral(", ") + flag(connected) + QStringLiteral(", ") +
       (reason.isNull() ? QStringLiteral("null") : reason));
  const bool current = m_currentDeviceId && deviceId == *m_currentDeviceId;

  if (connected) {
    if (!current || m_connectionType != kind) return;
    m_isConnected = true;
    notifyConnectionChange(true);
  } else if (reason.contains(kUserDisconnect)) {
    diag(t.userDisconnected);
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
    diag(t.currentLost);
    m_isConnected = false;
    notifyConnectionChange(false);
    m_isInDevicePanel = true;
    m_flow.handleDisconnection(deviceId);
  } else if (serial && m_isConnected && m_connectionType == ConnectionType::serial) {
    diag(QStringLiteral("Serial port connection state inconsistent, possibly undocumented current device disconnect"));
    m_isConnected = false;
    notifyConnectionChange(false);
    m_isInDevicePanel = true;
    m_flow.handleDisconnection(m_currentDeviceId.value_or(deviceId));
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

void CommunicationManager::showConnectErrorDialog() { m_flow.showConnectErrorDialog(); }

QCoro::Task<void> CommunicationManager::showRestartDialog(QObject* context) {
  co_await m_flow.showRestartDialog(context);
}
