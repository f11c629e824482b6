#pragma once

#include "ui/kit/overflow_edge.h"
#include "ui/kit/tooltip_placement.h"

// The placement to use when a bubble requested at `placement` overflows the sides in `edge`.
TooltipPlacement defaultOverflowAlgorithm(const OverflowEdge& edge, TooltipPlacement placement);
