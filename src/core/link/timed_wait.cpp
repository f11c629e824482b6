/*
 * The deadline timer and early callers both end the wait through finish(), whose first call fixes
 * the result.
 */
#include "core/link/timed_wait.h"

#include <QCoro/QCoroSignal>

TimedWait::TimedWait(int deadlineMs, bool resultAtDeadline) {
  m_deadline.setSingleShot(true);
  m_deadline.setTimerType(Qt::PreciseTimer);
  connect(&m_deadline, &QTimer::timeout, this, [this, resultAtDeadline] { finish(resultAtDeadline); });
  m_deadline.start(deadlineMs);
}

void TimedWait::finish(bool result) {
  if (m_ended) return;
  m_ended = true;
  m_result = result;
  m_deadline.stop();
  emit ended(result);
}

QCoro::Task<bool> TimedWait::wait() {
  // Once ended, no further signal comes, so awaiting it then would never resume.
  if (!m_ended) co_await qCoro(this, &TimedWait::ended);
  co_return m_result;
}
