/*
 * Picks a fallback placement by testing rules in order, the first match winning. Without overflow
 * the request stands; if the requested side itself is free, the bubble stays there in the plain,
 * unaligned placement, so bottomStart overflowing only on the right becomes bottom. What remains
 * overflows on its own side and has to move.
 */
#include "ui/kit/default_overflow_algorithm.h"

using namespace tooltip_placement;

TooltipPlacement defaultOverflowAlgorithm(const OverflowEdge& edge, TooltipPlacement placement) {
  if (!edge.any()) return placement;
  if (!edge.bottom && isBelow(placement)) return TooltipPlacement::bottom;
  if (!edge.top && isAbove(placement)) return TooltipPlacement::top;
  if (!edge.left && isLeft(placement)) return TooltipPlacement::left;
  if (!edge.right && isRight(placement)) return TooltipPlacement::right;
  // Neither left nor right has room, so the bubble goes above, or below if the top overflows too.
  if (edge.left && edge.right) return edge.top ? TooltipPlacement::bottom : TooltipPlacement::top;
  switch (placement) {
    case TooltipPlacement::top:
    case TooltipPlacement::topStart:
    case TooltipPlacement::topEnd:
    case TooltipPlacement::bottom:
    case TooltipPlacement::bottomStart:
    case TooltipPlacement::bottomEnd: return shift(placement);
    case TooltipPlacement::left: return TooltipPlacement::right;
    case TooltipPlacement::right: return TooltipPlacement::left;
    // The aligned side placements first try the other alignment on the same side: leftStart
    // overflowing left and bottom becomes leftEnd, while left alone sends it across to rightStart.
    case TooltipPlacement::leftStart: return edge.bottom ? TooltipPlacement::leftEnd : TooltipPlacement::rightStart;
    case TooltipPlacement::leftEnd: return edge.top ? TooltipPlacement::leftStart : TooltipPlacement::rightEnd;
    case TooltipPlacement::rightStart: return edge.bottom ? TooltipPlacement::rightEnd : TooltipPlacement::leftStart;
    case TooltipPlacement::rightEnd: return edge.top ? TooltipPlacement::rightStart : TooltipPlacement::leftEnd;
  }
  return placement;
}
