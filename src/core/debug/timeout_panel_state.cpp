#include "core/debug/timeout_panel_state.h"

#include <optional>

#include "core/debug/time_stamp_split_controller.h"

namespace {

// The text as a timeout: a whole number of ASCII digits (blanks around it, a sign before it, any count of digits)
// within the controller's range; else nothing.
std::optional<int> readTimeout(const QString& text) {
  QStringView digits = QStringView(text).trimmed();
  const bool negative = digits.startsWith(QLatin1Char('-'));
  if (negative || digits.startsWith(QLatin1Char('+'))) digits = digits.sliced(1);
  if (digits.isEmpty()) return std::nullopt;
  for (const QChar c : digits) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  }
  while (digits.size() > 1 && digits.front() == QLatin1Char('0')) digits = digits.sliced(1);
  // Six digits hold the whole range; a longer number is beyond it, whatever its size.
  if (digits.size() > 6) return std::nullopt;
  const int value = digits.toInt() * (negative ? -1 : 1);
  if (value < TimeStampSplitController::kMinTimeoutMs || value > TimeStampSplitController::kMaxTimeoutMs) {
    return std::nullopt;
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
  setRefused(false);
  emit reloaded();
}

void TimeoutPanelState::setEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  emit enabledChanged();
}

void TimeoutPanelState::setTimeoutText(const QString& text) {
  m_timeoutText = text;
  setRefused(false);
}

void TimeoutPanelState::setRefused(bool refused) {
  if (refused == m_refused) return;
  m_refused = refused;
  emit refusedChanged();
}

bool TimeoutPanelState::save() {
  if (!m_controller) return false;
  const std::optional<int> timeout = readTimeout(m_timeoutText);
  // With the split switched off the timeout is not in use: any other text keeps it. With the split on, a text that
  // is no timeout (letters, a fraction, an exponent, a number beyond the range) is refused alike, never taken as
  // the old timeout without a word.
  if (m_enabled && !timeout) {
    setRefused(true);
    return false;
  }
  m_controller->update(m_enabled, timeout.value_or(m_controller->timeoutMs()));
  return true;
}
