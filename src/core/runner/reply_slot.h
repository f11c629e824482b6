#pragma once
#include <qcoro/qcorotask.h>
#include <QString>
#include <coroutine>
#include <memory>

// The one-shot slot in which the reply of the command in flight arrives: completed with the accepted reply,
// failed by a stop, or timed out by its waiter. The waiter is resumed from the event loop, never from inside
// the call that settles the slot (that call is the device link's data fan-out).
class ReplySlot {
 public:
  enum class State { open, replied, failed, timedOut };

  State state() const { return m_state; }
  bool isCompleted() const { return m_state != State::open; }
  // The reply, or the error text of a failed slot.
  QString text() const { return m_text; }

  void complete(const QString& reply) { settle(State::replied, reply); }
  void fail(const QString& error) { settle(State::failed, error); }

  // Waits until the slot is settled, at most timeoutMs (exact, not scaled); then it is timed out.
  static QCoro::Task<void> wait(std::shared_ptr<ReplySlot> slot, int timeoutMs);

 private:
  struct Awaiter {
    ReplySlot* slot;
    bool await_ready() const noexcept { return slot->isCompleted(); }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { slot->m_waiter = waiter; }
    void await_resume() const noexcept {}
  };
  void settle(State state, const QString& text);

  State m_state = State::open;
  QString m_text;
  std::coroutine_handle<> m_waiter;
};
