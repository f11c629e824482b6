/*
 * Lays out a frameless modal question with a title, a text and two buttons, whose presses go to
 * the virtual confirm() and cancel(). The texts are looked up once, during construction; a
 * subclass can replace the question afterwards through setText().
 */
#include "ui/device/confirm_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/api/root_text.h"
#include "ui/kit/common_button.h"
#include "ui/kit/dialog_box.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/text_style.h"

namespace {
constexpr int kConfirmDialogWidth = 450;
}  // namespace

ConfirmDialog::ConfirmDialog(AppRoot* root, const QString& titleKey, const QString& textKey, const QString& confirmKey,
                             bool destructive, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setModal(true);
  setAttribute(Qt::WA_TranslucentBackground);

  auto* body = new QWidget(this);
  body->setFixedWidth(kConfirmDialogWidth);
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(24, 24, 24, 24);
  bodyLayout->setSpacing(12);
  m_title = TextStyle::dialogTitle().label(rootText(root, titleKey), body, {.wordWrap = true});
  bodyLayout->addWidget(m_title);
  m_text = TextStyle::body(kit_palette::icon).label(rootText(root, textKey), body, {.wordWrap = true});
  bodyLayout->addWidget(m_text);

  QWidget* footer = dialog_box::footer(this);
  footer->setFixedWidth(kConfirmDialogWidth);
  auto* buttons = new QHBoxLayout(footer);
  buttons->setContentsMargins(24, 16, 24, 16);
  buttons->setSpacing(24);
  const QString confirmText = rootText(root, confirmKey);
  CommonButton::Options confirmOptions =
      destructive ? CommonButton::danger(confirmText) : CommonButton::primary(confirmText);
  // The virtual call is made at the press, when the subclass is fully constructed, so its override
  // runs.
  confirmOptions.onPressed = [this] { confirm(); };
  m_confirm = new CommonButton(confirmOptions, footer);
  CommonButton::Options cancelOptions = CommonButton::neutral(rootText(root, QStringLiteral("gui_cancel")));
  // Only this button leads to cancel(). The Escape key makes QDialog call reject() directly, which
  // lets a subclass tell dismissing from cancelling.
  cancelOptions.onPressed = [this] { cancel(); };
  m_cancel = new CommonButton(cancelOptions, footer);
  // The order of these two calls is the order in which the buttons enter the footer: confirming
  // first.
  dialog_box::addFooterButton(buttons, m_confirm);
  dialog_box::addFooterButton(buttons, m_cancel);

  dialog_box::stack(this, body, footer);
}

void ConfirmDialog::setText(const QString& text) { m_text->setText(text); }

void ConfirmDialog::paintEvent(QPaintEvent*) { dialog_box::paint(this); }
