#pragma once
#include <QScrollArea>
#include <functional>

#include "core/debug/function_bar_state.h"

class AppRoot;
class BorderGrayButton;
class BorderLightButton;
class QStackedWidget;
class TimeStampSplitController;
class TimerSendController;
class VelkPopover;

// The row of four buttons over the debug page's input: quick commands, timer send (a popover), cycle send and the
// time-stamp split (a popover). Each button shows its look from the page's FunctionBarState; the strip scrolls
// sideways when the window is too narrow.
class FunctionBar : public QScrollArea {
  Q_OBJECT
 public:
  FunctionBar(AppRoot* root, FunctionBarState& state, TimerSendController& timer, TimeStampSplitController& split,
              QWidget* parent = nullptr);

  // The button of a function ("quickCommand", "timerSend", "cycleSend", "timeStampSplit") in its current look.
  QWidget* button(const QString& name) const;
  BorderLightButton* lightButton(const QString& name) const;
  VelkPopover* timerPopover() const { return m_timerPopover; }
  VelkPopover* splitPopover() const { return m_splitPopover; }
  // Brings the looks and the split label up to date.
  void refresh();

 private:
  struct Slot {
    QString name;
    QStackedWidget* stack = nullptr;
    BorderLightButton* light = nullptr;
    BorderGrayButton* gray = nullptr;
  };
  Slot makeSlot(const QString& name, const char* key, std::function<void()> onTap);
  static void setLook(Slot& slot, FunctionBarState::Look look);

  AppRoot* m_root;
  FunctionBarState& m_state;
  TimerSendController& m_timer;
  TimeStampSplitController& m_split;
  QList<Slot> m_slots;
  VelkPopover* m_timerPopover = nullptr;
  VelkPopover* m_splitPopover = nullptr;
};
