/*
 * Gives the process one place where a command run is made, marked as executing and fed the link's
 * bytes. prepare() hands the run this object as its gate; enter() then stores the run and
 * registers the listener, and leave() undoes both. enter() replaces the stored run without asking,
 * so isBusy() has to be consulted first.
 */
#include "core/runner/command_execution_controller.h"

#include "core/link/communication_manager.h"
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

std::shared_ptr<CommandRun> CommandExecutionController::prepare(QList<CommandItem> items, CommandRun::Services services,
                                                                CompleteCallback onComplete, bool isBackgroundExecution,
                                                                CommandRunSettings settings) {
  if (const std::shared_ptr<CommandRun> before = m_latest.lock()) before->retire();
  services.gate = this;
  const std::shared_ptr<CommandRun> run =
      CommandRun::create(std::move(items), settings, services, isBackgroundExecution);
  run->setOnComplete(std::move(onComplete));
  // Held weakly: until enter() stores it, only its holders outside keep the run alive.
  m_latest = run;
  return run;
}

void CommandExecutionController::handleReceivedData(const QByteArray& bytes) {
  // Held for the call: the chunk may end the run, which then leaves the runner.
  if (const std::shared_ptr<CommandRun> run = m_executing) run->handleReceivedData(bytes);
}

void CommandExecutionController::enter(const std::shared_ptr<CommandRun>& run) {
  // Stored before the listener is added, so a chunk delivered from then on finds its run.
  m_executing = run;
  if (CommunicationManager* link = run->communicationManager()) {
    link->addDataListener(DataCallback(this, &CommandExecutionController::handleReceivedData), kListenerLabel);
  }
}

void CommandExecutionController::leave(CommandRun* run) {
  // A run that is not the executing one changes nothing here, so its leaving cannot cut off the
  // run in progress.
  if (m_executing.get() != run) return;
  // Its own listener only, never another owner's under the same label.
  if (CommunicationManager* link = run->communicationManager())
    link->removeDataListener(DataCallback(this, &CommandExecutionController::handleReceivedData));
  // Comes last because it may drop the final reference to the run, which is still used above.
  m_executing.reset();
}
