#pragma once
#include <QPoint>

class QMouseEvent;
class QWidget;

// Moves a frameless dialog by any point of it: feed it the dialog's mouse presses and moves.
class DialogDrag {
 public:
  void press(QMouseEvent* event);
  // With the left button held, moves the dialog by the pointer's travel since the last event.
  void move(QWidget* dialog, QMouseEvent* event);
  // How far the dialog has been dragged in all.
  QPoint offset() const { return m_offset; }

 private:
  QPoint m_lastPointer;
  QPoint m_offset;
};
