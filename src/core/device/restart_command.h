#pragma once
#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/link/device_item.h"

class CommunicationManager;

// A restart or factory-reset command and the device's answer to it, one conversation on the link (LinkLease). The
// command goes with the device's prefix and suffix whatever the model's prefix setting says; its reply is then awaited
// for a command run's reply window and judged by the run's rules (ReplyMatcher, ReplyJudge), so "ERROR" refuses a
// restart as it fails any command. Only whole replies are judged, on every link: a device's answer may come in pieces.
// A device that restarts at once drops its port without a word: silence lets the restart go on, as a success does. Any
// other answer (one the rules neither accept nor refuse, or one still cut when the window closes) is not silence: the
// restart stops there.
class RestartCommand {
 public:
  struct Outcome {
    bool sent = false;
    // Nothing was written: another exchange held the link past the wait's bound.
    bool busy = false;
    // The device's reply when the rules judge it a failure.
    std::optional<QString> refusal;
    // What the device answered when that was neither a success nor a refusal.
    std::optional<QString> unconfirmed;
    bool goesOn() const { return sent && !refusal && !unconfirmed; }
  };

  // device: the current device (its prefix and suffix); nullptr sends the bare command.
  static QCoro::Task<Outcome> send(CommunicationManager& link, QString command, DeviceItemPtr device);

  // The replies that pending and bytes complete: each ends with "#" or a line feed (the line end kept with it);
  // what follows the last of them stays in pending, of which at most cap bytes are kept.
  static QList<QByteArray> wholeReplies(QByteArray& pending, const QByteArray& bytes, qsizetype cap);
};
