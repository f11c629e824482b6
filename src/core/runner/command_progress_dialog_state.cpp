/*
 * Holds the rows and counters a run reports and tells the drawing side to redraw through
 * changed(). Once the run is completed, an optional countdown leads to the same close as the
 * button. Both ways out clear m_mounted, after which updates and further closes do nothing.
 */
#include "core/runner/command_progress_dialog_state.h"

#include <QTimer>

#include "core/util/clock.h"

CommandProgressDialogState::CommandProgressDialogState(Data data, std::function<void()> onClose, QObject* parent)
    : QObject(parent), m_data(std::move(data)), m_onClose(std::move(onClose)) {
  if (m_data.isCompleted && m_data.enableAutoClose) startAutoCloseTimer();
}

void CommandProgressDialogState::update(const QList<CommandItem>& items, int completed, bool isCompleted, int total) {
  if (!m_mounted) return;
  // Compared before the fields are overwritten, so a repeated completed update does not restart
  // the countdown.
  const bool turnedCompleted = !m_data.isCompleted && isCompleted;
  m_data.commands = items;
  m_data.completedCommands = completed;
  m_data.totalCommands = total;
  m_data.isCompleted = isCompleted;
  if (turnedCompleted && m_data.enableAutoClose) startAutoCloseTimer();
  emit changed();
}

void CommandProgressDialogState::manualClose() {
  if (!m_mounted) return;
  cancelAutoCloseTimer();
  closeRoute();
  if (m_onClose) m_onClose();
}

void CommandProgressDialogState::closeRoute() {
  if (!m_mounted) return;
  // Cleared before the signal, so a slot that calls back into a close returns at once.
  m_mounted = false;
  cancelAutoCloseTimer();
  emit routeClosed();
}

QString CommandProgressDialogState::headerText() const {
  return QStringLiteral("%1 (%2/%3)").arg(m_data.titlePrefix).arg(m_data.completedCommands).arg(m_data.totalCommands);
}

QString CommandProgressDialogState::buttonText() const {
  const QString& label = m_data.completeText;
  return isCountingDown() ? QStringLiteral("%1 (%2s)").arg(label).arg(m_countdown) : label;
}

void CommandProgressDialogState::startAutoCloseTimer() {
  m_countdown = kAutoCloseSeconds;
  cancelAutoCloseTimer();
  m_autoCloseTimer = new QTimer(this);
  connect(m_autoCloseTimer, &QTimer::timeout, this, &CommandProgressDialogState::tick);
  m_autoCloseTimer->start(clock_source::scaledMs(1000));
}

void CommandProgressDialogState::cancelAutoCloseTimer() {
  if (!m_autoCloseTimer) return;
  m_autoCloseTimer->stop();
  // The last tick gets here from inside the timer's own timeout, so deletion waits for the event
  // loop.
  m_autoCloseTimer->deleteLater();
  m_autoCloseTimer = nullptr;
}

// The timer lives only while the dialog is on screen (closeRoute cancels it).
void CommandProgressDialogState::tick() {
  --m_countdown;
  // From 5, four ticks show 4 to 1; the fifth reaches 0 and closes.
  if (m_countdown < 1) {
    manualClose();
    return;
  }
  emit changed();
}
