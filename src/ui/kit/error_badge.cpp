/*
 * Paints a filled circle in the given colour with a white cross on it.
 */
#include "ui/kit/error_badge.h"

#include <QPainter>

ErrorBadge::ErrorBadge(const QColor& color, QWidget* parent) : QWidget(parent), m_color(color) {
  setFixedSize(48, 48);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ErrorBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(m_color);
  p.drawEllipse(rect());
  p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
  // Both strokes run between 17 and 31, so they cross at 24, the middle of the 48 px square.
  p.drawLine(QPointF(17, 17), QPointF(31, 31));
  p.drawLine(QPointF(31, 17), QPointF(17, 31));
}
