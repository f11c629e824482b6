#pragma once
#include <QByteArray>
#include <QList>
#include <memory>

#include "core/runner/command_run.h"
#include "core/runner/run_gate.h"

// The one command runner of the process: it makes the runs (CommandRun), lets one go at a time (a run that starts
// while another is in progress is refused), and registers the link's data listener "CommandExecution" for the run
// in progress, to which it hands the received chunks. Whoever makes a run holds it and reads its items and
// replies from it, or from the CommandRunResult it awaited; the runner keeps no run for others to read.
class CommandExecutionController : public RunGate {
 public:
  using StateCallback = CommandRun::StateCallback;
  using CompleteCallback = CommandRun::CompleteCallback;

  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance();
  static void freeInstance();
  static CommandExecutionController& instance();

  // Makes a run with its own settings (the standard ones unless given), fixed from here on. The run made before it,
  // when it has not ended, is retired: a waiter of it wakes up and finds it stopped. co_await the run to run it.
  std::shared_ptr<CommandRun> prepare(QList<CommandItem> items, CommandRun::Services services,
                                      CompleteCallback onComplete, bool isBackgroundExecution = false,
                                      CommandRunSettings settings = CommandRunSettings::standard());

  // A run is in progress.
  bool isExecuting() const { return m_executing != nullptr; }
  // The run in progress; nullptr when none.
  const std::shared_ptr<CommandRun>& executingRun() const { return m_executing; }
  // The data listener "CommandExecution" on the device link: passes the chunk to the run in progress.
  void handleReceivedData(const QByteArray& bytes);

  bool isBusy() const override { return isExecuting(); }
  // The run in progress takes the runner and gets the link's data, until it ends or is retired.
  void enter(const std::shared_ptr<CommandRun>& run) override;
  void leave(CommandRun* run) override;
  std::shared_ptr<DeviceHabits> deviceHabits() override { return m_habits; }

 private:
  CommandExecutionController() = default;

  std::weak_ptr<CommandRun> m_latest;
  std::shared_ptr<CommandRun> m_executing;
  // What the runs learn of the device's replies, kept from one run to the next.
  std::shared_ptr<DeviceHabits> m_habits = std::make_shared<DeviceHabits>();
};
