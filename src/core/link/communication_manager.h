#pragma once
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include "core/link/bluetooth_protocol.h"
#include "core/link/bluetooth_provider.h"
#include "core/link/bluetooth_transport.h"
#include "core/link/connection_type.h"
#include "core/link/link_callback.h"
#include "core/link/link_lease.h"
#include "core/link/reconnection_flow.h"
#include "core/link/serial_port_provider.h"
#include "core/link/serial_transport.h"

class AppRoot;
struct LinkKindTexts;
class LinkRecovery;
struct AppServices;

// Where the device link stands. One value, owned by CommunicationManager and changed only through its named
// transitions, each of which logs the step.
enum class LinkState {
  idle,         // no link: none set up yet, cleared, or the panel of a dead link was left
  down,         // a link set up on a device that is not up, with nothing running to bring it back
  connected,    // the link is up
  retrying,     // lost: the reconnect dialog and the retry cycle
  failed,       // the connection-failed dialog waits for retry or return
  restarting,   // the device restarts itself: countdown and reopen, no reconnection started; the link counts as up
  restartLost,  // the same while the port is lost (a report, or the reopen failed), until the flow ends
  userEnded,    // closed by the user or taken by another program: no reconnection
};
QString linkStateText(LinkState state);

// One registered receiver of device data.
struct Datalistener {
  DataCallback callback;
  QString label;
};

// The one device link of the process: bound to one serial or one Bluetooth LE provider, it holds the transport
// of the current link, frames commands for it, hands every received chunk to its labelled data listeners in
// registration order, and reacts to the connection reports its transports pass on with its retry cycle.
class CommunicationManager : public QObject {
  Q_OBJECT
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static CommunicationManager& instance();

  void setSerialPortProvider(SerialPortProvider* provider);
  // The same, and the link keeps the provider past the page that made it, until another provider replaces it.
  void adoptSerialPortProvider(SerialPortProvider* provider);
  void setBluetoothProvider(BluetoothProvider* provider);
  QCoro::Task<bool> setupSerialPortConnection(QString portName, int baudRate);
  QCoro::Task<bool> setupBluetoothConnection(QString deviceId, QString serviceUuid, QString writeCharacteristicUuid,
                                             QString notifyCharacteristicUuid, BluetoothProtocol protocol);

  QCoro::Task<bool> sendCommand(QString command, std::optional<QString> prefix = std::nullopt,
                                std::optional<QString> suffix = std::nullopt);
  QCoro::Task<bool> sendString(QString text);
  QCoro::Task<bool> sendData(QByteArray bytes);
  // What was written to the device lately (at most kRecentSends texts of the last kRecentSendSeconds, oldest
  // first): each command bare and as it went out. Whoever judges replies tells by it an echo or a late answer of
  // another writer's command from the answer it waits for.
  QStringList recentlySent() const;
  static constexpr int kRecentSends = 32;
  static constexpr int kRecentSendSeconds = 30;
  // Counts the breaks in what the device sends: the port lost or opened again, or another device's link set up.
  // Bytes gathered before a break never join those that come after it.
  quint64 receivedStreamBreaks() const { return m_receivedStreamBreaks; }
  // Whether the device on the link has said who it is (its model and IMEI, in its own answer) since what it sends
  // last started afresh: a link lost and back, or set up anew, may hold another device, unknown until it answers.
  bool isDeviceIdentified() const { return m_identifiedStream == m_receivedStreamBreaks; }
  // The device's own answer named the expected model and its IMEI: known until the stream next starts afresh.
  void deviceIdentified();

  void addDataListener(const DataCallback& callback, const QString& label);
  void removeDataListener(const DataCallback& callback);
  void removeDataListenerForLable();
  void removeAllDataListeners();
  QList<Datalistener> dataListeners() const;

  // While a page runs commands it may have the connection reports paused: the link acts on none and its state stays
  // as it is, but a loss of its device is held and handed on when the reports resume (dropped when the link is
  // closed or set up afresh first). A page that takes device after device on its port has the reports go to the
  // reconnection's device return (reconnection().beginDeviceReturn).
  void pauseConnectionListeners();
  void resumeConnectionListeners();

