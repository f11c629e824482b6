#include "ui/kit/bubble_image.h"

#include <QPaintDevice>
#include <QPainter>
#include <cmath>

#include "ui/kit/bubble_box_painter.h"

void BubbleImage::paint(QPainter& painter, const BubbleDecoration& decoration, QPointF offset, QSizeF size) {
  if (size.isEmpty()) return;
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const int margin = static_cast<int>(std::ceil(decoration.outset()));
  // Where the image's corner falls between device pixels (a fractional pixel ratio): the image is drawn from the
  // whole pixel before it, with the bubble moved into it by the rest, so that its edges fall where a direct paint
  // puts them.
  const QPointF corner = painter.deviceTransform().map(offset - QPointF(margin, margin));
  const QPointF phase(corner.x() - std::floor(corner.x()), corner.y() - std::floor(corner.y()));
  if (m_image.isNull() || decoration != m_decoration || size != m_size || ratio != m_ratio || phase != m_phase) {
    m_decoration = decoration;
    m_size = size;
    m_ratio = ratio;
    m_phase = phase;
    // The arrow and the shadows reach outside the box: the image holds them whole.
    const QSizeF logical = size + QSizeF(2 * margin, 2 * margin);
    m_image = QImage(QSize(static_cast<int>(std::ceil(logical.width() * ratio)) + 1,
                           static_cast<int>(std::ceil(logical.height() * ratio)) + 1),
                     QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(ratio);
    m_image.fill(Qt::transparent);
    QPainter p(&m_image);
    decoration.createBoxPainter().paint(p, QPointF(margin, margin) + phase / ratio, size);
  }
  painter.drawImage(offset - QPointF(margin, margin) - m_phase / ratio, m_image);
}
