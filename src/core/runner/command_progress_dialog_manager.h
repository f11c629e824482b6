#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "core/runner/command_item.h"
#include "core/runner/command_run.h"
#include "core/runner/command_run_settings.h"

class CommandExecutionController;
class CommandProgressDialogState;
class CommandProgressPresenter;
class QObject;
struct AppServices;

// How a dialog run is paced and judged, and whether its dialog closes itself 5 s after the run.
struct CommandProgressShowOptions {
  CommandRunSettings settings;
  bool enableAutoClose = false;
  // Told of each row the device accepted (its status turned success), once, as the run goes on. The dialog's run
  // holds it, so it is told even when the page that started the run has gone meanwhile.
  std::function<void(const CommandItem&)> onAccepted;
  // The link's conversation the caller holds (the wake-ups before the run): the run goes on in it.
  LinkLease::HoldPtr conversation;
};

// What a background run of query commands came to.
struct BackgroundRunResult {
  // None of the commands run failed or timed out; also true when there was nothing to run.
  bool succeeded = true;
  // The run itself: its rows and its replies by key and command text (empty when nothing was run or the run was
  // refused).
  CommandRunResult run;
  // None of the commands was written: another run went first, the link stayed busy or there was none. Nothing was
  // read, so the caller changes nothing it holds (succeeded is false).
  bool refused = false;
};

// The way into the command runner for the pages: a run shown in a modal progress dialog (one row per command
// with its status and reply), or the query commands of a list run without a dialog, their replies read back
// by key afterwards.
//
// The single runner serves one run at a time: a dialog's run from its show until it has ended (a dialog still open
// over an ended run holds nothing), a background run while it goes. So a background request while a run is in
// progress is refused at once (refused, and false), and a dialog run while a background run is in progress is
// refused too: its dialog ends completed, closable, with every row failed, and reports false. A new dialog run
// replaces an open one.
class CommandProgressDialogManager {
 public:
  using CompleteCallback = std::function<void(bool)>;

  using ShowOptions = CommandProgressShowOptions;

  // Made and freed by the start-up owner (ServiceOwner), over the runner it made before; instance() never makes
  // one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static CommandProgressDialogManager& instance();

  // The UI's dialog (CoreUi::progressPresenter); without one a dialog run cannot be shown and reports false at once.
  CommandProgressPresenter* presenter() const;
  // The label of a completed dialog's button, in the language of the window's root.
  QString completeText() const;

  // Opens the dialog over context's window and runs the commands once it is on screen, with the settings of
  // options (the standard ones unless given). onComplete is told when the run ends (with a toast) and again when
  // the dialog closes by its button or its countdown. Returns the run, which a caller may co_await for its
  // outcome: it starts once the dialog is on screen, and ends without starting when the dialog cannot be shown
  // or goes first.
  // The lost-link flow leaving the device panel dismisses it (CommunicationManager::devicePanelLeft).
  std::shared_ptr<CommandRun> show(const QList<CommandItem>& commands, QObject* context, CompleteCallback onComplete,
                                   const QString& title, ShowOptions options = {});
  // Stops the open dialog's run and takes the dialog away (its close report is not given).
  void dismiss();
  // Runs the commands whose showQueryCmd is set without a dialog, with the given settings; succeeded when none
  // of them failed or timed out, and when there was nothing to run. The replies are in the result's run.
  // conversation: the link's conversation the caller holds, in which the run goes on (it is let go either way).
  QCoro::Task<BackgroundRunResult> executeCommandsInBackground(
      QList<CommandItem> commands, CommandRunSettings settings = CommandRunSettings::standard(),
      LinkLease::HoldPtr conversation = nullptr);

  bool isShowing() const { return m_isShowing; }
  // A run is in progress: the runner's, or the open dialog's run that has not ended (not yet started included).
  bool runInProgress() const;
  // Ends once no run is in progress (at once when none is): a request refused meanwhile can be made again then.
  QCoro::Task<void> runsEnded();
  // The state of the open dialog; nullptr when none.
  CommandProgressDialogState* dialogState() const;
  // The run of the open dialog; nullptr when none.
  std::shared_ptr<CommandRun> dialogRun() const;

 private:
  struct DialogRun;
  // services: the start-up owner's bundle, which outlives the manager; its screen and root are read when used.
  CommandProgressDialogManager(const AppServices& services, CommandExecutionController& runner)
      : m_services(&services), m_runner(runner) {}
  // The link, the device and the texts of the window's root that a run reads.
  CommandRun::Services runServices() const;
  static QCoro::Task<void> runDialog(std::shared_ptr<DialogRun> dialog);
  static void endWithoutOutcome(const std::shared_ptr<DialogRun>& dialog, const QString& reason);
  void dialogClosedByItself(const std::shared_ptr<DialogRun>& dialog);
  void dialogGone(const std::shared_ptr<DialogRun>& dialog);
  void closeOpenDialog(bool reportStop);

  const AppServices* m_services;
  CommandExecutionController& m_runner;
  bool m_isShowing = false;
  std::shared_ptr<DialogRun> m_dialog;
};

// A dialog run of the debug console's custom commands: an empty list reports true at once and shows nothing;
// otherwise the commands run in the progress dialog (none of them counts as a background query).
void showCommandProgressDialog(CommandProgressDialogManager& dialogs, QList<CommandItem> commands, QObject* context,
                               CommandProgressDialogManager::CompleteCallback onComplete, const QString& title);
