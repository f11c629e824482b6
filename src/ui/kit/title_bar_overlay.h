#pragma once
#include <QWidget>

// A transparent layer over the whole window holding a title-bar menu: a press anywhere outside the menus
// (the title bar's own controls included) only reports barrierTapped.
class TitleBarOverlay : public QWidget {
  Q_OBJECT
 public:
  explicit TitleBarOverlay(QWidget* window);

  // Places a menu at a point in window coordinates, kept inside the window when keepInside is set.
  void place(QWidget* menu, QPoint topLeft, bool keepInside = false);

 signals:
  void barrierTapped();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};
