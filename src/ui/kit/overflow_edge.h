#pragma once

#include <QString>

// Sides on which a bubble placed entirely there would not fit.
struct OverflowEdge {
  bool top = false;
  bool bottom = false;
  bool right = false;
  bool left = false;

  bool any() const { return top || bottom || right || left; }
  bool all() const { return top && bottom && right && left; }
  bool operator==(const OverflowEdge&) const = default;
  QString toString() const;
};
