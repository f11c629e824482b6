#pragma once
#include <qcoro/qcorotask.h>
#include <functional>

#include "ui/device/confirm_dialog.h"

// The question before unsaved changes are dropped: "gui_confirmLeave" runs the confirm action only (closing
// the dialog is up to it); "gui_cancel" runs the cancel action, then closes without a result.
class DiscardChangesDialog : public ConfirmDialog {
  Q_OBJECT
 public:
  DiscardChangesDialog(std::function<void()> onConfirm, std::function<void()> onCancel, QWidget* parent);

  // Asks over context's window: true once "gui_confirmLeave" was chosen; false when cancelled or dismissed.
  static QCoro::Task<bool> ask(QWidget* context);

 protected:
  void confirm() override;
  void cancel() override;

 private:
  std::function<void()> m_onConfirm;
  std::function<void()> m_onCancel;
};
