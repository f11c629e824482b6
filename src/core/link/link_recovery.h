#pragma once

// The steps after a lost link that need the screen or a timer: the reconnect dialog, the 5-second retry
// timer with its attempt, and the connection-failed dialog. The device link keeps the state and the
// decisions and calls these; the UI registers its implementation with CommunicationManager at start-up.
class LinkRecovery {
 public:
  virtual ~LinkRecovery() = default;
  // Shows the modal "reconnecting" dialog (retries run whether or not it can be shown).
  virtual void showRetryDialog() = 0;
  // Starts (or restarts) the one-shot retry timer whose attempt reconnects the link.
  virtual void startRetry() = 0;
  // Cancels and forgets the retry timer.
  virtual void cancelRetry() = 0;
  // Shows the connection-failed dialog; hideRetry leaves only the return button.
  virtual void showConnectionFailedDialog(bool hideRetry) = 0;
};
