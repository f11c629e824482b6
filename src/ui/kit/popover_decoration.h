#pragma once

#include <QPointF>
#include <QSizeF>

#include "ui/kit/tooltip_placement.h"

// What a popover's decoration is built from: the placement in use, the arrow shift as (x, 0), the control's
// size, and whether the theme is dark.
struct PopoverDecoration {
  TooltipPlacement placement = TooltipPlacement::top;
  QPointF shift;
  QSizeF boxSize;
  bool dark = false;
};
