#pragma once
#include <QObject>
#include <QString>
#include <optional>

class TimerSendController;
class CycleTaskController;

// The debug page's side panel (quick commands, cycle send or none) and the looks of the function bar's four
// buttons. A cycle run keeps its button running whatever panel is shown; hiding a panel stops nothing.
class FunctionBarState : public QObject {
  Q_OBJECT
 public:
  enum class Panel { quick, cycle, none };
  enum class Look { idle, selected, running };

  FunctionBarState(const TimerSendController& timer, const CycleTaskController& cycle, QObject* parent = nullptr);

  Panel shownPanel() const { return m_shown; }
  std::optional<Panel> lastShownPanel() const { return m_lastShown; }
  Look quickLook() const { return m_quick; }
  Look timerLook() const { return m_timer; }
  Look cycleLook() const { return m_cycle; }
  Look splitLook() const { return m_split; }
  // The timer button as drawn: running while a run is on unless selected; a running look without a run is idle.
  Look drawnTimerLook() const;

  // A new visit: quick shown and selected, the rest idle, nothing remembered.
  void reset();
  void onQuickCommand();
  void onCycleSend();
  void onCollapse();
  // "timerSend" or "timeStampSplit".
  void onPopoverChanged(const QString& name, bool open);
  void onTimerChanged();
  void onCycleChanged();

 signals:
  void changed();

 private:
  // Idle or selected for the cycle button, unless a cycle run holds it running.
  void setCycleLook(Look look);

  const TimerSendController& m_timerController;
  const CycleTaskController& m_cycleController;
  Panel m_shown = Panel::quick;
  std::optional<Panel> m_lastShown;
  Look m_quick = Look::selected;
  Look m_timer = Look::idle;
  Look m_cycle = Look::idle;
  Look m_split = Look::idle;
};
