#pragma once
#include <QObject>
#include <QTimer>
#include <chrono>
#include <coroutine>

class QSocketNotifier;

// A single-shot timer that fires at a moment of the steady clock. The event loop's own timers wake up as much as a
// millisecond late (its waits are whole milliseconds); on Linux this one is a timerfd that the loop watches, which
// wakes it on time. Elsewhere, or when no timerfd can be made, a precise QTimer stands in.
class DeadlineTimer : public QObject {
  Q_OBJECT
 public:
  using Clock = std::chrono::steady_clock;

  explicit DeadlineTimer(QObject* parent = nullptr);
  ~DeadlineTimer() override;

  // Replaces a pending deadline; one already past fires from the event loop, never inside this call.
  void startAt(Clock::time_point deadline);
  void start(std::chrono::nanoseconds fromNow) { startAt(Clock::now() + fromNow); }
  void stop();
  bool isActive() const { return m_active; }

  // co_await Until{timer, deadline}: the coroutine goes on inside the timer's wake-up at the deadline (at once when
  // it has passed). The timer serves one such wait at a time.
  struct Until {
    DeadlineTimer& timer;
    Clock::time_point deadline;
    bool await_ready() const { return deadline <= Clock::now(); }
    void await_suspend(std::coroutine_handle<> waiter) {
      QObject::connect(
          &timer, &DeadlineTimer::timeout, &timer, [waiter] { waiter.resume(); }, Qt::SingleShotConnection);
      timer.startAt(deadline);
    }
    void await_resume() const {}
  };

 signals:
  void timeout();

 private:
  void fire();

  bool m_active = false;
  int m_fd = -1;
  QSocketNotifier* m_notifier = nullptr;
  QTimer m_fallback;
};
