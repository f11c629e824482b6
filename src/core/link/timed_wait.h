#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

// A wait that ends exactly once: at its deadline, or earlier by finish(). A coroutine awaits it with wait();
// the object belongs to that coroutine's frame, so whatever else goes away meanwhile (a port, a provider, the
// cycle that started it) the waiter is resumed once and only once.
class TimedWait : public QObject {
  Q_OBJECT
 public:
  // resultAtDeadline: what the wait yields when nothing finished it earlier.
  TimedWait(int deadlineMs, bool resultAtDeadline);

  void finish(bool result);
  bool isRunning() const { return !m_ended; }
  // Completes when the wait has ended, with its result.
  QCoro::Task<bool> wait();

 signals:
  void ended(bool result);

 private:
  QTimer m_deadline;
  bool m_ended = false;
  bool m_result = false;
};
