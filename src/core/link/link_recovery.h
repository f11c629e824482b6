#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>

// The screen half of a lost link: the reconnect, connection-failed and restart dialogs and the navigation away
// from the device panel. The device link keeps the state, the retry timer and the decisions and calls these; the
// UI registers its implementation with CommunicationManager at start-up. A context is what the navigator or a
// provider hands out (the main window's widgets).
class LinkRecovery {
 public:
  virtual ~LinkRecovery() = default;

  // The context still shows on screen.
  virtual bool isMounted(QObject* context) const = 0;

  // Opens the modal "reconnecting" dialog on the context and returns at once; nothing while one is showing.
  virtual void showReconnectDialog(QObject* context) = 0;
  virtual void hideReconnectDialog() = 0;
  // Opens the connection-failed dialog and returns at once; hideRetry leaves only the return button.
  virtual void showConnectionFailedDialog(QObject* context, bool hideRetry, std::function<void()> onRetry,
                                          std::function<void()> onReturn) = 0;
  virtual void hideConnectionFailedDialog() = 0;

  // On the navigator of the context: back to "/home" or "/", then "/connection" on top.
  virtual void returnToConnectionPage(QObject* context) = 0;
  // The application navigator, for the forced way out of the device panel.
  virtual bool canGoBack() = 0;
  virtual void goBack() = 0;
  // Removes every route and opens this one.
  virtual void openAlone(const QString& route) = 0;
  // The same on the navigator found from a provider's context, when the application navigator is gone.
  virtual void openAloneOn(QObject* context, const QString& route) = 0;

  // The 30-second countdown of a restarting device; completes when it has closed. onComplete runs when the count
  // has run out; its result, whether the device came back, is what the countdown's end shows.
  virtual QCoro::Task<void> showRestartDialog(QObject* context, std::function<QCoro::Task<bool>()> onComplete) = 0;
};
