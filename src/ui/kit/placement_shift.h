#pragma once

#include <QString>

#include "ui/kit/tooltip_placement.h"

// The positioner's report: the placement actually used and the horizontal shift (negative = moved left).
struct PlacementShift {
  TooltipPlacement placement = TooltipPlacement::top;
  double x = 0;

  bool operator==(const PlacementShift&) const = default;
  QString toString() const;
};
