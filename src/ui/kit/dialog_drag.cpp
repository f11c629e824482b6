/*
 * Turns mouse events into window moves: press() stores the pointer's position, and each move()
 * shifts the dialog by the difference and stores the new one.
 */
#include "ui/kit/dialog_drag.h"

#include <QMouseEvent>
#include <QWidget>

void DialogDrag::press(QMouseEvent* event) {
  m_lastPointer = event->globalPosition().toPoint();
  event->accept();
}

void DialogDrag::move(QWidget* dialog, QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  // Global coordinates, because local ones would shift along with the dialog.
  const QPoint pointer = event->globalPosition().toPoint();
  const QPoint delta = pointer - m_lastPointer;
  m_lastPointer = pointer;
  m_offset += delta;
  dialog->move(dialog->pos() + delta);
}
