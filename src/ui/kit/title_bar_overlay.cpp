#include "ui/kit/title_bar_overlay.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

TitleBarOverlay::TitleBarOverlay(QWidget* window) : QWidget(window), m_previousFocus(window->focusWidget()) {
  setObjectName(QStringLiteral("titleBarOverlay"));
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  setGeometry(window->rect());
  window->installEventFilter(this);
  raise();
  show();
  // Escape must reach the menu, not a field of the page under it.
  setFocus(Qt::PopupFocusReason);
}

void TitleBarOverlay::place(QWidget* menu, QPoint topLeft, bool keepInside) {
  menu->setParent(this);
  menu->adjustSize();
  if (keepInside) {
    topLeft.setX(qBound(0, topLeft.x(), qMax(0, width() - menu->width())));
    topLeft.setY(qBound(0, topLeft.y(), qMax(0, height() - menu->height())));
  }
  menu->move(topLeft);
  menu->show();
}

bool TitleBarOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void TitleBarOverlay::mousePressEvent(QMouseEvent* event) {
  event->accept();
  emit barrierTapped();
}

void TitleBarOverlay::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  emit escapePressed();
}

void TitleBarOverlay::hideEvent(QHideEvent* event) {
  // Hidden while it (or a row of its menus) holds the keyboard, Qt would pass it on to the next control in the
  // window's chain; it goes back to where it was before the menu opened.
  const QWidget* focused = QApplication::focusWidget();
  if (m_previousFocus && (focused == this || isAncestorOf(focused))) m_previousFocus->setFocus(Qt::PopupFocusReason);
  QWidget::hideEvent(event);
}
