#include "ui/kit/title_bar_overlay.h"

#include <QEvent>
#include <QMouseEvent>

TitleBarOverlay::TitleBarOverlay(QWidget* window) : QWidget(window) {
  setObjectName(QStringLiteral("titleBarOverlay"));
  setAttribute(Qt::WA_NoSystemBackground);
  setGeometry(window->rect());
  window->installEventFilter(this);
  raise();
  show();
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
