#pragma once
#include <qcoro/qcorotask.h>
#include <functional>

#include "ui/device/confirm_dialog.h"

// The question before unsaved changes are dropped: "gui_confirmLeave" runs the confirm action only (closing
// the dialog is up to it); "gui_cancel" runs the cancel action, then closes without a result. The dialog lies
// over the whole of its window with the box in the middle, so a click beside the box reaches it: that click
// closes it without a result, as Escape does.
class DiscardChangesDialog : public ConfirmDialog {
  Q_OBJECT
 public:
  // root: the window's root, whose language the texts are in.
  DiscardChangesDialog(AppRoot* root, std::function<void()> onConfirm, std::function<void()> onCancel, QWidget* parent);

  // Asks over context's window: true once "gui_confirmLeave" was chosen; false when cancelled or dismissed.
  static QCoro::Task<bool> ask(AppRoot* root, QWidget* context);

  // The white box, in the dialog's coordinates.
  QRect box() const;

 protected:
  void confirm() override;
  void cancel() override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void cover();

  std::function<void()> m_onConfirm;
  std::function<void()> m_onCancel;
  QWidget* m_box;
};