  QCoro::Task<bool> disconnect();
  void dispose();
  // Shows the connection-failed dialog with the return button only.
  void showConnectErrorDialog();
  // After a restart or factory-reset command: the countdown, then a serial link reopened at its set-up baud rate;
  // a link that does not come back starts the normal reconnection. Completes when the flow has ended. goAhead, when
  // given, runs before the countdown while the link already ignores its reports; false: no countdown.
  QCoro::Task<void> showRestartDialog(QObject* context, std::function<QCoro::Task<bool>()> goAhead = {});

  // The wait before each reconnection attempt (scaled for tests).
  static constexpr int kRetryIntervalMs = 5000;

  void addCount();
  // The count after one more send: past its largest value it starts again at 1.
  static quint32 nextSendCount(quint32 count) { return count == 0xFFFFFFFFu ? 1 : count + 1; }
  void resetCount() { m_sendCount = 0; }

  // Where the reconnect, failed and restart dialogs live (CoreUi::linkRecovery).
  LinkRecovery* recovery() const;
  // The context of the window's navigator while it is mounted (CoreUi::navigator); nullptr when none.
  QObject* navigator() const;
  // The window's root; nullptr before the window has made one.
  AppRoot* root() const;
  bool isRetryPending() const { return m_flow.isRetryPending(); }
  ReconnectionFlow& reconnection() { return m_flow; }
  const ReconnectionFlow& reconnection() const { return m_flow; }

  LinkState state() const { return m_state; }
  // The named transitions of the link's state; each logs the step. The recovery flow drives the link through
  // these, never through its fields.
  void beginRetry();
  void showFailed();
  void retriesExhausted(ConnectionType kind);
  void reconnected();
  void beginRestart();
  // The reopen after the countdown has its result (the link counts as up or not from here).
  void restartReopened(bool up);
  // A restart whose dialog could not be shown: the link goes back to where it stood.
  void restartNotShown(LinkState before);
  void endRestart(bool up);
  void endByUser(const char* why);
  // Out of the panel of a dead link: the kind is cleared, the device id stays for the page that follows.
  void leaveDevicePanel();
  void setCurrentDeviceIdIfNone(const QString& deviceId);
  // One conversation at a time: every writer takes it for its whole exchange (LinkLease).
  LinkLease& conversation() { return m_conversation; }
  // The transport of the current link, held by the caller for the length of an attempt.
  std::shared_ptr<LinkTransport> transport() const { return m_transport; }
  void notifyConnectionChange(bool connected);

  // The bytes one text becomes on the wire of a link (DataConverter::frame).
  static std::optional<QByteArray> frame(const QString& text, ConnectionType type, BluetoothProtocol protocol);

  // State read by the pages and the later recovery steps.
  SerialPortProvider* serialPortProvider() const { return m_serialPortProvider; }
  BluetoothProvider* bluetoothProvider() const { return m_bluetoothProvider; }
  ConnectionType connectionType() const { return m_connectionType; }
  std::optional<QString> currentDeviceId() const { return m_currentDeviceId; }
  std::optional<QString> serviceUuid() const;
  std::optional<QString> writeCharacteristicUuid() const;
  std::optional<QString> notifyCharacteristicUuid() const;
  std::optional<BluetoothProtocol> protocol() const;
  std::optional<int> baudRate() const;
  bool isConnected() const { return m_state == LinkState::connected || m_state == LinkState::restarting; }
  quint32 sendCount() const { return m_sendCount; }
  int emptyDataCount() const { return m_emptyDataCount; }
  bool isUserDisconnected() const { return m_state == LinkState::userEnded; }
  bool isMonitoringPaused() const { return m_isMonitoringPaused; }
  bool isInDevicePanel() const { return m_state != LinkState::idle && m_state != LinkState::userEnded; }
  int retryCount() const { return m_flow.retryCount(); }
  bool isShowingReconnectDialog() const { return m_state == LinkState::retrying; }
  bool isShowingFailedDialog() const { return m_state == LinkState::failed; }
  bool isRestarting() const { return m_state == LinkState::restarting || m_state == LinkState::restartLost; }
  bool isRestartDialogShowing() const { return isRestarting(); }

