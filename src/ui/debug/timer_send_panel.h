#pragma once
#include <QPointer>
#include <QWidget>

class AppRoot;
class CommonButton;
class QLabel;
class QLineEdit;
class TimerSendController;
class UnitInputField;

// The timer popover's content: the command and the interval (locked while running), start or end, and the count of
// the run. It edits the page's controller only; the run lives there and goes on when the popover closes.
class TimerSendPanel : public QWidget {
  Q_OBJECT
 public:
  TimerSendPanel(AppRoot* root, TimerSendController& controller, int defaultIntervalMs, QWidget* parent = nullptr);

  QLineEdit* commandField() const;
  QLineEdit* intervalField() const;
  CommonButton* startButton() const { return m_button; }
  QLabel* countLabel() const { return m_count; }
  void _onStartOrStop();

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The popover measures its content by its hint: the hint keeps the panel's set width.
  QSize sizeHint() const override;

 private:
  void refresh();

  AppRoot* m_root;
  QPointer<TimerSendController> m_timerController;
  UnitInputField* m_command = nullptr;
  UnitInputField* m_interval = nullptr;
  CommonButton* m_button = nullptr;
  QLabel* m_count = nullptr;
};
