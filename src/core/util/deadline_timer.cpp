/*
 * Waits for a deadline on a timerfd watched by a socket notifier or, where that cannot be made or
 * armed, on a QTimer. Both paths end in fire(), which emits timeout() once for a start. The active
 * flag ties them together: startAt sets it, stop and fire clear it, and a wake-up that finds it
 * cleared is dropped.
 */
#include "core/util/deadline_timer.h"

#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#endif

DeadlineTimer::DeadlineTimer(QObject* parent) : QObject(parent) {
  m_fallback.setSingleShot(true);
  m_fallback.setTimerType(Qt::PreciseTimer);
  connect(&m_fallback, &QTimer::timeout, this, &DeadlineTimer::fire);
#ifdef Q_OS_LINUX
  // steady_clock is CLOCK_MONOTONIC on Linux.
  m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (m_fd >= 0) {
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
      std::uint64_t expirations = 0;
      // Reading takes the expiration count, so the descriptor stops being readable; as it is
      // non-blocking, the loop ends instead of waiting.
      while (::read(m_fd, &expirations, sizeof expirations) > 0) {
      }
      fire();
    });
  }
#endif
}

DeadlineTimer::~DeadlineTimer() {
#ifdef Q_OS_LINUX
  // Deleted by hand because the QObject parent would delete it only after this body, when the
  // descriptor is already closed.
  delete m_notifier;
  if (m_fd >= 0) ::close(m_fd);
#endif
}

void DeadlineTimer::startAt(Clock::time_point deadline) {
  stop();
  m_active = true;
#ifdef Q_OS_LINUX
  if (m_fd >= 0) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    itimerspec at{};
    at.it_value.tv_sec = static_cast<time_t>(since / 1000000000);
    at.it_value.tv_nsec = static_cast<long>(since % 1000000000);
    // A zero time would disarm the timer instead of firing it at once.
    if (at.it_value.tv_sec == 0 && at.it_value.tv_nsec == 0) at.it_value.tv_nsec = 1;
    if (::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &at, nullptr) == 0) {
      m_notifier->setEnabled(true);
      return;
    }
  }
#endif
  // Rounded up so the timer is not set short: 1.2 ms left becomes 2 ms, and a past deadline
  // becomes 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  m_fallback.start(std::max(left, std::chrono::milliseconds(0)));
}

void DeadlineTimer::stop() {
  if (!m_active) return;
  m_active = false;
  m_fallback.stop();
#ifdef Q_OS_LINUX
  if (m_fd >= 0) {
    const itimerspec disarm{};
    ::timerfd_settime(m_fd, 0, &disarm, nullptr);
    std::uint64_t expirations = 0;
    while (::read(m_fd, &expirations, sizeof expirations) > 0) {
    }
    m_notifier->setEnabled(false);
  }
#endif
}

void DeadlineTimer::fire() {
  if (!m_active) return;
  // Cleared before the signal, so a slot may call startAt again and its new deadline stays active.
  m_active = false;
#ifdef Q_OS_LINUX
  if (m_notifier) m_notifier->setEnabled(false);
#endif
  emit timeout();
}
