#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>

class CommunicationManager;
class QTimer;
class SerialPortProvider;
class TimedWait;

// The half of the device link that reacts to a lost link: the retry cycle under the reconnect dialog, the
// connection-failed dialog with its retry and return, the forced way out of the device panel, and the restart
// flow of a device that restarts itself. It moves the link's state through the link's named transitions and
// reaches the screen through the link's LinkRecovery; what it keeps itself is where its own cycle stands.
//
// Its other mode is the device return, for the owner of a port that takes device after device on it (the apply
// page): the connection reports go to the owner's decisions instead of the retry cycle, and a lost device is waited
// for on the same port without a dialog. Two watches tick once a second (clock_source scales the period for
// tests): the polling, which reopens the owner's port at most 10 times and stops as soon as no port is listed at
// all, and the insertion monitor, which starts the polling again when a port appears while a device is awaited.
// Every stop of the polling starts the monitor. A tick whose predecessor still waits on the port does nothing, so
// two opens of one port never overlap. The link's state is left alone in this mode.
class ReconnectionFlow : public QObject {
  Q_OBJECT
 public:
  explicit ReconnectionFlow(CommunicationManager& link);

  // What a loss of the current device leads to: nothing, the failed dialog, or a retry cycle.
  void handleDisconnection(const QString& deviceId);
  void showConnectErrorDialog();
  // goAhead, when given, runs first, once the link ignores its connection reports (a device that restarts at once
  // drops its port straight away): false ends the flow there with no countdown and the link as it stood.
  QCoro::Task<void> showRestartDialog(QObject* context, std::function<QCoro::Task<bool>()> goAhead = {});
  // Ends a retry cycle where it stands; the count starts again at 0.
  void cancelRetry();
  bool isRetryPending() const;
  int retryCount() const { return m_retryCount; }

  // A new link starts with no attempt counted.
  void resetRetryCount() { m_retryCount = 0; }

  static constexpr int kDeviceReturnTickMs = 1000;
  static constexpr int kDeviceReturnMaxAttempts = 10;

  // What the device return asks of the port's owner.
  struct DeviceReturn {
    // The owner's provider: its list is read and its port reopened.
    std::function<SerialPortProvider*()> ports;
    // The port to reopen and its baud rate; an empty port: none chosen.
    std::function<QString()> port;
    std::function<int()> baudRate;
    // The insertion monitor runs only while a device is awaited.
    std::function<bool()> isWaitingForDevice;
    // A report of the device up (the polling has already stopped).
    std::function<void()> deviceUp;
    // A loss that is not the program's own close.
    std::function<void()> deviceLost;
    // The monitor saw a port while a device is awaited, just before the polling starts again.
    std::function<void()> deviceInserted;
    // The polling has the link back and bound, and has stopped: the owner takes the device in.
    std::function<QCoro::Task<void>()> deviceBack;
  };
  // The device return for owner, until endDeviceReturn or owner's end; the first loss starts the polling.
  void beginDeviceReturn(QObject* owner, DeviceReturn host);
  // Both watches cancelled, the count at 0; reports go to the link's own handling again. Only owner's mode ends:
  // a page that goes after another has begun its own leaves that one alone.
  void endDeviceReturn(QObject* owner);
  bool isDeviceReturn() const { return !m_returnOwner.isNull(); }
  // A connection report in the device return (the link passes its reports on; the owner reports a device it
  // found gone itself, with a null reason). A report without a reason counts as a loss.
  void handleDeviceReport(const QString& deviceId, bool connected, const QString& reason);
  // One reopen of the owner's port; true when the link is back and bound. A port that opens but cannot be bound is
  // closed again and counts as a new loss, so the polling starts again.
  QCoro::Task<bool> attemptDeviceReturn();
  bool isPollingForDevice() const { return m_pollTimer != nullptr; }
  bool isMonitoringForDevice() const { return m_monitorTimer != nullptr; }
  int deviceReturnAttempts() const { return m_returnAttempts; }

 signals:
  // The reopen after a restart countdown has its result.
  void restartReopenEnded(bool reconnected);

 private:
  QObject* dialogContext(bool logChoice) const;
  // Where a provider's dialogs open: the navigator's context while it is mounted, else the provider's own.
  QObject* shownContext(QObject* own) const;
  bool contextMounted(QObject* context) const;
  void showRetryDialog();
  void startRetryCycle();
  QCoro::Task<void> retryCycle(quint64 cycle);
  QCoro::Task<bool> retryWait();
  void showConnectionFailedDialog(bool hideRetry);
  void retryFromFailedDialog(QObject* context);
  void returnFromFailedDialog(QObject* context);
  void forceNavigateBack();
  void exitDevicePanel();
  void startReopenAfterRestart();
  QCoro::Task<bool> reopenAfterCountdown();
  QCoro::Task<bool> attemptReconnectionAfterRestart();
  void startPolling();
  // Also starts the monitor.
  void stopPolling();
  void startMonitoring();
  void pollTick();
  QCoro::Task<void> pollOnce(quint64 session);
  void monitorTick();
  QCoro::Task<void> lookForDevice(quint64 session);
  // The owner's port list read afresh; false when the mode ended meanwhile.
  QCoro::Task<bool> refreshOwnerPorts(quint64 session);
  enum class Reopened { up, closed, unbound };
  QCoro::Task<Reopened> reopen(QString port, int baudRate);

  CommunicationManager& m_link;
  // The wait before the next attempt, while one runs (it belongs to the cycle's frame).
  TimedWait* m_retryWait = nullptr;
  quint64 m_retryCycle = 0;
  int m_retryCount = 0;
  // The reopen after a restart countdown: not started in this flow, running, or ended with the link up or not.
  enum class Reopen { pending, running, up, down };
  Reopen m_reopen = Reopen::pending;

  // The device return: its owner (null: not in this mode), the owner's side, and its watches.
  QPointer<QObject> m_returnOwner;
  DeviceReturn m_return;
  // Counts the modes begun and ended: a tick still waiting when its mode ended changes nothing after.
  quint64 m_returnSession = 0;
  QTimer* m_pollTimer = nullptr;
  QTimer* m_monitorTimer = nullptr;
  int m_returnAttempts = 0;
  bool m_pollBusy = false;
  bool m_monitorBusy = false;
  // From the loss that started the polling until a reopen succeeds: later losses do not start it again.
  bool m_lossHandled = false;
};
