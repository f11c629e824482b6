/*
 * Arms on a left press and, once the drag is long enough, asks the native window to start a system
 * move.
 */
#include "ui/kit/window_move_drag.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

void WindowMoveDrag::press(const QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  m_pressPos = event->position().toPoint();
  m_armed = true;
}

void WindowMoveDrag::move(QWidget* widget, const QMouseEvent* event) {
  if (!m_armed || !(event->buttons() & Qt::LeftButton)) return;
  if ((event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance()) return;
  // Disarmed first, so one press starts at most one system move.
  m_armed = false;
  if (QWindow* handle = widget->window()->windowHandle()) handle->startSystemMove();
}
