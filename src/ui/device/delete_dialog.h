#pragma once
#include <qcoro/qcorotask.h>
#include <optional>

#include "ui/device/confirm_dialog.h"

// "Delete the file?": true through the confirming button, false through "gui_cancel", no value when dismissed.
// Given a file name, the question names that file. Its texts are in the language of root.
class DeleteDialog : public ConfirmDialog {
  Q_OBJECT
 public:
  DeleteDialog(AppRoot* root, QWidget* parent, const QString& fileName = QString());

  // Opens it over context's window and completes with its result.
  static QCoro::Task<std::optional<bool>> show(AppRoot* root, QWidget* context, QString fileName = QString());
  std::optional<bool> choice() const { return m_result; }

 protected:
  void confirm() override;
  void cancel() override;

 private:
  std::optional<bool> m_result;
};
