#pragma once
#include <qcoro/qcorotask.h>
#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>
#include <exception>
#include <optional>

namespace testsupport {

// A task that has not ended by then is a hang: the test executable stops with a message at once instead of
// waiting for CTest's limit (the task still refers to this frame, so the test cannot go on).
inline constexpr int kAwaitTimeoutMs = 20000;

namespace detail {
inline void runUntil(QEventLoop& loop, const bool& done, int timeoutMs) {
  if (done) return;
  QTimer limit;
  limit.setSingleShot(true);
  bool timedOut = false;
  QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    loop.quit();
  });
  limit.start(timeoutMs);
  loop.exec();
  if (timedOut && !done) qFatal("testsupport::await: the task did not end within %d ms", timeoutMs);
}
}  // namespace detail

// Runs a QCoro task to its end inside a local event loop and gives its result. An exception that escapes the task
// is thrown again here, so the test fails with it at once.
template <typename T>
T await(QCoro::Task<T>&& task, int timeoutMs = kAwaitTimeoutMs) {
  std::optional<T> result;
  std::exception_ptr escaped;
  bool done = false;
  QEventLoop loop;
  [](QCoro::Task<T> t, std::optional<T>* out, std::exception_ptr* e, bool* d, QEventLoop* l) -> QCoro::Task<void> {
    try {
      *out = co_await std::move(t);
    } catch (...) {
      *e = std::current_exception();
    }
    *d = true;
    l->quit();
  }(std::move(task), &result, &escaped, &done, &loop);
  detail::runUntil(loop, done, timeoutMs);
  if (escaped) std::rethrow_exception(escaped);
  return std::move(*result);
}

inline void await(QCoro::Task<void>&& task, int timeoutMs = kAwaitTimeoutMs) {
  std::exception_ptr escaped;
  bool done = false;
  QEventLoop loop;
  [](QCoro::Task<void> t, std::exception_ptr* e, bool* d, QEventLoop* l) -> QCoro::Task<void> {
    try {
      co_await std::move(t);
    } catch (...) {
      *e = std::current_exception();
    }
    *d = true;
    l->quit();
  }(std::move(task), &escaped, &done, &loop);
  detail::runUntil(loop, done, timeoutMs);
  if (escaped) std::rethrow_exception(escaped);
}

}  // namespace testsupport
