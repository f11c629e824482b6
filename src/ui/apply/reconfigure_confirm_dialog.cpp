/*
 * Asks whether one device is to be configured again and hands back yes, no or no answer. ask()
 * builds the dialog, opens it over context's window and suspends its caller until the dialog
 * closes. Both buttons go through answerWith(), which stores the choice in m_answer before
 * closing, and ask() reads it from there when it resumes.
 */
#include "ui/apply/reconfigure_confirm_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "core/api/root_text.h"
#include "ui/kit/common_button.h"
#include "ui/kit/dialog_box.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/text_style.h"

ReconfigureConfirmDialog::ReconfigureConfirmDialog(AppRoot* root, QWidget* context, const QString& imei)
    : LayerDialog(context, true) {
  setObjectName(QStringLiteral("reconfigureConfirmDialog"));
  content()->setContentsMargins(24, 24, 24, 24);
  content()->setSpacing(12);
  QLabel* title = TextStyle::of(16, QFont::Bold, kit_palette::neutralText)
                      .label(rootText(root, QStringLiteral("gui_reconfigureTitle")), nullptr, kLeftLines);
  title->setObjectName(QStringLiteral("reconfigureTitle"));
  content()->addWidget(title);
  QLabel* tip = TextStyle::body(kit_palette::icon)
                    .label(rootText(root, QStringLiteral("gui_reconfigureTip"), {imei}), nullptr, kLeftLines);
  tip->setObjectName(QStringLiteral("reconfigureTip"));
  content()->addWidget(tip);

  auto* buttons = new QHBoxLayout(footer());
  buttons->setContentsMargins(24, 16, 24, 16);
  buttons->setSpacing(24);
  CommonButton::Options confirm = CommonButton::primary(rootText(root, QStringLiteral("gui_confirm")));
  confirm.fontSize = 14;
  confirm.onPressed = [this] { answerWith(true); };
  auto* confirmButton = new CommonButton(confirm, footer());
  confirmButton->setObjectName(QStringLiteral("reconfigureConfirm"));
  CommonButton::Options cancel = CommonButton::neutral(rootText(root, QStringLiteral("gui_cancel")));
  cancel.fontSize = 14;
  cancel.onPressed = [this] { answerWith(false); };
  auto* cancelButton = new CommonButton(cancel, footer());
  cancelButton->setObjectName(QStringLiteral("reconfigureCancel"));
  dialog_box::addFooterButton(buttons, confirmButton);
  dialog_box::addFooterButton(buttons, cancelButton);
}

// Both answers close through accept(), so the dialog's result code can't tell yes from no;
// m_answer does. It is set first because closing ends the wait in ask(), which then reads it. An
// optional holding false still tests as true, so callers must look at the value inside as well.
void ReconfigureConfirmDialog::answerWith(bool value) {
  m_answer = value;
  accept();
}

QCoro::Task<std::optional<bool>> ReconfigureConfirmDialog::ask(AppRoot* root, QWidget* context, QString imei) {
  QPointer<ReconfigureConfirmDialog> dialog(new ReconfigureConfirmDialog(root, context, imei));
  co_await openAndWait(dialog);
  // Still there until the event loop deletes it; gone with its window it gave no answer.
  co_return dialog ? dialog->answer() : std::nullopt;
}
