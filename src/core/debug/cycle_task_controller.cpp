/*
 * Sends the list's entries in order, cycle after cycle, from one coroutine that start() begins.
 * stop() only lowers m_running; the coroutine notices at its next stillRuns() check. The
 * controller may be destroyed during a wait, so the loop reaches its members through a QPointer.
 */
#include "core/debug/cycle_task_controller.h"

#include <QPointer>
#include <algorithm>
#include <exception>

#include "core/util/clock.h"
#include "core/util/pause.h"

CycleTaskController::CycleTaskController(QObject* parent) : QObject(parent) {}

CycleTaskController::~CycleTaskController() { dispose(); }

void CycleTaskController::setCycleCount(int count) {
  if (count < 1) return;
  m_cycleCount = count;
}

void CycleTaskController::stop() {
  if (!m_running) return;
  m_running = false;
  emit changed();
}

void CycleTaskController::dispose() {
  stop();
  // Comes after stop(), so listeners still hear that a running cycle ended.
  disconnect(this, &CycleTaskController::changed, nullptr, nullptr);
}

double CycleTaskController::progress() const {
  if (m_cycleCount < 1) return 0.0;
  return std::clamp(static_cast<double>(m_currentCycle) / m_cycleCount, 0.0, 1.0);
}

QCoro::Task<void> CycleTaskController::start() {
  if (m_running || m_items.isEmpty() || m_cycleCount < 1) co_return;
  QPointer<CycleTaskController> self(this);
  const quint64 run = ++m_run;
  m_running = true;
  m_sentCount = 0;
  m_failedCount = 0;
  m_currentCycle = 0;
  emit changed();

  for (int cycle = 1; self && cycle <= self->m_cycleCount && self->stillRuns(run); ++cycle) {
    self->m_currentCycle = cycle;
    emit self->changed();
    for (qsizetype j = 0; self && self->stillRuns(run) && j < self->m_items.size(); ++j) {
      // A copy, because the list may be replaced while the send is awaited.
      const CycleCommandItem item = self->m_items.at(j);
      const qint64 before = clock_source::nowMs();
      bool sent = false;
      if (self->m_onSend) {
        try {
          sent = co_await self->m_onSend(item);
        } catch (const std::exception&) {
          sent = false;  // a failing send leaves the run going, as a refused send does
        }
        if (!self) co_return;
        // A send that completes after stop() still counts; one overtaken by a newer run does not
        // touch that run's counters.
        if (run == self->m_run) ++(sent ? self->m_sentCount : self->m_failedCount);
      }
      // The interval counts from before the send: with 1000 ms and a send of 300 ms, 700 ms
      // remain; a send of 1200 ms leaves no pause.
      const qint64 remaining = item.intervalMs - (clock_source::nowMs() - before);
      if (remaining > 0) co_await clock_source::pause(static_cast<int>(std::min<qint64>(remaining, INT_MAX)));
    }
  }
  // A stopped run was already reported idle; an overtaken one must not touch the newer run.
  if (self && self->stillRuns(run)) {
    self->m_running = false;
    emit self->changed();
  }
}
