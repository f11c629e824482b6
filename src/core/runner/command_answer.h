#pragma once
#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/link/link_callback.h"

class CommunicationManager;

// What a device answers one command written outside a command run (a wake-up, a status poll's command), so that the
// writer can wait for it before the link goes on to the next command or the next conversation. Only what came after
// the write counts, the command's own echo left out. The answer is over at a whole line that ends in "OK" or is a
// refusal ("ERROR", "FAIL"), or once the device has gone quiet for kQuietMs after saying something (a whole line, or
// text that a device without line ends never ends); a device that says nothing within the window has not answered.
// The quiet is the device's time, never scaled; the window is as the writer gives it.
class CommandAnswer {
 public:
  // As long as a command run's reply window: a device late by up to that is still heard.
  static constexpr int kWindowMs = 5000;
  // Longer than the gaps between the pieces of one reply.
  static constexpr int kQuietMs = 500;

  // Listens from now on, under label; sentForms: the command as named and as it goes out (its echo is no answer).
  CommandAnswer(CommunicationManager& link, QStringList sentForms, const QString& label);
  ~CommandAnswer();
  CommandAnswer(const CommandAnswer&) = delete;
  CommandAnswer& operator=(const CommandAnswer&) = delete;

  // The command is about to be written: from here on what comes counts, for windowMs.
  void written(int windowMs = kWindowMs);
  // Completes once the answer is over or its window has passed: true when the device answered.
  QCoro::Task<bool> wait();
  // The answer is over (or its window has passed): nothing more of it is due.
  bool isOver() const;
  // The whole lines of the answer so far.
  QStringList lines() const;

 private:
  struct Heard;
  QPointer<CommunicationManager> m_link;
  std::shared_ptr<Heard> m_heard;
  DataCallback m_listener;
};
