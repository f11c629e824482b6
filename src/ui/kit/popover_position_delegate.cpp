/*
 * Computes where a bubble goes beside its target. The sides are first tested for room, then
 * defaultOverflowAlgorithm picks a placement from the result and the wanted one, and the position
 * follows from that. layout does all the arithmetic, and getPositionForChild adds the deferred
 * report to the callback.
 */
#include "ui/kit/popover_position_delegate.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "ui/kit/default_overflow_algorithm.h"

using namespace tooltip_placement;

PopoverPositionDelegate::PopoverPositionDelegate(QPointF target, QSizeF targetSize, double gap,
                                                 TooltipPlacement placement, std::optional<QMarginsF> margin,
                                                 std::function<void(const PlacementShift&)> onPlacementShift)
    : m_target(target),
      m_targetSize(targetSize),
      m_gap(gap),
      m_placement(placement),
      m_margin(margin),
      m_onPlacementShift(std::move(onPlacementShift)) {}

PopoverPositionDelegate::Layout PopoverPositionDelegate::layout(QSizeF overlaySize, QSizeF childSize) const {
  // The target point is the centre of the target, so its sides lie half its size away.
  const double tx = m_target.x(), ty = m_target.y();
  const double tw = m_targetSize.width(), th = m_targetSize.height();
  const double cw = childSize.width(), ch = childSize.height();
  const double W = overlaySize.width(), H = overlaySize.height();
  const double g = m_gap;
  const double marginLeft = m_margin ? m_margin->left() : 0;
  const double marginTop = m_margin ? m_margin->top() : 0;

  Layout out;
  // Only the left and top tests honour the margin.
  out.edge.left = tx - (tw / 2 + cw + g) < marginLeft;
  out.edge.top = ty - (th / 2 + ch + g) < marginTop;
  out.edge.right = tx + tw / 2 + cw + g > W;
  out.edge.bottom = ty + th / 2 + ch + g > H;
  out.placement = defaultOverflowAlgorithm(out.edge, m_placement);

  // With no room on any side the bubble is centred, and the early return leaves shift at 0 and the
  // report empty.
  if (out.edge.all()) {
    out.centred = true;
    out.position = QPointF((W - cw) / 2, (H - ch) / 2);
    return out;
  }

  // Starts with the bubble centred on the target, then moves it out by half of both sizes plus the
  // gap. For a target 20 high at y 50, a bubble 30 high and a gap of 5, above gives 35 - 30 = 5;
  // the bubble ends at 35, 5 px over the target's top at 40.
  double x = tx - cw / 2;
  double y = ty - ch / 2;
  const TooltipPlacement p = out.placement;
  if (isAbove(p)) y -= (ch + th) / 2 + g;
  if (isBelow(p)) y += (ch + th) / 2 + g;
  if (isLeft(p)) x -= (cw + tw) / 2 + g;
  if (isRight(p)) x += (cw + tw) / 2 + g;
  if (isAbove(p) || isBelow(p)) {
    // Start lines up the left sides of bubble and target, end the right sides; beside the target
    // the same is done with tops and bottoms.
    if (isStart(p)) x += (cw - tw) / 2;
    if (isEnd(p)) x -= (cw - tw) / 2;
  } else {
    if (isStart(p)) y += (ch - th) / 2;
    if (isEnd(p)) y -= (ch - th) / 2;
  }

  double shift = 0;
  // A bubble 80 wide at x 250 in an overlay of 300 sticks out by 30, so it moves to 220 with a
  // shift of -30.
  if (x + cw > W) {
    const double excess = x + cw - W;
    x -= excess;
    shift = -excess;
  }
  if (x < 0) {
    shift = -x;
    x = 0;
  }
  out.position = QPointF(x, y);
  out.shift = shift;
  if (p != m_placement || shift != 0) out.report = PlacementShift{p, shift};
  return out;
}

QPointF PopoverPositionDelegate::getPositionForChild(QSizeF overlaySize, QSizeF childSize) const {
  const Layout result = layout(overlaySize, childSize);
  if (result.report && m_onPlacementShift) {
    // The lambda holds its own copies of callback and report, so it does not depend on this
    // delegate still existing when it runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [callback = m_onPlacementShift, report = *result.report] { callback(report); },
        Qt::QueuedConnection);
  }
  return result.position;
}

bool PopoverPositionDelegate::shouldRelayout(const PopoverPositionDelegate& previous) const {
  return m_target != previous.m_target || m_gap != previous.m_gap || m_placement != previous.m_placement ||
         m_targetSize != previous.m_targetSize;
}
