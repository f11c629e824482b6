#pragma once
#include <QPoint>

class QMouseEvent;
class QWidget;

// Moving a frameless window by a surface of it: a left press, then a drag past the platform's start distance
// hands the move to the window manager. The surface forwards its mouse events.
class WindowMoveDrag {
 public:
  void press(const QMouseEvent* event);
  // Starts the system move of widget's window once the drag is long enough.
  void move(QWidget* widget, const QMouseEvent* event);
  void cancel() { m_armed = false; }

 private:
  QPoint m_pressPos;
  bool m_armed = false;
};
