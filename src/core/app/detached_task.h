#pragma once
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <exception>
#include <type_traits>
#include <utility>

// detachTask runs a task that nobody awaits: `what` (a string literal) names it in the log line for an exception
// that escapes it, and `then` gets its result only while `context`, the object the task works for, lives.
// QCoro cannot end a waiting task, so a task ends with its context by its own code: it holds whatever it touches after
// a suspension through a QPointer taken before its first co_await, and returns when a co_await finds its context gone.
// Services and the window root's objects, freed only after the event loop has stopped, count as alive.

namespace detached_task {
void reportEscaped(const char* what, const std::exception* escaped);

template <typename T, typename Then>
QCoro::Task<void> run(QPointer<QObject> context, const char* what, QCoro::Task<T> task, Then then) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      if (context) then();
    } else {
      T result = co_await std::move(task);
      if (context) then(std::move(result));
    }
  } catch (const std::exception& escaped) {
    reportEscaped(what, &escaped);
  } catch (...) {
    reportEscaped(what, nullptr);
  }
}
}  // namespace detached_task

template <typename T, typename Then>
void detachTask(QObject* context, const char* what, QCoro::Task<T>&& task, Then then) {
  // The one task that is dropped on purpose: it frees itself when `task` has ended.
  detached_task::run(QPointer<QObject>(context), what, std::move(task), std::move(then));
}

template <typename T>
void detachTask(QObject* context, const char* what, QCoro::Task<T>&& task) {
  detachTask(context, what, std::move(task), [](auto&&...) {});
}
