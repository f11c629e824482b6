/*
 * Works out window sizes from display sizes alone, keeping no state.
 */
#include "core/app/window_sizes.h"

#include <algorithm>
#include <limits>

namespace window_sizes {

QSizeF capped(QSizeF base, QSizeF primaryDisplay) {
  return {std::min(base.width(), 0.8 * primaryDisplay.width()),
          std::min(base.height(), 0.8 * primaryDisplay.height() - 40)};
}

QSizeF workSize(const QList<QSizeF>& displays) {
  // Starting at infinity, an empty list yields 1120 × 700.
  double w = std::numeric_limits<double>::infinity();
  double h = std::numeric_limits<double>::infinity();
  for (const QSizeF& display : displays) {
    w = std::min(w, display.width());
    h = std::min(h, display.height());
  }
  if (w >= 1200 && h >= 700) return {1120, 700};
  // For example, 1280 × 640 gives 1120 × 560: 1200 is cut to 1120.
  return {std::clamp(w - 80, 400.0, 1120.0), std::clamp(h - 80, 400.0, 700.0)};
}

}  // namespace window_sizes
