#pragma once
#include <QtGlobal>
#include <memory>
#include <optional>

class CommandRun;

// What the runs have learnt of the device since the link's stream of it began (a port opened, lost or set up again):
// whether it follows an answer line with a closing line (OK, ERROR, FAIL).
struct DeviceHabits {
  quint64 stream = 0;
  std::optional<bool> closesAnswers;
};

// What lets one command run go at a time: a run asks it at its start whether another is in progress, enters it
// for as long as it sends and leaves it when it ends or is retired. The runner (CommandExecutionController) is
// the one gate of the process; a run made without one never starts.
class RunGate {
 public:
  virtual ~RunGate() = default;
  virtual bool isBusy() const = 0;
  virtual void enter(const std::shared_ptr<CommandRun>& run) = 0;
  virtual void leave(CommandRun* run) = 0;
  // Kept from one run to the next, so a device's habit is learnt once.
  virtual std::shared_ptr<DeviceHabits> deviceHabits() = 0;
};
