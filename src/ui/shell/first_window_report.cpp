/*
 * Prints one start-up time to standard error: an application-wide event filter waits for the first
 * expose of a visible window, writes the steady clock and removes itself.
 */
#include "ui/shell/first_window_report.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>
#include <chrono>
#include <cstdio>

void FirstWindowReport::install() {
  if (!qEnvironmentVariableIsSet("KORVANE_REPORT_FIRST_PAINT") || !qApp) return;
  qApp->installEventFilter(new FirstWindowReport(qApp));
}

bool FirstWindowReport::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Expose) return false;
  const auto* window = qobject_cast<QWindow*>(watched);
  if (!window || !window->isExposed()) return false;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::fprintf(stderr, "first window %lld\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
  // Once only: the filter leaves every later event alone.
  qApp->removeEventFilter(this);
  // The object is still inside its own eventFilter here, so its deletion waits for the event loop.
  deleteLater();
  return false;
}
