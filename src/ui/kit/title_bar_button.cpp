/*
 * A button whose look comes from a stored function, called at each paint with the hover and
 * pressed state.
 */
#include "ui/kit/title_bar_button.h"

#include <QMouseEvent>
#include <QPainter>

TitleBarButton::TitleBarButton(QSize size, Painter painter, QWidget* parent)
    : KitButton(parent), m_size(size), m_painter(std::move(painter)) {
  setFixedSize(size);
}

void TitleBarButton::setPainter(Painter painter) {
  m_painter = std::move(painter);
  update();
}

void TitleBarButton::setFixedHint(QSize size) {
  m_size = size;
  setFixedSize(size);
  // The size hint has changed as well, so the layout is told to ask again.
  updateGeometry();
}

void TitleBarButton::paintEvent(QPaintEvent*) {
  if (!m_painter) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  m_painter(painter, rect(), isHovered() || hasKeyboardFocus(), isDown());
}

// Qt sends this event in place of the second press, so it is handled as one.
void TitleBarButton::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }
