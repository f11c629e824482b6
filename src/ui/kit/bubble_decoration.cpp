/*
 * The geometry of the bubble: outline() joins box and arrow into one path, and outset() tells how
 * much room a drawing needs around the box. Both must agree with what BubbleBoxPainter draws, or a
 * cached image would cut it off.
 */
#include "ui/kit/bubble_decoration.h"

#include <QPolygonF>
#include <algorithm>

#include "ui/kit/bubble_box_painter.h"

using namespace tooltip_placement;

QPainterPath BubbleDecoration::outline(const QRectF& rect) const {
  const double a = rect.width(), b = rect.height();
  const double h = bubbleMeta.arrowHeight, w = bubbleMeta.halfBase();
  const double tw = boxSize.width(), th = boxSize.height();
  // The apex sits over the target's centre: the box may have been moved sideways by shiftX.
  const QPointF origin(rect.x() - shiftX, rect.y());

  QPolygonF arrow;
  if (isAbove(placement) || isBelow(placement)) {
    // The arrow aims at the middle of the target. With a box 200 wide and a target 40 wide the
    // apex is at 20 for start, 180 for end and 100 otherwise.
    const double apex = isStart(placement) ? tw / 2 : isEnd(placement) ? a - tw / 2 : a / 2;
    const double x0 = apex - w;
    if (isBelow(placement)) {
      // Points are relative to the box's top left corner, so a negative y lies above it; the
      // translation by origin below moves them into place.
      arrow << QPointF(x0, 0) << QPointF(x0 + w, -h) << QPointF(x0 + 2 * w, 0);
    } else {
      arrow << QPointF(x0, b) << QPointF(x0 + w, b + h) << QPointF(x0 + 2 * w, b);
    }
  } else {
    const double apex = isStart(placement) ? th / 2 : isEnd(placement) ? b - th / 2 : b / 2;
    const double y0 = apex - w;
    if (isRight(placement)) {
      arrow << QPointF(0, y0) << QPointF(-h, y0 + w) << QPointF(0, y0 + 2 * w);
    } else {
      arrow << QPointF(a, y0) << QPointF(a + h, y0 + w) << QPointF(a, y0 + 2 * w);
    }
  }
  arrow.translate(origin);

  QPainterPath box;
  box.addRoundedRect(rect, radius, radius);
  QPainterPath triangle;
  triangle.addPolygon(arrow);
  triangle.closeSubpath();
  // Uniting removes the edge shared by box and arrow, so a border does not run across the arrow's
  // base.
  return box.united(triangle).simplified();
}

double BubbleDecoration::outset() const {
  double reach = bubbleMeta.arrowHeight + 1;
  for (const BoxShadow& s : shadows) {
    const double offset = std::max(std::abs(s.offset.x()), std::abs(s.offset.y()));
    // Three sigma matches the padding of the painter's shadow image. Arrow height 5, offset 2, no
    // spread and blur radius 10 give sigma 6.27 and a reach of about 26.8.
    reach = std::max(reach, bubbleMeta.arrowHeight + offset + s.spread + 3 * s.blurSigma() + 1);
  }
  return reach;
}

BubbleBoxPainter BubbleDecoration::createBoxPainter() const { return BubbleBoxPainter(*this); }
