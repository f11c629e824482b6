/*
 * Turns a delete question into an awaited answer: confirm() and cancel() store it before closing,
 * and show() reads it after the wait.
 */
#include "ui/device/delete_dialog.h"

#include <QPointer>

#include "core/api/root_text.h"
#include "ui/kit/dialog_wait.h"

DeleteDialog::DeleteDialog(AppRoot* root, QWidget* parent, const QString& fileName)
    : ConfirmDialog(root, QStringLiteral("gui_deleteFile"), QStringLiteral("gui_deleteConfigWarning"),
                    QStringLiteral("gui_DeleteAck"), true, parent) {
  if (!fileName.isEmpty()) setText(rootText(root, QStringLiteral("gui_deleteNamedConfigWarning"), {fileName}));
}

QCoro::Task<std::optional<bool>> DeleteDialog::show(AppRoot* root, QWidget* context, QString fileName) {
  QPointer<DeleteDialog> dialog = new DeleteDialog(root, context ? context->window() : nullptr, fileName);
  co_await dialog_wait::openAndWait(dialog);
  // The parent window may be destroyed during the wait and take the dialog with it; then there is
  // nothing left to read or delete.
  if (!dialog) co_return std::nullopt;
  const std::optional<bool> result = dialog->m_result;
  dialog->deleteLater();
  co_return result;
}

void DeleteDialog::confirm() {
  if (!isVisible()) return;
  m_result = true;
  accept();
}

void DeleteDialog::cancel() {
  m_result = false;
  reject();
}
