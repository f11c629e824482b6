#include "core/runner/command_progress_dialog_manager.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/core_ui.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/link/communication_manager.h"
#include "core/link/current_device_provider.h"
#include "core/runner/command_execution_controller.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/runner/command_progress_presenter.h"
#include "core/runner/reply_map.h"
#include "core/util/service_slot.h"

struct CommandProgressDialogManager::DialogRun {
  quint64 id = 0;
  QPointer<CommandProgressDialogState> state;
  QPointer<LanguageProvider> language;
  CompleteCallback onComplete;
  // The runner has told onComplete how the run ended.
  bool outcomeReported = false;
};

namespace {
struct Services {
  CommunicationManager* link = nullptr;
  CurrentDeviceProvider* device = nullptr;
  LanguageProvider* language = nullptr;
};

Services lookUpServices() {
  AppRoot* root = AppRoot::current();
  if (!root) return {};
  return {root->get<CommunicationManager>(), root->get<CurrentDeviceProvider>(), root->get<LanguageProvider>()};
}

void putText(Json& map, const char* key, const std::optional<QString>& value) {
  if (value) map[key] = value->toStdString();
}

Json toCommandMap(const CommandItem& item) {
  Json map = Json::object();
  map["name"] = item.name.toStdString();
  putText(map, "commandContent", item.commandContent);
  if (item.executeFlags) {
    Json flags = Json::array();
    for (const QString& flag : *item.executeFlags) flags.push_back(flag.toStdString());
    map["executeFlags"] = flags;
  }
  map["isNeedResponse"] = item.isNeedResponse;
  putText(map, "responseFormat", item.responseFormat);
  putText(map, "responseSplitter", item.responseSplitter);
  map["isQueryCommand"] = item.isQueryCommand;
  map["showQueryCmd"] = item.showQueryCmd;
  putText(map, "key", item.key);
  return map;
}

// The entry when it is a text.
std::optional<QString> textEntry(const Json& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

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

ServiceSlot<CommandProgressDialogManager> g_instance("CommandProgressDialogManager");
}  // namespace

void CommandProgressDialogManager::initInstance() { g_instance.create(new CommandProgressDialogManager()); }

void CommandProgressDialogManager::freeInstance() { g_instance.free(); }

CommandProgressDialogManager& CommandProgressDialogManager::instance() { return g_instance.get(); }

CommandProgressPresenter* CommandProgressDialogManager::presenter() const {
  CoreUi* ui = CoreUi::current();
  return ui ? ui->progressPresenter() : nullptr;
}

bool CommandProgressDialogManager::runInProgress() const {
  return m_isShowing || CommandExecutionController::instance().isExecuting();
}

CommandProgressDialogState* CommandProgressDialogManager::dialogState() const {
  return m_dialog ? m_dialog->state.data() : nullptr;
}

void CommandProgressDialogManager::addResponseData(const QString& key, const QString& value) {
  ReplyMap::instance().addResponseData(key, value);
}

QMap<QString, QString> CommandProgressDialogManager::getResponseMap() const {
  return ReplyMap::instance().getResponseMap();
}

void CommandProgressDialogManager::show(const QList<CommandItem>& commands, QObject* context,
                                        CompleteCallback onComplete, const QString& title, ShowOptions options) {
  if (m_isShowing) closeOpenDialog(false);
  auto run = std::make_shared<DialogRun>();
  run->id = ++m_lastRunId;
  run->onComplete = std::move(onComplete);
  const Services services = lookUpServices();
  run->language = services.language;

  QList<Json> maps;
  maps.reserve(commands.size());
  for (const CommandItem& item : commands) maps << toCommandMap(item);

  CommandExecutionController& runner = CommandExecutionController::instance();
  CommandProgressDialogState::Data data;
  data.titlePrefix = title;
  data.enableAutoClose = options.enableAutoClose;
  // A background run owns the runner until it ends: preparing this run now would cut it off.
  QString error = runner.isExecuting() ? QStringLiteral("another command run is in progress") : QString();
  if (error.isEmpty()) {
    const std::weak_ptr<DialogRun> weak = run;
    error = runner.init(maps, services.link, services.device, services.language, [weak](bool succeeded) {
      const std::shared_ptr<DialogRun> r = weak.lock();
      if (!r) return;
      r->outcomeReported = true;
      if (r->onComplete) r->onComplete(succeeded);
    });
  }
  if (error.isEmpty()) {
    m_runOwner = run->id;
    if (options.commandSendInterval || options.responseTimeWindow) {
      runner.configureExecution(options.commandSendInterval, std::nullopt, options.responseTimeWindow);
    }
    data.totalCommands = runner.totalCommands();
    data.completedCommands = runner.currentIndex();
    data.commands = runner.items();
  } else {
    diag(QStringLiteral("Command run not prepared: ") + error);
    data.totalCommands = static_cast<int>(maps.size());
    for (int i = 0; i < maps.size(); ++i) {
      QString ignored;
      data.commands << CommandItem::fromCommandMap(maps[i], &ignored).value_or(commands[i]);
    }
  }
  data.isCompleted = data.completedCommands == data.totalCommands;

  m_isShowing = true;
  m_dialog = run;
  auto* state = new CommandProgressDialogState(std::move(data), [this, run] { dialogClosedByItself(run); });
  run->state = state;
  QObject::connect(state, &QObject::destroyed, [this, run] { dialogGone(run); });
  // The run belongs to the device panel: when the lost link takes the technician away from it, the run ends and
  // its dialog does not stay over the page that follows.
  if (services.link) {
    QObject::connect(services.link, &CommunicationManager::devicePanelLeft, state, [this, run] {
      if (m_dialog != run) return;
      diag(QStringLiteral("Device panel left: the command run's dialog closes"));
      closeOpenDialog(true);
    });
  }
  CommandProgressPresenter* dialogs = presenter();
  if (!dialogs || !dialogs->open(context, state)) {
    diag(QStringLiteral("Progress dialog cannot be shown: there is no window for it"));
    m_isShowing = false;
    m_dialog.reset();
    delete state;
    if (run->onComplete) run->onComplete(false);
    return;
  }
  runDialog(run);
}

QCoro::Task<void> CommandProgressDialogManager::runDialog(std::shared_ptr<DialogRun> run) {
  co_await nextFrame();
  // Taken away or replaced before it was on screen: its run never starts.
  if (m_dialog != run || !run->state) co_return;
  CommandExecutionController& runner = CommandExecutionController::instance();
  CommandExecutionController::ExecutionResult result;
  if (m_runOwner == run->id) {
    const std::weak_ptr<DialogRun> weak = run;
    runner.setOnStateChanged([weak](const QList<CommandItem>& items, int completed, int total, bool isCompleted) {
      const std::shared_ptr<DialogRun> r = weak.lock();
      if (r && r->state) r->state->update(items, completed, isCompleted, total);
    });
    result = co_await runner.startExecution();
  }
  if (!run->state || !run->state->isMounted()) co_return;
  if (!run->outcomeReported && !run->state->commands().isEmpty()) {
    const QString error = result.error.isEmpty() ? QStringLiteral("Execution stopped") : result.error;
    endWithoutOutcome(run, result.started ? QStringLiteral("Response error: ") + error
                                          : translateOrKey(run->language, QStringLiteral("gui_commandRunNotStarted")));
  } else if (!run->state->isCompleted()) {
    // Stopped from elsewhere: the rows keep what they reached, and the dialog can be closed.
    CommandProgressDialogState* state = run->state;
    state->update(state->commands(), state->completedCommands(), true, state->totalCommands());
  }
}

// The run was refused (the runner busy or without a device link) or an error cut it short: the rows that
// did not finish fail with the reason, the dialog turns closable, and the caller hears false.
void CommandProgressDialogManager::endWithoutOutcome(const std::shared_ptr<DialogRun>& run, const QString& reason) {
  diag(QStringLiteral("Command run ended without an outcome: ") + reason);
  CommandProgressDialogState* state = run->state;
  QList<CommandItem> rows = state->commands();
  for (CommandItem& row : rows) {
    if (!isFinished(row.status)) row = row.withStatus(CommandStatus::failed, reason);
  }
  state->update(rows, state->completedCommands(), true, state->totalCommands());
  run->outcomeReported = true;
  if (run->onComplete) run->onComplete(false);
  ToastService::showError(translateOrKey(run->language, QStringLiteral("gui_someCommandsFailedPleaseRetry")));
}

void CommandProgressDialogManager::dismiss() { closeOpenDialog(true); }

// A dismissed run reports its failure; one replaced by a newer show just ends, so nothing of it reaches the
// caller or the screen after the newer run has started.
void CommandProgressDialogManager::closeOpenDialog(bool reportStop) {
  if (!m_isShowing) return;
  const std::shared_ptr<DialogRun> run = m_dialog;
  if (m_runOwner == run->id) {
    CommandExecutionController& runner = CommandExecutionController::instance();
    if (reportStop) {
      runner.stopExecution();
    } else {
      runner.dialogClosed();
    }
  }
  m_isShowing = false;
  m_dialog.reset();
  if (run->state) run->state->closeRoute();
}

void CommandProgressDialogManager::dialogClosedByItself(const std::shared_ptr<DialogRun>& run) {
  if (m_dialog == run) {
    m_isShowing = false;
    m_dialog.reset();
  }
  if (run->onComplete) run->onComplete(allSucceeded(run->state->commands()));
}

void CommandProgressDialogManager::dialogGone(const std::shared_ptr<DialogRun>& run) {
  CommandExecutionController& runner = CommandExecutionController::instance();
  if (m_dialog == run) {
    m_isShowing = false;
    m_dialog.reset();
  }
  // A newer run keeps the runner and the replies. Otherwise a run still going stops without a report: the
  // dialog that would show it has gone with its window.
  if (m_runOwner != run->id) return;
  runner.dialogClosed();
  ReplyMap::instance().clear();
  m_runOwner = 0;
}

QCoro::Task<bool> CommandProgressDialogManager::executeCommandsInBackground(QList<Json> commandMaps,
                                                                           std::optional<int> commandSendInterval,
                                                                           std::optional<int> responseTimeWindow) {
  QList<Json> queries;
  for (const Json& map : commandMaps) {
    if (!map.is_object()) continue;
    const auto flag = map.find("showQueryCmd");
    if (flag != map.end() && flag->is_boolean() && flag->get<bool>()) queries << map;
  }
  if (queries.isEmpty()) co_return true;
  if (runInProgress()) {
    diag(QStringLiteral("Background command run refused: another command run is in progress"));
    co_return false;
  }
  diag(QStringLiteral("Executing %1 commands in background").arg(queries.size()));
  const Services services = lookUpServices();
  ReplyMap::instance().clear();
  auto outcome = std::make_shared<std::optional<bool>>();
  CommandExecutionController& runner = CommandExecutionController::instance();
  const QString error = runner.init(
      queries, services.link, services.device, services.language,
      [outcome](bool succeeded) {
        *outcome = succeeded;
        const QString result = succeeded ? QStringLiteral("成功") : QStringLiteral("失败");
        diag(QStringLiteral("后台命令执行完成，结果: ") + result);
      },
      true);
  if (!error.isEmpty()) {
    diag(QStringLiteral("Error executing command in background: ") + error);
    co_return false;
  }
  m_runOwner = ++m_lastRunId;
  if (commandSendInterval || responseTimeWindow) {
    runner.configureExecution(commandSendInterval, std::nullopt, responseTimeWindow);
  }
  const CommandExecutionController::ExecutionResult result = co_await runner.startExecution();
  if (!result.started) {
    diag(QStringLiteral("Error executing command in background: the command runner refused the run"));
    co_return false;
  }
  if (!result.error.isEmpty()) {
    diag(QStringLiteral("Error executing command in background: ") + result.error);
    co_return false;
  }
  co_return outcome->value_or(false);
}

void showCommandProgressDialog(const QList<Json>& commandMaps, QObject* context,
                               CommandProgressDialogManager::CompleteCallback onComplete, const QString& title) {
  if (commandMaps.isEmpty()) {
    if (onComplete) onComplete(true);
    return;
  }
  QList<CommandItem> items;
  items.reserve(commandMaps.size());
  for (const Json& map : commandMaps) {
    QString error;
    std::optional<CommandItem> item = CommandItem::fromCommandMap(map, &error);
    if (!item) {
      diag(QStringLiteral("Commands not shown: ") + error);
      if (onComplete) onComplete(false);
      return;
    }
    const std::optional<QString> resultContent = textEntry(map, "resultContent");
    if (resultContent && !resultContent->isEmpty()) item->responseFormat = resultContent;
    if (const std::optional<QString> name = textEntry(map, "name")) item->name = *name;
    item->showQueryCmd = false;
    items << *item;
  }
  CommandProgressDialogManager::instance().show(items, context, std::move(onComplete), title);
}
