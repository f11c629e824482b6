#pragma once
#include <QWidget>
#include <memory>

#include "core/debug/timeout_panel_state.h"

class AppRoot;
class CommonButton;
class PopoverController;
class QAbstractButton;
class QLabel;
class QLineEdit;
class TimeStampSplitController;
class UnitInputField;

// The split popover's content: the local switch, the timeout field (editable only while the switch is on) and
// "gui_save", which stores both and closes the popover, or, for a timeout outside the allowed range, shows a note
// under the field and stays open.
class TimeoutPanel : public QWidget {
  Q_OBJECT
 public:
  TimeoutPanel(AppRoot* root, std::shared_ptr<PopoverController> popover, TimeStampSplitController& controller,
               QWidget* parent = nullptr);

  TimeoutPanelState& state() { return m_state; }
  QAbstractButton* toggle() const { return m_toggle; }
  QLineEdit* timeoutField() const;
  CommonButton* saveButton() const { return m_save; }
  // The note shown while a saved timeout lies outside the allowed range.
  QLabel* rangeNote() const { return m_rangeNote; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The popover measures its content by its hint: the hint keeps the panel's set width.
  QSize sizeHint() const override;

 private:
  void refresh();

  AppRoot* m_root;
  std::shared_ptr<PopoverController> m_popover;
  TimeoutPanelState m_state;
  QAbstractButton* m_toggle = nullptr;
  UnitInputField* m_field = nullptr;
  QLabel* m_rangeNote = nullptr;
  CommonButton* m_save = nullptr;
};
