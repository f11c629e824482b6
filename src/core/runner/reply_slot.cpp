/*
 * Settles the slot once and wakes its waiter through the event loop; whichever of reply, failure
 * and timeout comes first stands.
 */
#include "core/runner/reply_slot.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

void ReplySlot::settle(State state, const QString& text) {
  if (isCompleted()) return;
  m_state = state;
  m_text = text;
  if (const std::coroutine_handle<> waiter = std::exchange(m_waiter, {})) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
  }
}

QCoro::Task<void> ReplySlot::wait(std::shared_ptr<ReplySlot> slot, int timeoutMs) {
  if (slot->isCompleted()) co_return;
  // Lives in the coroutine's frame beside the shared slot and is destroyed before it, so the raw
  // pointer in its handler stays valid.
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, [raw = slot.get()] { raw->settle(State::timedOut, QString()); });
  timer.start(timeoutMs);
  co_await Awaiter{slot.get()};
}
