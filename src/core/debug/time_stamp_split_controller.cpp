#include "core/debug/time_stamp_split_controller.h"

void TimeStampSplitController::setEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  emit changed();
}

void TimeStampSplitController::update(bool enabled, int timeoutMs) {
  if (enabled == m_enabled && timeoutMs == m_timeoutMs) return;
  m_enabled = enabled;
  m_timeoutMs = timeoutMs;
  emit changed();
}
