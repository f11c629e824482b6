#pragma once
#include <QCoro/QCoroTask>
#include <QDialog>
#include <functional>

#include "ui/kit/dialog_drag.h"

class QLabel;
class QPushButton;
class QTimer;

namespace kit {

// The countdown shown while a device restarts: 30 s counted once a second, then, once the caller has said whether
// the device came back, a completed state saying so whose OK button is the only way to close it (Escape and clicks
// outside do nothing). At most one at a time in a window. Its
// texts come from the caller, read again at every tick and whenever the caller calls refreshTexts(); dragged by any
// point of it.
class RestartDialog : public QDialog {
  Q_OBJECT
 public:
  enum class RestartDialogState { counting, completed };
  static constexpr int kSeconds = 30;

  struct Texts {
    // The counting line for the seconds left.
    std::function<QString(int)> counting{};
    QString completed{};
    // The end's text when the device did not come back.
    QString notBack{};
    QString ok{};
    // The line under the success text, and whether it shows.
    QString reconnect{};
    bool showReconnect = true;
  };
  struct Options {
    // The texts as they are now (language, link); asked for again whenever they may have changed.
    std::function<Texts()> texts{};
    // Runs when the count has run out, with the function to call once the caller knows whether the device came
    // back, which chooses the end's text. The count stays at 0 until then.
    std::function<void(std::function<void(bool cameBack)>)> onComplete{};
    // Runs once with the dialog before it shows: the caller ties what changes the texts to refreshTexts().
    std::function<void(RestartDialog*)> onOpened{};
  };

  // Opens the countdown over context's window and completes when it has closed. While one is open over that
  // window, completes at once without showing anything or calling back.
  static QCoro::Task<void> show(QWidget* context, Options options);
  // Whether a countdown opened by show() is open over window (the window of the widget given).
  static bool isShowing(QWidget* window);
  // The countdown show() opened over window, if any.
  static RestartDialog* current(QWidget* window);

  RestartDialog(int seconds, Options options, QWidget* parent = nullptr);

  using QDialog::show;
  int remainingSeconds() const { return m_remainingSeconds; }
  RestartDialogState state() const { return m_state; }
  // In the completed state: whether the device came back.
  bool cameBack() const { return m_cameBack; }
  QLabel* completedText() const { return m_completedText; }
  QPushButton* okButton() const { return m_okButton; }
  QLabel* reconnectText() const { return m_reconnectText; }
  QPoint dragOffset() const { return m_drag.offset(); }

  void reject() override;
  void refreshTexts();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void tick();
  void complete(bool cameBack);

  int m_seconds;
  int m_remainingSeconds;
  // Opened by show() and not yet closed.
  bool m_open = false;
  Options m_options;
  RestartDialogState m_state = RestartDialogState::counting;
  bool m_countedOut = false;
  bool m_cameBack = true;
  QTimer* m_timer;
  QWidget* m_counting;
  QWidget* m_completed;
  QWidget* m_endIcon;
  QLabel* m_countingText;
  QLabel* m_completedText;
  QLabel* m_reconnectText;
  QPushButton* m_okButton;
  DialogDrag m_drag;
};

}  // namespace kit
