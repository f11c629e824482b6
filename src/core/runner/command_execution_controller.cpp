#include "core/runner/command_execution_controller.h"

#include "core/app/diagnostics.h"
#include "core/link/communication_manager.h"
#include "core/runner/reply_map.h"
#include "core/util/service_slot.h"

namespace {
const QString kListenerLabel = QStringLiteral("CommandExecution");

ServiceSlot<CommandExecutionController> g_commandExecutionController("CommandExecutionController");
}  // namespace

void CommandExecutionController::initInstance() {
  g_commandExecutionController.create(new CommandExecutionController());
}

void CommandExecutionController::freeInstance() { g_commandExecutionController.free(); }

CommandExecutionController& CommandExecutionController::instance() { return g_commandExecutionController.get(); }

std::shared_ptr<CommandRun> CommandExecutionController::emptyRun() {
  return CommandRun::create({}, CommandRunSettings::standard(), {});
}

std::shared_ptr<CommandRun> CommandExecutionController::init(QList<CommandItem> items,
                                                             CommunicationManager* communicationManager,
                                                             CurrentDeviceSource* currentDeviceProvider,
                                                             LanguageProvider* languageProvider,
                                                             CompleteCallback onComplete, bool isBackgroundExecution,
                                                             CommandRunSettings settings) {
  // The run before this point no longer owns anything; a waiter of it wakes up and finds it stopped.
  m_run->retire();
  m_run = CommandRun::create(std::move(items), settings,
                             {communicationManager, currentDeviceProvider, languageProvider}, isBackgroundExecution);
  m_run->setOnComplete(std::move(onComplete));
  ReplyMap::instance().clear();
  return m_run;
}

void CommandExecutionController::configureExecution(std::optional<int> commandSendInterval,
                                                    std::optional<int> responseMatchingStrictness,
                                                    std::optional<int> responseTimeWindow) {
  if (m_run->settings().configure(commandSendInterval, responseMatchingStrictness, responseTimeWindow)) {
    diag(QStringLiteral("🔧 Execution configuration updated: ") + json::dump(getCurrentConfig()));
  }
}

void CommandExecutionController::setCommandSendInterval(int milliseconds) {
  m_run->settings().setCommandSendInterval(milliseconds);
}

void CommandExecutionController::setResponseTimeWindow(int seconds) {
  m_run->settings().setResponseTimeWindow(seconds);
}

void CommandExecutionController::setResponseMatchingStrictness(int level) {
  m_run->settings().setResponseMatchingStrictness(level);
}

Json CommandExecutionController::getCurrentConfig() const {
  Json config = m_run->settings().toJson();
  config["recentResponsesCount"] = m_run->recentResponses().size();
  return config;
}

void CommandExecutionController::applyStandardConfig() {
  const CommandRunSettings standard = CommandRunSettings::standard();
  configureExecution(standard.commandSendInterval, standard.responseMatchingStrictness, standard.responseTimeWindow);
  diag(QStringLiteral("✅ Standard configuration scheme applied"));
}

void CommandExecutionController::applyStrictConfig() {
  const CommandRunSettings strict = CommandRunSettings::strict();
  configureExecution(strict.commandSendInterval, strict.responseMatchingStrictness, strict.responseTimeWindow);
  diag(QStringLiteral("✅ Strict configuration scheme applied"));
}

// A refused start leaves the current run as it is; the run itself refuses to start without commands or a link.
QCoro::Task<CommandExecutionController::ExecutionResult> CommandExecutionController::startExecution() {
  const std::shared_ptr<CommandRun> run = m_run;
  if (isExecuting() || run->hasStarted() || run->isFinished()) {
    diag(QStringLiteral("Command execution refused: run in progress=%1, current run already started=%2")
             .arg(isExecuting() ? QStringLiteral("true") : QStringLiteral("false"),
                  run->hasStarted() || run->isFinished() ? QStringLiteral("true") : QStringLiteral("false")));
    co_return ExecutionResult{};
  }
  co_return co_await *run;
}

void CommandExecutionController::stopExecution() { m_run->stop(); }

void CommandExecutionController::dialogClosed() {
  // Nobody is told any more: the dialog that owned the run has gone.
  const std::shared_ptr<CommandRun> run = m_run;
  run->setOnComplete(nullptr);
  run->stop();
  run->retire();
  m_run = emptyRun();
}

void CommandExecutionController::handleReceivedData(const QByteArray& bytes) { m_run->handleReceivedData(bytes); }

void CommandExecutionController::enter(const std::shared_ptr<CommandRun>& run) {
  m_executing = run;
  m_run = run;
  if (CommunicationManager* link = run->communicationManager()) {
    link->addDataListener(DataCallback(this, &CommandExecutionController::handleReceivedData), kListenerLabel);
  }
}

void CommandExecutionController::leave(CommandRun* run) {
  if (m_executing.get() != run) return;
  if (CommunicationManager* link = run->communicationManager()) link->removeDataListenerForLable();
  m_executing.reset();
}
