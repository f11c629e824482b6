#pragma once
#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "core/link/link_callback.h"
#include "core/link/link_lease.h"

class CommunicationManager;

// What a device answers one command written outside a command run (a wake-up, a status poll's command, a console
// send), so that the writer keeps the link until nothing of that answer is still due. Only what came after the
// write counts, and of that only the lines that answer this command: its echo, a line keyed by its name ("GPSON
// OK", "LOG:1") or by one of the keys its answer is known by (a status value's "IMEI:"), and a closing "OK",
// "ERROR" or "FAIL". Whatever else the device says meanwhile (its log after "LOG,1", position reports, another
// command's late answer) is its own talk: it neither ends the wait nor counts as the answer.
// The answer is over at a closing line; or kQuietMs after its last keyed line when no closing line follows (text
// still on its way counts as the answer's, and so do bytes the link still holds when the quiet is reached: it is
// judged again once they are in, bounded as QuietEnd says); or at the end of its window. An echo alone ends nothing:
// the verdict may still come after it. A device without line ends is read once it has gone quiet: its unfinished text
// is then judged as a line. The quiet is the device's time, never scaled; the window is as the writer gives it.
class CommandAnswer {
 public:
  // As long as a command run's reply window: a device late by up to that is still heard.
  static constexpr int kWindowMs = 5000;
  // Longer than the gaps between the pieces of one reply.
  static constexpr int kQuietMs = 500;

  // Listens from now on, under label. sentForms: the command as named first, then as it goes out (its echoes);
  // answerKeys: what else the answer's lines begin with ("IMEI:", "Battery:"), beside the command's own name.
  CommandAnswer(CommunicationManager& link, QStringList sentForms, const QString& label,
                const QStringList& answerKeys = {});
  ~CommandAnswer();
  CommandAnswer(const CommandAnswer&) = delete;
  CommandAnswer& operator=(const CommandAnswer&) = delete;

  // The command is about to be written: from here on what comes counts, for windowMs.
  void written(int windowMs = kWindowMs);
  // Completes once the answer is over or its window has passed: true when the device answered (more than its echo).
  QCoro::Task<bool> wait();
  // The answer is over (or its window has passed): nothing more of it is due.
  bool isOver() const;
  // The lines of the answer so far, its echo left out.
  QStringList lines() const;

  // A conversation whose owner goes (a page closed, a console left) while answers of it are still due: the hold is
  // released once each of them is over (or the link closed, or its stream started afresh), never before, so the next
  // conversation's command never takes one of them; at once when none is due. Released, not merely dropped: a copy
  // of the hold kept elsewhere keeps nothing.
  static void releaseWhenOver(std::vector<std::shared_ptr<CommandAnswer>> answers, LinkLease::HoldPtr hold);

 private:
  struct Heard;
  QPointer<CommunicationManager> m_link;
  std::shared_ptr<Heard> m_heard;
  DataCallback m_listener;
};
