#pragma once
#include <QCoro/QCoroTask>
#include <QObject>

class CommunicationManager;
class TimedWait;

// The half of the device link that reacts to a lost link: the retry cycle under the reconnect dialog, the
// connection-failed dialog with its retry and return, the forced way out of the device panel, and the restart
// flow of a device that restarts itself. It moves the link's state through the link's named transitions and
// reaches the screen through the link's LinkRecovery; what it keeps itself is where its own cycle stands.
class ReconnectionFlow : public QObject {
  Q_OBJECT
 public:
  explicit ReconnectionFlow(CommunicationManager& link);

  // What a loss of the current device leads to: nothing, the failed dialog, or a retry cycle.
  void handleDisconnection(const QString& deviceId);
  void showConnectErrorDialog();
  QCoro::Task<void> showRestartDialog(QObject* context);
  // Ends a retry cycle where it stands; the count starts again at 0.
  void cancelRetry();
  bool isRetryPending() const;
  int retryCount() const { return m_retryCount; }

  // A new link starts with no attempt counted.
  void resetRetryCount() { m_retryCount = 0; }

 signals:
  // The reopen after a restart countdown has its result.
  void restartReopenEnded(bool reconnected);

 private:
  QObject* dialogContext(bool logChoice) const;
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
  QCoro::Task<bool> attemptReconnectionAfterRestart();

  CommunicationManager& m_link;
  // The wait before the next attempt, while one runs (it belongs to the cycle's frame).
  TimedWait* m_retryWait = nullptr;
  quint64 m_retryCycle = 0;
  int m_retryCount = 0;
  // The reopen after a restart countdown: not started in this flow, running, or ended with the link up or not.
  enum class Reopen { pending, running, up, down };
  Reopen m_reopen = Reopen::pending;
};
