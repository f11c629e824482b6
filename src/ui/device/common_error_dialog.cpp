/*
 * Builds a frameless modal box from two parts of equal width, a body with the message and a footer
 * with the button. The constructor fills both from the caller's texts and hands them to
 * dialog_box::stack(); afterwards the only action wired here is the button, which accepts the
 * dialog.
 */
#include "ui/device/common_error_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/kit/common_button.h"
#include "ui/kit/dialog_box.h"
#include "ui/kit/error_badge.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/text_style.h"

namespace {
constexpr int kErrorDialogWidth = 450;
}  // namespace

CommonErrorDialog::CommonErrorDialog(const QString& title, const QString& message, const QString& tipsTitle,
                                     const QStringList& tips, const QString& buttonText, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setModal(true);
  // Whatever paintEvent() leaves unpainted lets the window behind show through.
  setAttribute(Qt::WA_TranslucentBackground);

  auto* body = new QWidget(this);
  body->setFixedWidth(kErrorDialogWidth);
  auto* column = new QVBoxLayout(body);
  // No side margins here, since each row brings its own: 32 px around the message leaves it 450 -
  // 64 = 386 px.
  column->setContentsMargins(0, 24, 0, 0);
  column->setSpacing(0);
  column->addWidget(new ErrorBadge(kit_palette::failure, body), 0, Qt::AlignHCenter);
  column->addSpacing(16);
  column->addWidget(TextStyle::dialogTitle().label(title, body, kCentredLines));
  column->addSpacing(12);
  auto* messageRow = new QHBoxLayout;
  messageRow->setContentsMargins(32, 0, 32, 0);
  messageRow->addWidget(TextStyle::body(kit_palette::icon).label(message, body, kCentredLines));
  column->addLayout(messageRow);
  if (tips.isEmpty()) {
    // Stands in for the bottom margin that the tips box would otherwise bring.
    column->addSpacing(24);
  } else {
    auto* tipsBox = new QVBoxLayout;
    tipsBox->setContentsMargins(24, 16, 24, 16);
    tipsBox->setSpacing(0);
    tipsBox->addWidget(dialog_box::divider(body));
    tipsBox->addSpacing(16);
    QLabel* tipsHeading = TextStyle::body().label(tipsTitle, body, kLeftLines);
    tipsHeading->setObjectName(QStringLiteral("tipsTitle"));
    tipsBox->addWidget(tipsHeading);
    tipsBox->addSpacing(12);
    for (const QString& tip : tips) {
      tipsBox->addWidget(_buildConnectionTipItem(tip, body));
      // The gap follows the last tip too, so 6 + 16 = 22 px remain below it.
      tipsBox->addSpacing(6);
    }
    column->addLayout(tipsBox);
  }

  QWidget* footer = dialog_box::footer(this);
  footer->setFixedWidth(kErrorDialogWidth);
  auto* footerLayout = new QHBoxLayout(footer);
  footerLayout->setContentsMargins(24, 16, 24, 16);
  CommonButton::Options options = CommonButton::primary(buttonText);
  options.onPressed = [this] { accept(); };
  m_button = new CommonButton(options, footer);
  dialog_box::addFooterButton(footerLayout, m_button);

  dialog_box::stack(this, body, footer);
}

QWidget* CommonErrorDialog::_buildConnectionTipItem(const QString& tip, QWidget* parent) {
  // The bullet is part of the text, so the further lines of a long tip start under the bullet.
  QLabel* row =
      TextStyle::of(13, QFont::Normal, kit_palette::icon)
          .label(QStringLiteral("• ") + tip, parent, {.alignment = Qt::AlignLeft | Qt::AlignTop, .wordWrap = true});
  row->setObjectName(QStringLiteral("tip"));
  return row;
}

void CommonErrorDialog::paintEvent(QPaintEvent*) { dialog_box::paint(this); }
