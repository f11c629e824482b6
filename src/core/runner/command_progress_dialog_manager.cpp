#include "core/runner/command_progress_dialog_manager.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <algorithm>

#include "core/api/language_provider.h"
#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/core_ui.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/link/communication_manager.h"
#include "core/link/current_device_source.h"
#include "core/runner/command_execution_controller.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/runner/command_progress_presenter.h"
#include "core/runner/command_run.h"
#include "core/util/service_slot.h"

// One dialog and its run. The flow that starts the run reaches the dialog only through this (shared) and the
// state's QPointer, so the page, the dialog or the manager going first leaves it nothing freed to touch.
struct CommandProgressDialogManager::DialogRun {
  std::shared_ptr<CommandRun> run;
  QPointer<CommandProgressDialogState> state;
  QPointer<LanguageProvider> language;
  // The window's screen, which shows the closing toast.
  CoreUi* ui = nullptr;
  CompleteCallback onComplete;
  std::function<void(const CommandItem&)> onAccepted;
  // The rows already told to onAccepted.
  QSet<int> acceptedRows;
  // The runner has told onComplete how the run ended.
  bool outcomeReported = false;
  // Taken away or replaced by a newer dialog.
  bool closed = false;
};

namespace {
bool allSucceeded(const QList<CommandItem>& items) {
  return std::all_of(items.cbegin(), items.cend(),
                     [](const CommandItem& item) { return item.status == CommandStatus::success; });
}

bool isFinished(CommandStatus status) { return status != CommandStatus::pending && status != CommandStatus::running; }

// The dialog is on screen one turn of the event loop after it was opened.
QCoro::Task<void> nextFrame() {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(0);
  co_await timer;
}

ServiceSlot<CommandProgressDialogManager> g_commandProgressDialogManager("CommandProgressDialogManager");
}  // namespace

void CommandProgressDialogManager::initInstance(const AppServices& services) {
  g_commandProgressDialogManager.create(new CommandProgressDialogManager(services, *services.runner));
}

void CommandProgressDialogManager::freeInstance() { g_commandProgressDialogManager.free(); }

CommandProgressDialogManager& CommandProgressDialogManager::instance() { return g_commandProgressDialogManager.get(); }

CommandRun::Services CommandProgressDialogManager::runServices() const {
  CommandRun::Services services;
  services.ui = m_services->ui;
  if (AppRoot* root = m_services->root) {
    services.link = root->get<CommunicationManager>();
    services.device = root->get<CurrentDeviceSource>();
    services.language = root->get<LanguageProvider>();
  }
  return services;
}

QString CommandProgressDialogManager::completeText() const {
  return rootText(m_services->root, QStringLiteral("gui_complete"));
}

CommandProgressPresenter* CommandProgressDialogManager::presenter() const {
  CoreUi* ui = m_services->ui;
  return CoreUi::lookup(ui, &CoreUi::progressPresenter);
}

bool CommandProgressDialogManager::runInProgress() const {
  return m_runner.isExecuting() || (m_isShowing && m_dialog && !m_dialog->run->isFinished());
}

QCoro::Task<void> CommandProgressDialogManager::runsEnded() {
  // A run that ends may be followed at once by another (a dialog's after the background one it waited for).
  while (runInProgress()) {
    const std::shared_ptr<CommandRun> run = m_runner.isExecuting() ? m_runner.executingRun() : m_dialog->run;
    co_await *run;
  }
}

CommandProgressDialogState* CommandProgressDialogManager::dialogState() const {
  return m_dialog ? m_dialog->state.data() : nullptr;
}

std::shared_ptr<CommandRun> CommandProgressDialogManager::dialogRun() const {
  return m_dialog ? m_dialog->run : nullptr;
}

