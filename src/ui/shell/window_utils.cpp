/*
 * Applies the sizes from window_sizes to a window through WindowManager. The init methods cap a
 * base size to the primary display and pass it to prepare, while setHomePageSize works from all
 * displays and changes only size and title. Sizes stay fractional until the call, where toSize
 * rounds them.
 */
#include "ui/shell/window_utils.h"

#include <QGuiApplication>
#include <QScreen>

#include "core/app/diagnostics.h"
#include "core/app/window_manager.h"
#include "core/app/window_sizes.h"

namespace {
QSizeF primaryDisplaySize() {
  // Without a screen the result is an invalid size (-1 x -1), which capped has to accept.
  const QScreen* display = QGuiApplication::primaryScreen();
  return display ? QSizeF(display->size()) : QSizeF();
}
}  // namespace

void WindowUtils::prepare(WindowManager* window, QSizeF size, bool center, bool resizable) {
  if (!window) return;
  window->resizeWindow(size.toSize());
  // Centred after resizing, because the position depends on the size.
  if (center) window->centerWindow();
  window->showWindow();
  // The starting size is also the minimum, so a resizable window can only grow from it.
  window->setMinimumWindowSize(size.toSize());
  window->setResizable(resizable);
}

void WindowUtils::initLoginWindow(WindowManager* window, bool center) {
  diag(QStringLiteral("initLoginWindow"));
  const QSizeF size = window_sizes::capped(window_sizes::kLoginBase, primaryDisplaySize());
  prepare(window, size, center, false);
  // Repeated because the resize in prepare ran under the previous minimum size.
  resizeWindow(window, center, size);
}

void WindowUtils::initCalcWindow(WindowManager* window) {
  const QSizeF size = window_sizes::capped(window_sizes::kCalculatorBase, primaryDisplaySize());
  prepare(window, size, true, true);
  resizeWindow(window, true, size);
}

void WindowUtils::initCalcRecordWindow(WindowManager* window) {
  prepare(window, window_sizes::capped(window_sizes::kRecordBase, primaryDisplaySize()), true, true);
}

void WindowUtils::resizeWindow(WindowManager* window, bool center, QSizeF size) {
  if (!window) return;
  window->resizeWindow(size.toSize());
  if (center) window->centerWindow();
}

QSizeF WindowUtils::getCurrentSize(const WindowManager* window) {
  return window ? QSizeF(window->windowSize()) : QSizeF();
}

QSizeF WindowUtils::setHomePageSize(WindowManager* window) {
  QList<QSizeF> displays;
  for (const QScreen* display : QGuiApplication::screens()) displays << QSizeF(display->size());
  const QSizeF size = window_sizes::workSize(displays);
  diag(QStringLiteral("finalSize : ") + QString::number(size.width(), 'f', 1) + QLatin1Char('x') +
       QString::number(size.height(), 'f', 1));
  resizeWindow(window, false, size);
  if (window) window->setWindowTitleText(QStringLiteral("Korvane"));
  // Returned even without a window.
  return size;
}
