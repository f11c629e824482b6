#pragma once
#include <QPointer>
#include <QWidget>

// A transparent layer over the whole window holding a title-bar menu: a press anywhere outside the menus
// (the title bar's own controls included) only reports barrierTapped. While it shows it holds the keyboard, as a
// menu does: Escape reports escapePressed, and once it hides the keyboard goes back to the control that had it.
class TitleBarOverlay : public QWidget {
  Q_OBJECT
 public:
  explicit TitleBarOverlay(QWidget* window);

  // Places a menu at a point in window coordinates, kept inside the window when keepInside is set.
  void place(QWidget* menu, QPoint topLeft, bool keepInside = false);

 signals:
  void barrierTapped();
  void escapePressed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QPointer<QWidget> m_previousFocus;
};
