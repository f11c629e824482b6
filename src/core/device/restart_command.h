#pragma once
#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>

#include "core/link/device_item.h"

class CommunicationManager;

// A restart or factory-reset command and the device's answer to it. The command goes with the device's prefix and
// suffix whatever the model's prefix setting says; its reply is then awaited for a command run's reply window and
// judged by the run's rules (ReplyMatcher, ReplyJudge), so "ERROR" refuses a restart as it fails any command. A
// device that restarts at once drops its port without a word: silence lets the restart go on, as a success does.
class RestartCommand {
 public:
  struct Outcome {
    bool sent = false;
    // The device's reply when the rules judge it a failure.
    std::optional<QString> refusal;
    bool goesOn() const { return sent && !refusal; }
  };

  // device: the current device (its prefix and suffix); nullptr sends the bare command.
  static QCoro::Task<Outcome> send(CommunicationManager& link, QString command, DeviceItemPtr device);
};
