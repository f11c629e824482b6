#include "core/link/communication_manager.h"

#include <QMetaObject>
#include <utility>

#include "core/app/app_services.h"
#include "core/app/core_ui.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/link/bluetooth_transport.h"
#include "core/link/data_converter.h"
#include "core/link/link_guard.h"
#include "core/link/link_kind_texts.h"
#include "core/link/link_recovery.h"
#include "core/link/serial_transport.h"
#include "core/util/service_slot.h"

namespace {
const QString kUserDisconnect = QStringLiteral("用户主动断开");
const QString kCommandExecution = QStringLiteral("CommandExecution");

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

QString linkStateText(LinkState state) {
  switch (state) {
    case LinkState::idle: return QStringLiteral("idle");
    case LinkState::down: return QStringLiteral("down");
    case LinkState::connected: return QStringLiteral("connected");
    case LinkState::retrying: return QStringLiteral("retrying");
    case LinkState::failed: return QStringLiteral("failed");
    case LinkState::restarting: return QStringLiteral("restarting");
    case LinkState::restartLost: return QStringLiteral("restartLost");
    case LinkState::userEnded: return QStringLiteral("userEnded");
  }
  return QString();
}

namespace {
ServiceSlot<CommunicationManager> g_communicationManager("CommunicationManager");
}  // namespace

void CommunicationManager::initInstance(const AppServices& services) {
  g_communicationManager.create(new CommunicationManager(services));
}

void CommunicationManager::freeInstance() { g_communicationManager.free(); }

CommunicationManager& CommunicationManager::instance() { return g_communicationManager.get(); }

LinkRecovery* CommunicationManager::recovery() const {
  CoreUi* ui = m_services->ui;
  return CoreUi::lookup(ui, &CoreUi::linkRecovery);
}

QObject* CommunicationManager::navigator() const {
  CoreUi* ui = m_services->ui;
  return CoreUi::lookup(ui, &CoreUi::navigator);
}

AppRoot* CommunicationManager::root() const { return m_services->root; }

CommunicationManager::CommunicationManager(const AppServices& services) : m_services(&services), m_flow(*this) {}

void CommunicationManager::setSerialPortProvider(SerialPortProvider* provider) {
  if (SerialPortProvider* old = m_serialPortProvider) {
    diag(QStringLiteral("CommunicationManager: Released previous serial port Provider"));
    detachTask(old, "SerialPortProvider::disconnectPort", old->disconnectPort());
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
  // Freed with the link, while the application is whole.
  if (provider && provider->parent() != this) provider->setParent(this);
}

void CommunicationManager::setBluetoothProvider(BluetoothProvider* provider) {
  if (BluetoothProvider* old = m_bluetoothProvider) {
    diag(QStringLiteral("CommunicationManager: Releasing previous Bluetooth Provider"));
    if (m_currentDeviceId) {
      detachTask(this, "BluetoothProvider::disconnectDevice", old->disconnectDevice(*m_currentDeviceId),
                 [](const QString& error) {
                   if (!error.isNull()) {
                     diag(QStringLiteral("CommunicationManager: releasing the previous device failed: ") + error);
                   }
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
  connect(transport, &LinkTransport::received, this,
          [this, transport](const QByteArray& bytes, ChunkArrival arrivedAt) {
            if (m_transport.get() == transport) notifyDataReceived(bytes, arrivedAt);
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
  breakReceivedStream("a link set up");
  m_heldLoss.reset();
  m_transport = transport;
  m_currentDeviceId = transport->settings().deviceId;
  m_connectionType = transport->kind();
  m_flow.resetRetryCount();
  linkSetUp(co_await transport->isUp());
  if (!isConnected()) {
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
  if (!isConnected()) {
    diag(QStringLiteral("CommunicationManager: No device connected"));
    co_return false;
  }
  recordSent(command);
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
  if (!isConnected() || !m_currentDeviceId) {
    diag(QStringLiteral("No device connected"));
    co_return false;
  }
  if (m_connectionType == ConnectionType::none) {
    diag(QStringLiteral("Connection type not set"));
    co_return false;
  }
  recordSent(QString::fromLatin1(bytes));
  // Held for the write: a disconnect meanwhile must not take the transport away under it.
  const std::shared_ptr<LinkTransport> transport = m_transport;
  const bool ok = transport && co_await transport->write(bytes);
  notify();
  if (ok) addCount();
  co_return ok;
}

void CommunicationManager::recordSent(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return;
  const ChunkArrival now = ChunkArrival::clock::now();
  const auto old = [now](const SentText& sent) { return now - sent.at > std::chrono::seconds(kRecentSendSeconds); };
  while (!m_recentlySent.isEmpty() && (m_recentlySent.size() >= kRecentSends || old(m_recentlySent.first())))
    m_recentlySent.removeFirst();
  // A long write is no command a reply could name or echo.
  m_recentlySent.append({trimmed.left(256), now});
}

QStringList CommunicationManager::recentlySent() const {
  const ChunkArrival now = ChunkArrival::clock::now();
  QStringList texts;
  for (const SentText& sent : m_recentlySent) {
    if (now - sent.at <= std::chrono::seconds(kRecentSendSeconds)) texts << sent.text;
  }
  return texts;
}

void CommunicationManager::breakReceivedStream(const char* why) {
  ++m_receivedStreamBreaks;
  diag(QStringLiteral("CommunicationManager: received stream starts afresh (%1)").arg(QLatin1String(why)));
}

void CommunicationManager::deviceIdentified() {
  if (isDeviceIdentified()) return;
  m_identifiedStream = m_receivedStreamBreaks;
  diag(QStringLiteral("CommunicationManager: the device on the link has said who it is"));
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

// The listeners are called in registration order over the live list: one added during the pass is called in
// it too, one removed before its turn is not, and a removal never makes a later neighbour miss the chunk
// (entries are found by their registration number, not by position).
ChunkArrival CommunicationManager::receivedChunkArrival() const {
  return m_deliveringArrival.value_or(ChunkArrival::clock::now());
}

void CommunicationManager::notifyDataReceived(const QByteArray& bytes, ChunkArrival arrivedAt) {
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
    QString line = QStringLiteral("CommunicationManager: received ") + QString::number(bytes.size()) +
                   QStringLiteral(" bytes for listeners: ");
    for (qsizetype i = 0; i < m_dataListeners.size(); ++i) {
      if (i > 0) line += QStringLiteral(", ");
      line += m_dataListeners.at(i).listener.label;
    }
    diag(line);
  }
  struct Restore {
    std::optional<ChunkArrival>& slot;
    std::optional<ChunkArrival> outer;
    ~Restore() { slot = outer; }
  } restore{m_deliveringArrival, std::exchange(m_deliveringArrival, arrivedAt)};
  quint64 lastCalled = 0;
  for (;;) {
    const auto next = std::find_if(m_dataListeners.cbegin(), m_dataListeners.cend(),
                                   [lastCalled](const Entry& e) { return e.serial > lastCalled; });
    if (next == m_dataListeners.cend()) break;
    const Entry entry = *next;
    lastCalled = entry.serial;
    const qsizetype position = next - m_dataListeners.cbegin() + 1;
    // The failure's text is only built when a listener fails: this runs for every chunk.
    try {
      entry.listener.callback(bytes);
    } catch (...) {
      diag(QStringLiteral("CommunicationManager: 数据监听器 ") + entry.listener.label + QStringLiteral(" #") +
           QString::number(position) + QStringLiteral(" 错误: ") + link_guard::currentErrorText());
    }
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

// A link the user ended stays ended (no reconnection) until the next set-up; any other state becomes idle.
void CommunicationManager::clearLinkFields() {
  m_currentDeviceId.reset();
  m_heldLoss.reset();
  m_transport.reset();
  if (m_state != LinkState::userEnded) moveTo(LinkState::idle, "cleared");
}

QCoro::Task<bool> CommunicationManager::disconnect() {
  if (!m_currentDeviceId) co_return true;
  endByUser("disconnect");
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
  // Whatever the flow makes of it, the current port's loss cuts what its device was sending, and its opening
  // (a reconnection, the reopen after a restart, another device on the port) begins what a new device sends.
  if (m_currentDeviceId && deviceId == *m_currentDeviceId) breakReceivedStream(connected ? "port opened" : "port lost");
  if (isRestarting()) {
    followDuringRestart(t, deviceId, connected);
    return;
  }
  if (m_isMonitoringPaused) {
    holdWhilePaused(kind, deviceId, connected, reason);
    return;
  }
  if (m_flow.isDeviceReturn()) {
    m_flow.handleDeviceReport(deviceId, connected, reason);
    return;
  }
  diag(t.stateChanged + deviceId + QStringLiteral(", ") + flag(connected) + QStringLiteral(", ") +
       (reason.isNull() ? QStringLiteral("null") : reason));
  const bool current = m_currentDeviceId && deviceId == *m_currentDeviceId;

  if (connected) {
    if (!current || m_connectionType != kind) return;
    // The port opened by another path while the cycle only waits for its next attempt: the link is back.
    if (m_state == LinkState::retrying && m_flow.isRetryPending())
      moveTo(LinkState::connected, "back before the retry");
    linkUp();
    notifyConnectionChange(true);
  } else if (reason.contains(kUserDisconnect)) {
    diag(t.userDisconnected);
    endByUser("closed");
    notifyConnectionChange(false);
  } else if (serial && reason.contains(QLatin1String("errno = 5"))) {
    diag(QStringLiteral("Serial port connection timeout, reconnection not triggered"));
    diag(QStringLiteral("Serial port occupied by other software, reconnection not triggered"));
    endByUser("port taken");
    notifyConnectionChange(false);
  } else if (current) {
    diag(t.currentLost);
    linkLost();
    notifyConnectionChange(false);
    m_flow.handleDisconnection(deviceId);
  } else if (serial && isConnected() && m_connectionType == ConnectionType::serial) {
    diag(QStringLiteral("Serial port connection state inconsistent, possibly undocumented current device disconnect"));
    linkLost();
    notifyConnectionChange(false);
    setCurrentDeviceIdIfNone(deviceId);
    m_flow.handleDisconnection(*m_currentDeviceId);
  } else {
    return;
  }
  notify();
}

// During a restart the device's own drop starts no reconnection, but the link's state follows its port: a link
// lost meanwhile and not back when the flow ends hands over to the retry cycle then.
void CommunicationManager::followDuringRestart(const LinkKindTexts& t, const QString& deviceId, bool connected) {
  if (!m_currentDeviceId || deviceId != *m_currentDeviceId) {
    diag(QStringLiteral("Processing restart, ignoring ") + t.what + QStringLiteral(" connection state change of ") +
         deviceId);
    return;
  }
  diag(QStringLiteral("Processing restart, ") + t.what + QStringLiteral(" connection state change: ") +
       flag(connected));
  if (connected == (m_state == LinkState::restarting)) return;
  moveTo(connected ? LinkState::restarting : LinkState::restartLost,
         connected ? "back during the restart" : "lost during the restart");
  notifyConnectionChange(connected);
}

void CommunicationManager::notifyConnectionChange(bool connected) {
  if (m_isMonitoringPaused) {
    diag(QStringLiteral("CommunicationManager: Connection state monitoring paused, skipping notification"));
    return;
  }
  diag(QStringLiteral("CommunicationManager: connection changed: ") + flag(connected));
  notify();
}

void CommunicationManager::pauseConnectionListeners() {
  m_isMonitoringPaused = true;
  diag(QStringLiteral("CommunicationManager: connection reports paused"));
}

void CommunicationManager::resumeConnectionListeners() {
  m_isMonitoringPaused = false;
  diag(QStringLiteral("CommunicationManager: connection reports resumed"));
  const std::optional<HeldLoss> held = std::exchange(m_heldLoss, std::nullopt);
  if (!held) return;
  diag(QStringLiteral("CommunicationManager: handing on the loss of ") + held->deviceId +
       QStringLiteral(" held while the reports were paused"));
  handleConnectionState(held->kind, held->deviceId, false, held->reason);
}

// A paused link acts on no report, but the loss of its device is not forgotten: the port a page's run was writing to
// may be back by the end of the run, with another device on it or the same one plugged in again, and only the
// loss tells the page so. The program's own close and reports of other ports are dropped, as is the loss of a link
// that is closed or set up afresh before the reports resume.
void CommunicationManager::holdWhilePaused(ConnectionType kind, const QString& deviceId, bool connected,
                                           const QString& reason) {
  const QString what = LinkKindTexts::of(kind).what;
  if (connected || reason.contains(kUserDisconnect) || !m_currentDeviceId || deviceId != *m_currentDeviceId) {
    diag(QStringLiteral("Connection state monitoring paused, ignoring ") + what +
         QStringLiteral(" connection state change"));
    return;
  }
  diag(QStringLiteral("Connection state monitoring paused, holding the ") + what + QStringLiteral(" loss of ") +
       deviceId + QStringLiteral(" until the reports resume"));
  if (!m_heldLoss) m_heldLoss = HeldLoss{kind, deviceId, reason};
}

void CommunicationManager::moveTo(LinkState next, const char* transition) {
  if (next == m_state) return;
  diag(QStringLiteral("CommunicationManager: link %1 -> %2 (%3)")
           .arg(linkStateText(m_state), linkStateText(next), QLatin1String(transition)));
  m_state = next;
  // However the link came back (set up again, its port opened, a restart), a retry still waiting for its next attempt
  // would close and reopen the port it holds: it ends, and its dialog closes.
  if ((next == LinkState::connected || next == LinkState::restarting) && m_flow.isRetryPending()) {
    diag(QStringLiteral("CommunicationManager: link back before the next retry, the retry is dropped"));
    m_flow.cancelRetry();
    if (recovery()) {
      link_guard::guarded(QStringLiteral("Exception hiding retry dialog: "),
                          [this] { recovery()->hideReconnectDialog(); });
    }
  }
}

void CommunicationManager::linkSetUp(bool up) {
  // A set-up starts afresh, also after the user ended the previous link.
  moveTo(up ? LinkState::connected : LinkState::down, "set up");
}

// A report of the link back. A running retry cycle concludes from its own attempt (it hides its dialog and
// logs the reconnection), the failed dialog from the technician's choice; a restart flow counts the link as up
// already.
void CommunicationManager::linkUp() {
  if (m_state == LinkState::retrying || m_state == LinkState::failed || m_state == LinkState::restarting) return;
  moveTo(LinkState::connected, "link up");
}

// A loss under a dialog or after the user's end stays there: the flow ignores it.
void CommunicationManager::linkLost() {
  if (m_state == LinkState::retrying || m_state == LinkState::failed || m_state == LinkState::userEnded) return;
  moveTo(LinkState::down, "link lost");
}

void CommunicationManager::beginRetry() { moveTo(LinkState::retrying, "retry"); }

void CommunicationManager::showFailed() { moveTo(LinkState::failed, "failed"); }

void CommunicationManager::retriesExhausted(ConnectionType kind) {
  moveTo(LinkState::failed, "retries exhausted");
  m_connectionType = kind;
}

void CommunicationManager::reconnected() { moveTo(LinkState::connected, "reconnected"); }

void CommunicationManager::beginRestart() { moveTo(LinkState::restarting, "restart"); }

void CommunicationManager::restartReopened(bool up) {
  if (!up && m_state == LinkState::restarting) moveTo(LinkState::restartLost, "reopen failed");
  if (up && m_state == LinkState::restartLost) moveTo(LinkState::restarting, "reopened");
  notifyConnectionChange(up);
  notify();
}

void CommunicationManager::restartNotShown(LinkState before) {
  if (isRestarting()) moveTo(before, "restart not shown");
}

// The end of a restart flow; a link the user ended or cleared meanwhile stays as it is.
void CommunicationManager::endRestart(bool up) {
  if (!isRestarting()) return;
  moveTo(up && m_state == LinkState::restarting ? LinkState::connected : LinkState::down, "restart ended");
}

void CommunicationManager::endByUser(const char* why) { moveTo(LinkState::userEnded, why); }

void CommunicationManager::leaveDevicePanel() {
  m_connectionType = ConnectionType::none;
  moveTo(LinkState::idle, "left the panel");
  notifyConnectionChange(false);
  notify();
}

void CommunicationManager::setCurrentDeviceIdIfNone(const QString& deviceId) {
  if (!m_currentDeviceId) m_currentDeviceId = deviceId;
}

void CommunicationManager::showConnectErrorDialog() { m_flow.showConnectErrorDialog(); }

QCoro::Task<void> CommunicationManager::showRestartDialog(QObject* context,
                                                          std::function<QCoro::Task<bool>()> goAhead) {
  co_await m_flow.showRestartDialog(context, std::move(goAhead));
}
