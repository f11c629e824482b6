#pragma once

#include <QString>

// Where a bubble sits around its target control; the order matters to the overflow rule.
enum class TooltipPlacement {
  top,
  topStart,
  topEnd,
  bottom,
  bottomStart,
  bottomEnd,
  left,
  leftStart,
  leftEnd,
  right,
  rightStart,
  rightEnd,
};

namespace tooltip_placement {

// "TooltipPlacement.<name>"
QString toString(TooltipPlacement placement);
// The placement on the opposite side with the same alignment.
TooltipPlacement shift(TooltipPlacement placement);

bool isAbove(TooltipPlacement placement);
bool isBelow(TooltipPlacement placement);
bool isLeft(TooltipPlacement placement);
bool isRight(TooltipPlacement placement);
bool isStart(TooltipPlacement placement);
bool isEnd(TooltipPlacement placement);

}  // namespace tooltip_placement
