#include "ui/device/common_error_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/kit/common_button.h"
#include "ui/kit/dialog_box.h"
#include "ui/kit/error_badge.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"

namespace {
constexpr int kWidth = 450;
const QColor kBadge(0xEB, 0x4F, 0x4F);

QLabel* label(const QString& text, int pixelSize, bool bold, Qt::Alignment alignment, const QColor& color,
              QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(kitFont(pixelSize, bold ? QFont::Bold : QFont::Normal));
  l->setAlignment(alignment);
  l->setWordWrap(true);
  l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
  return l;
}
}  // namespace

CommonErrorDialog::CommonErrorDialog(const QString& title, const QString& message, const QString& tipsTitle,
                                     const QStringList& tips, const QString& buttonText, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setModal(true);
  setAttribute(Qt::WA_TranslucentBackground);

  auto* body = new QWidget(this);
  body->setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 24, 0, 0);
  column->setSpacing(0);
  column->addWidget(new ErrorBadge(kBadge, body), 0, Qt::AlignHCenter);
  column->addSpacing(16);
  column->addWidget(label(title, 16, true, Qt::AlignCenter, kit_palette::text, body));
  column->addSpacing(12);
  auto* messageRow = new QHBoxLayout;
  messageRow->setContentsMargins(32, 0, 32, 0);
  messageRow->addWidget(label(message, 14, false, Qt::AlignCenter, kit_palette::icon, body));
  column->addLayout(messageRow);
  if (tips.isEmpty()) {
    column->addSpacing(24);
  } else {
    auto* tipsBox = new QVBoxLayout;
    tipsBox->setContentsMargins(24, 16, 24, 16);
    tipsBox->setSpacing(0);
    auto* divider = new QFrame(body);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: #E5E6EB; border: none;"));
    tipsBox->addWidget(divider);
    tipsBox->addSpacing(16);
    QLabel* tipsHeading = label(tipsTitle, 14, false, Qt::AlignLeft | Qt::AlignVCenter, kit_palette::text, body);
    tipsHeading->setObjectName(QStringLiteral("tipsTitle"));
    tipsBox->addWidget(tipsHeading);
    tipsBox->addSpacing(12);
    for (const QString& tip : tips) {
      tipsBox->addWidget(_buildConnectionTipItem(tip, body));
      tipsBox->addSpacing(6);
    }
    column->addLayout(tipsBox);
  }

  QWidget* footer = dialog_box::footer(this);
  footer->setFixedWidth(kWidth);
  auto* footerLayout = new QHBoxLayout(footer);
  footerLayout->setContentsMargins(24, 16, 24, 16);
  CommonButton::Options options = CommonButton::primary(buttonText);
  options.onPressed = [this] { accept(); };
  m_button = new CommonButton(options, footer);
  dialog_box::addFooterButton(footerLayout, m_button);

  dialog_box::stack(this, body, footer);
}

QWidget* CommonErrorDialog::_buildConnectionTipItem(const QString& tip, QWidget* parent) {
  QLabel* row = label(QStringLiteral("• ") + tip, 13, false, Qt::AlignLeft | Qt::AlignTop, kit_palette::icon, parent);
  row->setObjectName(QStringLiteral("tip"));
  return row;
}

void CommonErrorDialog::paintEvent(QPaintEvent*) { dialog_box::paint(this); }
