#pragma once
#include <memory>

class CommandRun;

// What lets one command run go at a time: a run asks it at its start whether another is in progress, enters it
// for as long as it sends and leaves it when it ends or is retired. The runner (CommandExecutionController) is
// the one gate of the process; a run made without one never starts.
class RunGate {
 public:
  virtual ~RunGate() = default;
  virtual bool isBusy() const = 0;
  virtual void enter(const std::shared_ptr<CommandRun>& run) = 0;
  virtual void leave(CommandRun* run) = 0;
};
