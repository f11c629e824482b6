#pragma once
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <coroutine>
#include <memory>

// `co_await nextSignal(sender, &Sender::signal)` resumes at the signal's next emission.
//
// QCoro's own signal awaiter listens through a queued connection, so each emission posts a call that still runs
// after the waiter has resumed on an earlier one: when a long-lived sender emits twice before the event loop turns,
// the second call reaches an awaiter that is gone. This one listens directly, stops listening at the first
// emission, and resumes its waiter from the event loop, once, and only while the waiter still waits.
// The sender must outlive the wait (a service, or the object whose coroutine waits).
template <typename Sender, typename Signal>
class SignalWait {
 public:
  SignalWait(const Sender* sender, Signal signal) : m_sender(sender), m_signal(signal) {}
  // Moved only before it is awaited (into the coroutine's frame); the listener exists from the suspension on.
  SignalWait(SignalWait&&) noexcept = default;
  SignalWait& operator=(SignalWait&&) = delete;
  ~SignalWait() {
    if (!m_state) return;
    m_state->waiting = false;
    QObject::disconnect(m_state->connection);
  }

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiter) {
    m_state = std::make_shared<State>();
    m_state->waiter = waiter;
    const std::weak_ptr<State> weak = m_state;
    m_state->connection = QObject::connect(
        m_sender, m_signal, QCoreApplication::instance(),
        [weak](auto&&...) {
          const std::shared_ptr<State> state = weak.lock();
          if (!state || state->fired) return;
          state->fired = true;
          QObject::disconnect(state->connection);
          QMetaObject::invokeMethod(
              QCoreApplication::instance(),
              [state] {
                if (state->waiting) state->waiter.resume();
              },
              Qt::QueuedConnection);
        },
        Qt::DirectConnection);
  }
  void await_resume() const noexcept {}

 private:
  struct State {
    std::coroutine_handle<> waiter;
    QMetaObject::Connection connection;
    bool fired = false;
    bool waiting = true;
  };
  const Sender* m_sender;
  Signal m_signal;
  std::shared_ptr<State> m_state;
};

template <typename Sender, typename Signal>
SignalWait<Sender, Signal> nextSignal(const Sender* sender, Signal signal) {
  return SignalWait<Sender, Signal>(sender, signal);
}
