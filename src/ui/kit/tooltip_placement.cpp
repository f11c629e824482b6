/*
 * Helpers without state that name a placement, flip it to the opposite side and sort it by side
 * and alignment. Side and alignment are independent: a placement is on exactly one of four sides,
 * and is aligned to the start, to the end or, for the four plain names, to neither.
 */
#include "ui/kit/tooltip_placement.h"

namespace tooltip_placement {

QString toString(TooltipPlacement placement) {
  // Indexed by the enum's numeric value, so it must keep the enum's order and length: bottomEnd is
  // 5 and picks the sixth name. Reordering one without the other gives wrong names, with no
  // compile error.
  static const char* const names[] = {"top",  "topStart",  "topEnd",  "bottom", "bottomStart", "bottomEnd",
                                      "left", "leftStart", "leftEnd", "right",  "rightStart",  "rightEnd"};
  return QStringLiteral("TooltipPlacement.") + QLatin1String(names[static_cast<int>(placement)]);
}

// Keeps the alignment, so topStart becomes bottomStart, and a second call gives the first
// placement back.
TooltipPlacement shift(TooltipPlacement placement) {
  switch (placement) {
    case TooltipPlacement::top: return TooltipPlacement::bottom;
    case TooltipPlacement::topStart: return TooltipPlacement::bottomStart;
    case TooltipPlacement::topEnd: return TooltipPlacement::bottomEnd;
    case TooltipPlacement::bottom: return TooltipPlacement::top;
    case TooltipPlacement::bottomStart: return TooltipPlacement::topStart;
    case TooltipPlacement::bottomEnd: return TooltipPlacement::topEnd;
    case TooltipPlacement::left: return TooltipPlacement::right;
    case TooltipPlacement::leftStart: return TooltipPlacement::rightStart;
    case TooltipPlacement::leftEnd: return TooltipPlacement::rightEnd;
    case TooltipPlacement::right: return TooltipPlacement::left;
    case TooltipPlacement::rightStart: return TooltipPlacement::leftStart;
    case TooltipPlacement::rightEnd: return TooltipPlacement::leftEnd;
  }
  // Reached only by a value outside the enumerators, which comes back unchanged.
  return placement;
}

bool isAbove(TooltipPlacement p) {
  return p == TooltipPlacement::top || p == TooltipPlacement::topStart || p == TooltipPlacement::topEnd;
}
bool isBelow(TooltipPlacement p) {
  return p == TooltipPlacement::bottom || p == TooltipPlacement::bottomStart || p == TooltipPlacement::bottomEnd;
}
bool isLeft(TooltipPlacement p) {
  return p == TooltipPlacement::left || p == TooltipPlacement::leftStart || p == TooltipPlacement::leftEnd;
}
bool isRight(TooltipPlacement p) {
  return p == TooltipPlacement::right || p == TooltipPlacement::rightStart || p == TooltipPlacement::rightEnd;
}
bool isStart(TooltipPlacement p) {
  return p == TooltipPlacement::topStart || p == TooltipPlacement::bottomStart || p == TooltipPlacement::leftStart ||
         p == TooltipPlacement::rightStart;
}
bool isEnd(TooltipPlacement p) {
  return p == TooltipPlacement::topEnd || p == TooltipPlacement::bottomEnd || p == TooltipPlacement::leftEnd ||
         p == TooltipPlacement::rightEnd;
}

}  // namespace tooltip_placement
