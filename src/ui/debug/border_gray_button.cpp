/*
 * Draws a rounded outline button that shows either its own text or a child control laid out inside
 * it, and takes its width from whichever is used.
 */
#include "ui/debug/border_gray_button.h"

#include <QHBoxLayout>
#include <QPainter>

#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"

BorderGrayButton::BorderGrayButton(const QString& text, QWidget* child, QWidget* parent)
    : QAbstractButton(parent), m_child(child) {
  setText(text);
  setCursor(Qt::PointingHandCursor);
  setFont(kitFont(14));
  if (m_child) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(m_child);
    // Mouse events pass through the child to the button; otherwise a press on the child would not
    // click it.
    m_child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

QSize BorderGrayButton::sizeHint() const {
  // 32 is the 16 px margin on both sides.
  if (m_child) return {m_child->sizeHint().width() + 32, 32};
  return {QFontMetrics(font()).horizontalAdvance(text()) + 32, 32};
}

void BorderGrayButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = std::min(24.0, box.height() / 2);
  painter.setPen(QPen(kit_palette::outline, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(box, radius, radius);
  // The child paints itself over the outline.
  if (m_child) return;
  painter.setPen(kit_palette::secondaryText);
  painter.drawText(rect(), Qt::AlignCenter, text());
}
