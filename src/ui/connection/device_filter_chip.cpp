#include "ui/connection/device_filter_chip.h"

#include <QPainter>

#include "ui/kit/kit_font.h"

namespace {
const QColor kGrey(0x6F, 0x72, 0x79);
const QColor kDark(0x05, 0x12, 0x23);
const QColor kFill(0xF7, 0xF7, 0xF7);
}  // namespace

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
    p.setPen(QPen(kGrey, 1));
    p.setBrush(Qt::NoBrush);
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(kFill);
  }
  p.drawRoundedRect(box, 4, 4);
  p.setPen(m_isSelected ? kDark : kGrey);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text());
}
