/*
 * Holds the split's switch and timeout, and emits changed() only once both new values are in
 * place.
 */
#include "core/debug/time_stamp_split_controller.h"

#include <algorithm>

void TimeStampSplitController::setEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  emit changed();
}

void TimeStampSplitController::update(bool enabled, int timeoutMs) {
  // Clamping comes before the comparison: 70000 while 60000 is held counts as no change.
  timeoutMs = std::clamp(timeoutMs, kMinTimeoutMs, kMaxTimeoutMs);
  if (enabled == m_enabled && timeoutMs == m_timeoutMs) return;
  m_enabled = enabled;
  m_timeoutMs = timeoutMs;
  emit changed();
}
