#pragma once

#include <cmath>
#include <numbers>

// The arrow of a bubble: its height and its full apex angle in degrees.
struct BubbleMeta {
  double arrowHeight = 8;
  double arrowAngle = 70;

  // Half the arrow's base.
  double halfBase() const { return arrowHeight * std::tan(arrowAngle / 2 * std::numbers::pi / 180); }
  bool operator==(const BubbleMeta&) const = default;
};
