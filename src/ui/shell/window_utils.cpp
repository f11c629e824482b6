#include "ui/shell/window_utils.h"

#include <QGuiApplication>
#include <QScreen>

#include "core/app/diagnostics.h"
#include "core/app/window_sizes.h"
#include "ui/shell/main_window.h"

namespace {
QSizeF primaryDisplaySize() {
  const QScreen* display = QGuiApplication::primaryScreen();
  return display ? QSizeF(display->size()) : QSizeF();
}
}  // namespace

void WindowUtils::prepare(QSizeF size, bool center, bool resizable) {
  MainWindow* window = MainWindow::instance();
  if (!window) return;
  window->resize(size.toSize());
  if (center) window->centerOnScreen();
  window->showWindow();
  window->setMinimumSize(size.toSize());
  window->setResizable(resizable);
}

void WindowUtils::initLoginWindow(bool center) {
  MainWindow::initialize();
  diag(QStringLiteral("initLoginWindow"));
  const QSizeF size = window_sizes::capped(window_sizes::kLoginBase, primaryDisplaySize());
  prepare(size, center, false);
  resizeWindow(center, size);
}

void WindowUtils::initCalcWindow() {
  MainWindow::initialize();
  const QSizeF size = window_sizes::capped(window_sizes::kCalculatorBase, primaryDisplaySize());
  prepare(size, true, true);
  resizeWindow(true, size);
}

void WindowUtils::initCalcRecordWindow() {
  MainWindow::initialize();
  prepare(window_sizes::capped(window_sizes::kRecordBase, primaryDisplaySize()), true, true);
}

void WindowUtils::resizeWindow(bool center, QSizeF size) {
  MainWindow* window = MainWindow::instance();
  if (!window) return;
  window->resize(size.toSize());
  if (center) window->centerOnScreen();
}

QSizeF WindowUtils::getCurrentSize() {
  const MainWindow* window = MainWindow::instance();
  return window ? QSizeF(window->size()) : QSizeF();
}

QSizeF WindowUtils::setHomePageSize() {
  QList<QSizeF> displays;
  for (const QScreen* display : QGuiApplication::screens()) displays << QSizeF(display->size());
  const QSizeF size = window_sizes::workSize(displays);
  diag(QStringLiteral("finalSize : ") + QString::number(size.width(), 'f', 1) + QLatin1Char('x') +
       QString::number(size.height(), 'f', 1));
  resizeWindow(false, size);
  if (MainWindow* window = MainWindow::instance()) window->setWindowTitle(QStringLiteral("Korvane"));
  return size;
}
