#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

class CommunicationManager;
class TimedWait;

// The half of the device link that reacts to a lost link: the retry cycle under the reconnect dialog, the
// connection-failed dialog with its retry and return, the forced way out of the device panel, and the restart
// flow of a device that restarts itself. It works on the link's state and reaches the screen through the link's
// LinkRecovery. The state here is where these flows stand.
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
  // The link's fields are cleared: no dialog counts as showing any more.
  void clearDialogFlags();

  bool isRetryPending() const;
  int retryCount() const { return m_retryCount; }
  bool isShowingReconnectDialog() const { return m_isShowingReconnectDialog; }
  bool isShowingFailedDialog() const { return m_isShowingFailedDialog; }
  bool isRestarting() const { return m_isRestarting; }
  bool isRestartDialogShowing() const { return m_isRestartDialogShowing; }

  void setRetryCount(int count) { m_retryCount = count; }
  void setShowingReconnectDialog(bool showing) { m_isShowingReconnectDialog = showing; }
  void setShowingFailedDialog(bool showing) { m_isShowingFailedDialog = showing; }
  void setRestarting(bool restarting) { m_isRestarting = restarting; }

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
  bool m_isShowingReconnectDialog = false;
  bool m_isShowingFailedDialog = false;
  bool m_isRestarting = false;
  bool m_isRestartDialogShowing = false;
  // The reopen after a restart countdown: running, or its result once it has ended.
  bool m_restartReopenRunning = false;
  std::optional<bool> m_restartReopenResult;
};