  // The handlers the providers call with (device id, connected, reason); public so the later steps and
  // tests can drive them like a provider does.
  void handleSerialConnectionState(const QString& deviceId, bool connected, const QString& reason);
  void handleBluetoothConnectionState(const QString& deviceId, bool connected, const QString& reason);
  // The fan-out of one received chunk whose first byte came in at arrivedAt.
  void notifyDataReceived(const QByteArray& bytes, ChunkArrival arrivedAt = ChunkArrival::clock::now());
  // While the data listeners are called: when the chunk handed to them came in; otherwise now.
  ChunkArrival receivedChunkArrival() const;
  // Whether the device sent bytes that the data listeners have not had yet.
  bool holdsReceivedBytes() const { return m_transport && m_transport->holdsReceivedBytes(); }
  // The value callback of a bound Bluetooth provider (its transport's).
  void handleBluetoothValue(const QString& deviceId, const QString& characteristicId, const QByteArray& bytes);

 signals:
  void changed();
  // The lost-link flow has taken the technician out of the device panel (the failed dialog's return, or the forced
  // way out): what was running for the panel, such as a command run and its dialog, ends.
  void devicePanelLeft();

 private:
  // services: the start-up owner's bundle, which outlives the link; its screen and root are read when used.
  explicit CommunicationManager(const AppServices& services);
  void notify() { emit changed(); }
  void clearLinkFields();
  // The one set-up of a new link, whatever its kind.
  QCoro::Task<bool> setUp(std::shared_ptr<LinkTransport> transport);
  // A transport over a provider, holding the provider's listeners and reporting to this link from now on.
  // Replaced ones go after the event in flight: one may be emitting when it is replaced.
  template <class T, class Provider>
  std::shared_ptr<T> bind(Provider* provider, LinkSettings settings) {
    T* transport = new T(provider, std::move(settings));
    attach(transport);
    return std::shared_ptr<T>(transport, [](T* t) { t->deleteLater(); });
  }
  void attach(LinkTransport* transport);
  // The settings of the current link when the bound transport of a kind carries it.
  std::optional<LinkSettings> currentSettings(const LinkTransport* bound) const;
  void handleConnectionState(ConnectionType kind, const QString& deviceId, bool connected, const QString& reason);
  void followDuringRestart(const LinkKindTexts& t, const QString& deviceId, bool connected);
  void holdWhilePaused(ConnectionType kind, const QString& deviceId, bool connected, const QString& reason);
  // The one place the state changes: logs "<from> -> <to>" with the transition's name.
  void moveTo(LinkState next, const char* transition);
  void linkSetUp(bool up);
  void linkUp();
  void linkLost();
  void recordSent(const QString& text);
  void breakReceivedStream(const char* why);

  struct Entry {
    Datalistener listener;
    quint64 serial;
  };

  const AppServices* m_services;
  QPointer<SerialPortProvider> m_serialPortProvider;
  QPointer<BluetoothProvider> m_bluetoothProvider;
  // The newest transport of each kind (the one holding its provider's listeners) and the current link's.
  std::shared_ptr<SerialTransport> m_serialTransport;
  std::shared_ptr<BluetoothTransport> m_bluetoothTransport;
  std::shared_ptr<LinkTransport> m_transport;
  ConnectionType m_connectionType = ConnectionType::none;
  std::optional<QString> m_currentDeviceId;
  LinkState m_state = LinkState::idle;
  quint32 m_sendCount = 0;
  int m_emptyDataCount = 0;
  std::optional<ChunkArrival> m_deliveringArrival;
  QList<Entry> m_dataListeners;
  quint64 m_nextSerial = 1;
  bool m_isMonitoringPaused = false;
  // The first loss of the current device while the reports were paused.
  struct HeldLoss {
    ConnectionType kind;
    QString deviceId;
    QString reason;
  };
  std::optional<HeldLoss> m_heldLoss;
  ReconnectionFlow m_flow;
  LinkLease m_conversation;
  struct SentText {
    QString text;
    ChunkArrival at;
  };
  QList<SentText> m_recentlySent;
  quint64 m_receivedStreamBreaks = 0;
  // The stream the device last said who it is in; none yet.
  std::optional<quint64> m_identifiedStream;
};
