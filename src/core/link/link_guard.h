#pragma once
#include <QString>
#include <exception>

#include "core/app/diagnostics.h"

namespace link_guard {

// The text of the exception being handled (call inside a catch block).
inline QString currentErrorText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// Runs one step whose failure must be logged and must not reach the caller.
template <typename F>
void guarded(const QString& failurePrefix, F&& step) {
  try {
    step();
  } catch (...) {
    diag(failurePrefix + currentErrorText());
  }
}

}  // namespace link_guard
