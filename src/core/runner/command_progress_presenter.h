#pragma once

class CommandProgressDialogState;
class QObject;

// Where the progress dialog of a command run goes on screen. The UI implements it and registers it with
// CommandProgressDialogManager at start-up; the manager keeps the run's logic, the dialog only draws its state.
class CommandProgressPresenter {
 public:
  virtual ~CommandProgressPresenter() = default;
  // Shows the dialog of state, modal over the window of context. On true the dialog owns state: it leaves
  // the screen on the state's routeClosed() and destroys state when it goes, whatever the reason. On false
  // (no window to show it in) state stays with the caller.
  virtual bool open(QObject* context, CommandProgressDialogState* state) = 0;
};
