#include "ui/connection/device_filter_chip.h"

#include <QPainter>

#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"

DeviceFilterChip::DeviceFilterChip(const QString& label, bool isSelected, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), m_isSelected(isSelected) {
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setFont(kitFont(16, isSelected ? QFont::Normal : QFont::Medium));
  if (onTap) connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
}

void DeviceFilterChip::setSelected(bool selected) {
  if (m_isSelected == selected) return;
  m_isSelected = selected;
  setFont(kitFont(16, selected ? QFont::Normal : QFont::Medium));
  updateGeometry();
  update();
}

QSize DeviceFilterChip::sizeHint() const {
  const int textWidth = fontMetrics().horizontalAdvance(text());
  return {std::max(64, textWidth + 32), 32};
}

void DeviceFilterChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (m_isSelected) {
    p.setPen(QPen(kit_palette::tagText, 1));
    p.setBrush(Qt::NoBrush);
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(kit_palette::ground);
  }
  p.drawRoundedRect(box, 4, 4);
  p.setPen(m_isSelected ? kit_palette::ink : kit_palette::tagText);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text());
}
