#pragma once
#include <QEventLoop>
#include <optional>
#include <qcoro/qcorotask.h>

namespace testsupport {

// Runs a QCoro task to its end inside a local event loop and gives its result.
template <typename T>
T await(QCoro::Task<T>&& task) {
  std::optional<T> result;
  QEventLoop loop;
  [](QCoro::Task<T> t, std::optional<T>* out, QEventLoop* l) -> QCoro::Task<void> {
    *out = co_await std::move(t);
    l->quit();
  }(std::move(task), &result, &loop);
  if (!result) loop.exec();
  return std::move(*result);
}

inline void await(QCoro::Task<void>&& task) {
  bool done = false;
  QEventLoop loop;
  [](QCoro::Task<void> t, bool* d, QEventLoop* l) -> QCoro::Task<void> {
    co_await std::move(t);
    *d = true;
    l->quit();
  }(std::move(task), &done, &loop);
  if (!done) loop.exec();
}

}  // namespace testsupport