std::shared_ptr<CommandRun> CommandProgressDialogManager::show(const QList<CommandItem>& commands, QObject* context,
                                                               CompleteCallback onComplete, const QString& title,
                                                               ShowOptions options) {
  if (m_isShowing) closeOpenDialog(false);
  auto dialog = std::make_shared<DialogRun>();
  dialog->onComplete = std::move(onComplete);
  dialog->onAccepted = std::move(options.onAccepted);
  const CommandRun::Services services = runServices();
  dialog->language = services.language;
  dialog->ui = services.ui;

  if (m_runner.isExecuting()) {
    // A background run owns the runner until it ends: this run never starts rather than cut it off.
    diag(QStringLiteral("Command run not prepared: another command run is in progress"));
    dialog->run = CommandRun::create(commands, options.settings, services);
    dialog->run->retire();
  } else {
    const std::weak_ptr<DialogRun> weak = dialog;
    dialog->run = m_runner.prepare(
        commands, services,
        [weak](bool succeeded) {
          const std::shared_ptr<DialogRun> d = weak.lock();
          if (!d) return;
          d->outcomeReported = true;
          if (d->onComplete) d->onComplete(succeeded);
        },
        false, options.settings);
    dialog->run->continueConversation(std::move(options.conversation));
    dialog->run->holdStart();
    dialog->run->setOnStateChanged([weak](const QList<CommandItem>& items, int completed, int total, bool isCompleted) {
      const std::shared_ptr<DialogRun> d = weak.lock();
      if (!d) return;
      // Recorded before the dialog shows it: whatever the technician does on seeing it finds it recorded.
      for (int row = 0; d->onAccepted && row < items.size(); ++row) {
        if (items[row].status != CommandStatus::success || d->acceptedRows.contains(row)) continue;
        d->acceptedRows.insert(row);
        d->onAccepted(items[row]);
      }
      if (d->state) d->state->update(items, completed, isCompleted, total);
    });
  }
  const CommandRun& run = *dialog->run;
  CommandProgressDialogState::Data data;
  data.titlePrefix = title;
  data.enableAutoClose = options.enableAutoClose;
  data.totalCommands = run.totalCommands();
  data.completedCommands = run.currentIndex();
  data.commands = run.items();
  data.isCompleted = data.completedCommands == data.totalCommands;
  data.completeText = completeText();

  m_isShowing = true;
  m_dialog = dialog;
  auto* state = new CommandProgressDialogState(std::move(data), [this, dialog] { dialogClosedByItself(dialog); });
  dialog->state = state;
  QObject::connect(state, &QObject::destroyed, [this, dialog] { dialogGone(dialog); });
  // The run belongs to the device panel: when the lost link takes the technician away from it, the run ends and
  // its dialog does not stay over the page that follows.
  if (services.link) {
    QObject::connect(services.link, &CommunicationManager::devicePanelLeft, state, [this, dialog] {
      if (m_dialog != dialog) return;
      diag(QStringLiteral("Device panel left: the command run's dialog closes"));
      closeOpenDialog(true);
    });
  }
  CommandProgressPresenter* dialogs = presenter();
  if (!dialogs || !dialogs->open(context, state)) {
    diag(QStringLiteral("Progress dialog cannot be shown: there is no window for it"));
    m_isShowing = false;
    m_dialog.reset();
    dialog->closed = true;
    dialog->run->retire();
    delete state;
    if (dialog->onComplete) dialog->onComplete(false);
    return dialog->run;
  }
  detachTask(state, "CommandProgressDialogManager::runDialog", runDialog(dialog));
  return dialog->run;
}

QCoro::Task<void> CommandProgressDialogManager::runDialog(std::shared_ptr<DialogRun> dialog) {
  co_await nextFrame();
  // Taken away or replaced before it was on screen: its run never starts.
  if (dialog->closed || !dialog->state) {
    dialog->run->retire();
    co_return;
  }
  dialog->run->start();
  const CommandRunResult result = co_await *dialog->run;
  CommandProgressDialogState* state = dialog->state;
  if (!state || !state->isMounted()) co_return;
  if (!dialog->outcomeReported && !state->commands().isEmpty()) {
    const QString error = result.error.isEmpty() ? QStringLiteral("Execution stopped") : result.error;
    endWithoutOutcome(dialog, result.started
                                  ? QStringLiteral("Response error: ") + error
                                  : translateOrKey(dialog->language, QStringLiteral("gui_commandRunNotStarted")));
  } else if (!state->isCompleted()) {
    // Stopped from elsewhere: the rows keep what they reached, and the dialog can be closed.
    state->update(state->commands(), state->completedCommands(), true, state->totalCommands());
  }
}

