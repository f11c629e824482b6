#pragma once
#include <QCoro/QCoroTask>
#include <QDialog>
#include <functional>

#include "ui/kit/dialog_drag.h"

class QLabel;
class QPushButton;
class QTimer;

namespace kit {

// The countdown shown while a device restarts: 30 s counted once a second, then a completed state whose OK
// button is the only way to close it (Escape and clicks outside do nothing). At most one at a time. Redrawn when
// the language changes and whenever the device link notifies; dragged by any point of it.
class RestartDialog : public QDialog {
  Q_OBJECT
 public:
  enum class RestartDialogState { counting, completed };
  static constexpr int kSeconds = 30;

  // Opens the countdown over context's window and completes when it has closed; onComplete runs when the
  // count has run out. While one is open, completes at once without showing anything or calling onComplete.
  static QCoro::Task<void> show(QWidget* context, std::function<void()> onComplete);
  static bool isShowing();
  // The countdown on screen, if any (tests).
  static RestartDialog* current();

  RestartDialog(int seconds, std::function<void()> onComplete, QWidget* parent = nullptr);
  ~RestartDialog() override;

  using QDialog::show;
  int remainingSeconds() const { return m_remainingSeconds; }
  RestartDialogState state() const { return m_state; }
  QPushButton* okButton() const { return m_okButton; }
  // "gui_willReconnectSoon" under the success text: shown unless the link is serial (a serial link reopens
  // the port itself when the count has run out).
  QLabel* reconnectText() const { return m_reconnectText; }
  QPoint dragOffset() const { return m_drag.offset(); }

  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void tick();
  void refreshTexts();

  int m_seconds;
  int m_remainingSeconds;
  std::function<void()> m_onComplete;
  RestartDialogState m_state = RestartDialogState::counting;
  QTimer* m_timer;
  QWidget* m_counting;
  QWidget* m_completed;
  QLabel* m_countingText;
  QLabel* m_completedText;
  QLabel* m_reconnectText;
  QPushButton* m_okButton;
  DialogDrag m_drag;
};

}  // namespace kit
