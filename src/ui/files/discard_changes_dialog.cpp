#include "ui/files/discard_changes_dialog.h"

#include "ui/kit/dialog_wait.h"

DiscardChangesDialog::DiscardChangesDialog(std::function<void()> onConfirm, std::function<void()> onCancel,
                                           QWidget* parent)
    : ConfirmDialog(QStringLiteral("gui_discardChanges"), QStringLiteral("gui_discardDescription"),
                    QStringLiteral("gui_confirmLeave"), false, parent),
      m_onConfirm(std::move(onConfirm)),
      m_onCancel(std::move(onCancel)) {
  setObjectName(QStringLiteral("discardChangesDialog"));
}

void DiscardChangesDialog::confirm() {
  if (m_onConfirm) m_onConfirm();
}

void DiscardChangesDialog::cancel() {
  if (m_onCancel) m_onCancel();
  reject();
}

QCoro::Task<bool> DiscardChangesDialog::ask(QWidget* context) {
  auto* dialog = new DiscardChangesDialog(nullptr, nullptr, context ? context->window() : nullptr);
  dialog->m_onConfirm = [dialog] { dialog->accept(); };
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  bool accepted = false;
  QObject::connect(dialog, &QDialog::accepted, dialog, [&accepted] { accepted = true; });
  co_await dialog_wait::openAndWait(dialog);
  co_return accepted;
}
