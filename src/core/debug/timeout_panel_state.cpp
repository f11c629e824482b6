#include "core/debug/timeout_panel_state.h"

#include <variant>

#include "core/debug/time_stamp_split_controller.h"

namespace {

enum class Reading { notANumber, outOfRange };

// The text as a timeout: a whole number (blanks around it, a sign before it, any count of digits) within the
// controller's range; else why not.
std::variant<int, Reading> readTimeout(const QString& text) {
  QStringView digits = QStringView(text).trimmed();
  const bool negative = digits.startsWith(QLatin1Char('-'));
  if (negative || digits.startsWith(QLatin1Char('+'))) digits = digits.sliced(1);
  if (digits.isEmpty()) return Reading::notANumber;
  for (const QChar c : digits) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return Reading::notANumber;
  }
  while (digits.size() > 1 && digits.front() == QLatin1Char('0')) digits = digits.sliced(1);
  // Six digits hold the whole range; a longer number is beyond it, whatever its size.
  if (digits.size() > 6) return Reading::outOfRange;
  const int value = digits.toInt() * (negative ? -1 : 1);
  if (value < TimeStampSplitController::kMinTimeoutMs || value > TimeStampSplitController::kMaxTimeoutMs) {
    return Reading::outOfRange;
  }
  return value;
}

}  // namespace

TimeoutPanelState::TimeoutPanelState(TimeStampSplitController& controller, QObject* parent)
    : QObject(parent), m_controller(&controller) {
  reload();
  connect(&controller, &TimeStampSplitController::changed, this, &TimeoutPanelState::reload);
}

void TimeoutPanelState::reload() {
  if (!m_controller) return;
  m_enabled = m_controller->enabled();
  m_timeoutText = QString::number(m_controller->timeoutMs());
  setOutOfRange(false);
  emit reloaded();
}

void TimeoutPanelState::setEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  emit enabledChanged();
}

void TimeoutPanelState::setTimeoutText(const QString& text) {
  m_timeoutText = text;
  setOutOfRange(false);
}

void TimeoutPanelState::setOutOfRange(bool outOfRange) {
  if (outOfRange == m_outOfRange) return;
  m_outOfRange = outOfRange;
  emit outOfRangeChanged();
}

bool TimeoutPanelState::save() {
  if (!m_controller) return false;
  const std::variant<int, Reading> reading = readTimeout(m_timeoutText);
  // With the split switched off the timeout is not in use: a text beyond the range keeps it, as a text that is no
  // number does.
  if (m_enabled && reading == std::variant<int, Reading>(Reading::outOfRange)) {
    setOutOfRange(true);
    return false;
  }
  const int* timeout = std::get_if<int>(&reading);
  m_controller->update(m_enabled, timeout ? *timeout : m_controller->timeoutMs());
  return true;
}
