/*
 * Keeps one scale for the whole process and multiplies reply times by it.
 */
#include "core/util/reply_window.h"

#include <cmath>

namespace reply_window {
namespace {
double& windowScale() {
  static double scale = 1.0;
  return scale;
}
}  // namespace

// Rounded to the nearest millisecond: 5000 at 0.3 gives 1500.
int scaledMs(int specifiedMs) { return static_cast<int>(std::lround(specifiedMs * windowScale())); }
void setScale(double scale) { windowScale() = scale > 0 ? scale : 1.0; }
double scale() { return windowScale(); }

}  // namespace reply_window
