#pragma once
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPoint>
#include <functional>

#include "ui/kit/dialog_drag.h"

class AppRoot;
class CommonButton;

// The modal box that says the device could not be reached again: what to check, and the ways on — retry the
// link (unless hideRetry) or return to the connection page. Dragged by any point of it; Escape and clicks
// outside do nothing. At most one at a time in a window.
class ConnectionFailedDialog : public QDialog {
  Q_OBJECT
 public:
  // Opens it over the context's window, in root's language, and completes when it has closed; nothing while one is
  // showing there.
  static QCoro::Task<void> show(QWidget* context, AppRoot* root, bool hideRetry, std::function<void()> onRetry,
                                std::function<void()> onReturn);
  // Closes the one open over window, if any (window null: the one opened without a window).
  static void hide(QWidget* window);
  static bool isShowing(QWidget* window);
  // The box on screen over window, if any.
  static ConnectionFailedDialog* current(QWidget* window);

  ConnectionFailedDialog(AppRoot* root, bool hideRetry, std::function<void()> onRetry, std::function<void()> onReturn,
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
  bool m_open = false;  // opened by show(): its window's box until hidden
  bool m_closing = false;
};