// The run was refused (the runner busy or without a device link) or an error cut it short: the rows that
// did not finish fail with the reason, the dialog turns closable, and the caller hears false.
void CommandProgressDialogManager::endWithoutOutcome(const std::shared_ptr<DialogRun>& dialog, const QString& reason) {
  diag(QStringLiteral("Command run ended without an outcome: ") + reason);
  CommandProgressDialogState* state = dialog->state;
  QList<CommandItem> rows = state->commands();
  for (CommandItem& row : rows) {
    if (!isFinished(row.status)) row = row.withStatus(CommandStatus::failed, reason);
  }
  state->update(rows, state->completedCommands(), true, state->totalCommands());
  dialog->outcomeReported = true;
  if (dialog->onComplete) dialog->onComplete(false);
  ToastService::showError(dialog->ui,
                          translateOrKey(dialog->language, QStringLiteral("gui_someCommandsFailedPleaseRetry")));
}

void CommandProgressDialogManager::dismiss() { closeOpenDialog(true); }

// A dismissed run reports its failure; one replaced by a newer show just ends, so nothing of it reaches the
// caller or the screen after the newer run has started.
void CommandProgressDialogManager::closeOpenDialog(bool reportStop) {
  if (!m_isShowing) return;
  const std::shared_ptr<DialogRun> dialog = m_dialog;
  dialog->closed = true;
  // Nobody is told of a replaced run any more: the dialog that owned it has gone.
  if (!reportStop) dialog->run->setOnComplete(nullptr);
  dialog->run->stop();
  dialog->run->retire();
  m_isShowing = false;
  m_dialog.reset();
  if (dialog->state) dialog->state->closeRoute();
}

void CommandProgressDialogManager::dialogClosedByItself(const std::shared_ptr<DialogRun>& dialog) {
  if (m_dialog == dialog) {
    m_isShowing = false;
    m_dialog.reset();
  }
  dialog->closed = true;
  if (dialog->onComplete) dialog->onComplete(allSucceeded(dialog->state->commands()));
}

void CommandProgressDialogManager::dialogGone(const std::shared_ptr<DialogRun>& dialog) {
  if (m_dialog == dialog) {
    m_isShowing = false;
    m_dialog.reset();
  }
  dialog->closed = true;
  // A run still going stops without a report: the dialog that would show it has gone with its window.
  dialog->run->setOnComplete(nullptr);
  dialog->run->stop();
  dialog->run->retire();
}

QCoro::Task<BackgroundRunResult> CommandProgressDialogManager::executeCommandsInBackground(
    QList<CommandItem> commands, CommandRunSettings settings, LinkLease::HoldPtr conversation) {
  QList<CommandItem> queries;
  for (const CommandItem& item : commands) {
    if (item.showQueryCmd) queries << item;
  }
  if (queries.isEmpty()) co_return BackgroundRunResult{};
  if (runInProgress()) {
    diag(QStringLiteral("Background command run refused: another command run is in progress"));
    co_return BackgroundRunResult{false, {}, true};
  }
  diag(QStringLiteral("Executing %1 commands in background").arg(queries.size()));
  const std::shared_ptr<CommandRun> run = m_runner.prepare(
      queries, runServices(),
      [](bool succeeded) {
        const QString result = succeeded ? QStringLiteral("成功") : QStringLiteral("失败");
        diag(QStringLiteral("后台命令执行完成，结果: ") + result);
      },
      true, settings);
  run->continueConversation(std::move(conversation));
  const CommandRunResult result = co_await *run;
  if (!result.started) {
    diag(QStringLiteral("Error executing command in background: the command runner refused the run"));
  } else if (!result.error.isEmpty()) {
    diag(QStringLiteral("Error executing command in background: ") + result.error);
  }
  // Not one command written (refused by the runner, the link never taken, retired before it began): nothing read.
  const bool refused = std::all_of(result.items.cbegin(), result.items.cend(),
                                   [](const CommandItem& item) { return item.status == CommandStatus::pending; });
  co_return BackgroundRunResult{result.succeeded(), result, refused};
}

void showCommandProgressDialog(CommandProgressDialogManager& dialogs, QList<CommandItem> commands, QObject* context,
                               CommandProgressDialogManager::CompleteCallback onComplete, const QString& title) {
  if (commands.isEmpty()) {
    if (onComplete) onComplete(true);
    return;
  }
  for (CommandItem& item : commands) item.showQueryCmd = false;
  dialogs.show(commands, context, std::move(onComplete), title);
}
