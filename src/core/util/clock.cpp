/*
 * Keeps the replaceable clock and the wait scale in function-local statics, which the functions
 * below read and set through references.
 */
#include "core/util/clock.h"

#include <cmath>

namespace clock_source {
namespace {
std::function<QDateTime()>& nowFn() {
  static std::function<QDateTime()> fn;
  return fn;
}
double& scaleRef() {
  static double scale = 1.0;
  return scale;
}
}  // namespace

QDateTime now() { return nowFn() ? nowFn()() : QDateTime::currentDateTime(); }
qint64 nowMs() { return now().toMSecsSinceEpoch(); }
void setNowFunction(std::function<QDateTime()> fn) { nowFn() = std::move(fn); }

// Rounds to the nearest millisecond: at scale 0.01, 30000 gives 300 and 40 gives 0.
int scaledMs(int specifiedMs) { return static_cast<int>(std::lround(specifiedMs * scaleRef())); }
void setTimeScale(double scale) { scaleRef() = scale > 0 ? scale : 1.0; }
double timeScale() { return scaleRef(); }

}  // namespace clock_source
