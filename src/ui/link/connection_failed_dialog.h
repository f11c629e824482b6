#pragma once
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPoint>
#include <functional>

#include "ui/kit/dialog_drag.h"

class CommonButton;

// The modal box that says the device could not be reached again: what to check, and the ways on — retry the
// link (unless hideRetry) or return to the connection page. Dragged by any point of it; Escape and clicks
// outside do nothing. At most one at a time.
class ConnectionFailedDialog : public QDialog {
  Q_OBJECT
 public:
  // Opens it over the context's window and completes when it has closed; nothing while one is showing.
  static QCoro::Task<void> show(QWidget* context, bool hideRetry, std::function<void()> onRetry,
                                std::function<void()> onReturn);
  static void hide();
  static bool isShowing();
  // The box on screen, if any (tests).
  static ConnectionFailedDialog* current();

  ConnectionFailedDialog(bool hideRetry, std::function<void()> onRetry, std::function<void()> onReturn,
                         QWidget* parent = nullptr);

  using QDialog::show;
  // nullptr when hidden.
  CommonButton* retryButton() const { return m_retryButton; }
  CommonButton* returnButton() const { return m_returnButton; }
  QPoint dragOffset() const { return m_drag.offset(); }
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  CommonButton* m_retryButton = nullptr;
  CommonButton* m_returnButton = nullptr;
  DialogDrag m_drag;
  bool m_closing = false;
};
