/*
 * Keeps the shown side panel and the looks of the function bar's buttons in step with clicks,
 * popovers and runs. A handler settles the panel and the looks first and emits changed() last, so
 * a listener sees them already matching. The controllers are only asked isRunning(); nothing here
 * starts or stops a run.
 */
#include "core/debug/function_bar_state.h"

#include "core/debug/cycle_task_controller.h"
#include "core/debug/timer_send_controller.h"

FunctionBarState::FunctionBarState(const TimerSendController& timer, const CycleTaskController& cycle, QObject* parent)
    : QObject(parent), m_timerController(timer), m_cycleController(cycle) {}

FunctionBarState::Look FunctionBarState::drawnTimerLook() const {
  if (m_timer == Look::selected) return Look::selected;
  if (m_timerController.isRunning()) return Look::running;
  return Look::idle;
}

void FunctionBarState::reset() {
  m_shown = Panel::quick;
  m_lastShown.reset();
  m_quick = Look::selected;
  // Idle even during a timer run: drawnTimerLook() asks the controller and still gives running.
  m_timer = Look::idle;
  m_cycle = m_cycleController.isRunning() ? Look::running : Look::idle;
  m_split = Look::idle;
  emit changed();
}

void FunctionBarState::setCycleLook(Look look) {
  if (!m_cycleController.isRunning()) m_cycle = look;
}

void FunctionBarState::onQuickCommand() {
  if (m_shown == Panel::quick) {
    m_shown = Panel::none;
    m_quick = Look::idle;
  } else {
    m_shown = Panel::quick;
    m_quick = Look::selected;
    setCycleLook(Look::idle);
  }
  emit changed();
}

void FunctionBarState::onCycleSend() {
  if (m_shown == Panel::cycle) {
    m_shown = Panel::none;
    m_quick = Look::idle;
    setCycleLook(Look::idle);
  } else {
    m_shown = Panel::cycle;
    m_quick = Look::idle;
    setCycleLook(Look::selected);
  }
  emit changed();
}

void FunctionBarState::onCollapse() {
  if (m_shown != Panel::none) {
    // Only a collapse remembers a panel: with cycle shown, this call stores and hides it, and the
    // next one brings it back. With nothing remembered, quick opens.
    m_lastShown = m_shown;
    m_shown = Panel::none;
    m_quick = Look::idle;
    setCycleLook(Look::idle);
  } else if (m_lastShown == Panel::cycle) {
    m_shown = Panel::cycle;
    m_quick = Look::idle;
    setCycleLook(Look::selected);
  } else {
    m_shown = Panel::quick;
    m_quick = Look::selected;
    setCycleLook(Look::idle);
  }
  emit changed();
}

void FunctionBarState::onPopoverChanged(const QString& name, bool open) {
  if (name == QLatin1String("timerSend")) {
    // A popover closing during a run must not turn the running look into idle.
    if (m_timerController.isRunning()) return;
    m_timer = open ? Look::selected : Look::idle;
  } else if (name == QLatin1String("timeStampSplit")) {
    m_split = open ? Look::selected : Look::idle;
  } else {
    return;
  }
  emit changed();
}

void FunctionBarState::onTimerChanged() {
  // The end of a run leaves m_timer at running, which drawnTimerLook() then reads as idle.
  if (!m_timerController.isRunning() || m_timer == Look::running) return;
  m_timer = Look::running;
  emit changed();
}

void FunctionBarState::onCycleChanged() {
  // Written to m_cycle directly, because setCycleLook() refuses any change during a run.
  const Look look = m_cycleController.isRunning() ? Look::running
                    : m_shown == Panel::cycle     ? Look::selected
                                                  : Look::idle;
  if (look == m_cycle) return;
  m_cycle = look;
  emit changed();
}
