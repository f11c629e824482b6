#include "core/debug/timeout_panel_state.h"

#include "core/debug/cycle_command_item.h"
#include "core/debug/time_stamp_split_controller.h"

TimeoutPanelState::TimeoutPanelState(TimeStampSplitController& controller, QObject* parent)
    : QObject(parent), m_controller(&controller) {
  reload();
  connect(&controller, &TimeStampSplitController::changed, this, &TimeoutPanelState::reload);
}

void TimeoutPanelState::reload() {
  if (!m_controller) return;
  m_enabled = m_controller->enabled();
  m_timeoutText = QString::number(m_controller->timeoutMs());
  emit reloaded();
}

void TimeoutPanelState::setEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  emit enabledChanged();
}

void TimeoutPanelState::save() {
  if (!m_controller) return;
  const int timeout = cycle_list::parseWholeNumber(m_timeoutText).value_or(m_controller->timeoutMs());
  m_controller->update(m_enabled, timeout);
}
