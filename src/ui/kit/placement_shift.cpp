#include "ui/kit/placement_shift.h"

#include <cmath>

namespace {
// Shifts are fractional pixels; whole values keep one decimal so the text always reads as a number of pixels.
QString decimal(double value) {
  if (value == 0) return QStringLiteral("0.0");
  if (std::floor(value) == value && std::abs(value) < 1e15) return QString::number(value, 'f', 1);
  return QString::number(value, 'g', 15);
}
}  // namespace

QString PlacementShift::toString() const {
  return QStringLiteral("PlacementShift{placement: ") + tooltip_placement::toString(placement) +
         QStringLiteral(", x: ") + decimal(x) + QLatin1Char('}');
}
