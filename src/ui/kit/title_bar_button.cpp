#include "ui/kit/title_bar_button.h"

#include <QMouseEvent>
#include <QPainter>

TitleBarButton::TitleBarButton(QSize size, Painter painter, QWidget* parent)
    : QWidget(parent), m_size(size), m_painter(std::move(painter)) {
  setFixedSize(size);
  setAttribute(Qt::WA_Hover);
}

void TitleBarButton::setPainter(Painter painter) {
  m_painter = std::move(painter);
  update();
}

void TitleBarButton::setFixedHint(QSize size) {
  m_size = size;
  setFixedSize(size);
  updateGeometry();
}

void TitleBarButton::paintEvent(QPaintEvent*) {
  if (!m_painter) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  m_painter(painter, rect(), m_hovered, m_pressed);
}

void TitleBarButton::enterEvent(QEnterEvent*) {
  m_hovered = true;
  update();
}

void TitleBarButton::leaveEvent(QEvent*) {
  m_hovered = false;
  m_pressed = false;
  update();
}

void TitleBarButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  m_pressed = true;
  update();
}

void TitleBarButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_pressed) return;
  m_pressed = false;
  update();
  if (rect().contains(event->position().toPoint())) emit clicked();
}

void TitleBarButton::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }
