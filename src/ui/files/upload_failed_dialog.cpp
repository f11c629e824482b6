/*
 * A single coroutine builds the error box, suspends until it closes and then frees it.
 */
#include "ui/files/upload_failed_dialog.h"

#include <QPointer>
#include <QWidget>

#include "core/api/root_text.h"
#include "ui/device/common_error_dialog.h"
#include "ui/kit/dialog_wait.h"

QCoro::Task<void> showUploadFailedDialog(AppRoot* root, QWidget* context, QString message) {
  QPointer<CommonErrorDialog> dialog = new CommonErrorDialog(
      rootText(root, QStringLiteral("gui_uploadFailed")), message, rootText(root, QStringLiteral("gui_uploadPrompts")),
      QStringList(), rootText(root, QStringLiteral("gui_confirm")), context ? context->window() : nullptr);
  dialog->setObjectName(QStringLiteral("uploadFailedDialog"));
  co_await dialog_wait::openAndWait(dialog);
  // The box may already be destroyed after the wait; the QPointer is then null and there is
  // nothing left to free.
  if (dialog) dialog->deleteLater();
}
