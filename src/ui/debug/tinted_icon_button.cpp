/*
 * Draws an image as a one-colour icon on a button. paintEvent() lays the light ground first, then
 * colours the image in an off-screen pixmap and draws that in the centre.
 */
#include "ui/debug/tinted_icon_button.h"

#include <QPainter>

#include "ui/kit/kit_palette.h"

TintedIconButton::TintedIconButton(const QString& imagePath, int iconSize, const QColor& color, QWidget* parent)
    : KitButton(parent), m_image(imagePath), m_color(color), m_iconSize(iconSize) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
}

void TintedIconButton::setIconSize(int size) {
  m_iconSize = size;
  updateGeometry();
  update();
}

void TintedIconButton::setMinSize(int size) {
  m_minSize = size;
  setMinimumSize(size, size);
  updateGeometry();
}

QSize TintedIconButton::sizeHint() const {
  // A 16 px icon asks for 24 px, unless a larger minimum such as 32 is set.
  const int side = std::max(m_minSize, m_iconSize + 8);
  return {side, side};
}

void TintedIconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (isHovered() || hasKeyboardFocus()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit_palette::withAlpha(m_color, 0x1F));
    painter.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 6, 6);
  }
  const qreal ratio = devicePixelRatioF();
  // Sized in device pixels to stay sharp: 16 px at a ratio of 1.5 gives 24.
  QPixmap tinted(QSize(m_iconSize, m_iconSize) * ratio);
  tinted.fill(Qt::transparent);
  {
    QPainter tint(&tinted);
    tint.setRenderHint(QPainter::SmoothPixmapTransform);
    tint.drawPixmap(tinted.rect(), m_image);
    // SourceIn keeps the image's transparency and replaces its colours.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(tinted.rect(), isEnabled() ? m_color : kit_palette::border);
  }
  // Set only after tinting, so that the painting above works in plain pixels.
  tinted.setDevicePixelRatio(ratio);
  const QRect target((width() - m_iconSize) / 2, (height() - m_iconSize) / 2, m_iconSize, m_iconSize);
  painter.drawPixmap(target, tinted);
}
