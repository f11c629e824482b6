/*
 * Drives a repeating timer whose timeouts each launch a separate coroutine for one send. start()
 * opens a new run number, and the coroutine compares its own with the current one before counting
 * a result. stop() leaves the number alone, so a send still under way is counted until the next
 * start().
 */
#include "core/debug/timer_send_controller.h"

#include <QPointer>
#include <exception>

#include "core/app/detached_task.h"
#include "core/debug/cycle_command_item.h"

TimerSendController::TimerSendController(QObject* parent) : QObject(parent) {
  // A coarse timer drifts by up to 5 % of the period; technicians count on the period they typed.
  m_timer.setTimerType(Qt::PreciseTimer);
  connect(&m_timer, &QTimer::timeout, this, &TimerSendController::onPeriod);
}

void TimerSendController::setCommand(const QString& command) {
  m_command = command;
  emit changed();
}

void TimerSendController::setIntervalMs(int intervalMs) {
  // A running timer keeps the period it was started with; the new one applies from the next
  // start(), while a new command is used at the next period.
  m_intervalMs = intervalMs;
  emit changed();
}

void TimerSendController::start() {
  if (m_running || !m_onSend || m_command.isEmpty() || m_intervalMs <= 0) return;
  // Asked last, because the check tells the user itself why it refuses; the other refusals stay
  // silent.
  if (m_canStart && !m_canStart()) return;
  m_running = true;
  m_sentCount = 0;
  m_failedCount = 0;
  ++m_run;
  emit changed();
  m_timer.start(m_intervalMs);
}

void TimerSendController::stop() {
  if (!m_running) return;
  m_running = false;
  m_timer.stop();
  emit changed();
}

void TimerSendController::onPeriod() {
  if (!m_running) return;
  if (m_canStart && !m_canStart()) {
    stop();
    return;
  }
  detachTask(this, "TimerSendController::sendOnce", sendOnce(m_command, m_run));
}

QCoro::Task<void> TimerSendController::sendOnce(QString command, quint64 run) {
  // The controller can be destroyed during the await, so its members are touched afterwards only
  // through this pointer.
  QPointer<TimerSendController> self(this);
  bool sent = false;
  try {
    sent = co_await m_onSend(command);
  } catch (const std::exception&) {
    sent = false;  // a failed send is not counted; the run goes on
  }
  if (!self || run != self->m_run) co_return;
  ++(sent ? self->m_sentCount : self->m_failedCount);
  emit self->changed();
}

int TimerSendController::intervalFromText(const QString& text) {
  return cycle_list::parseWholeNumber(text).value_or(kIntervalForBadText);
}

QString TimerSendController::adoptPanelInterval(int defaultIntervalMs) {
  if (m_intervalMs < 1) setIntervalMs(defaultIntervalMs);
  return QString::number(m_intervalMs);
}
