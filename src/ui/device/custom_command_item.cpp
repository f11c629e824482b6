/*
 * Shows one saved command as a row of fixed height, with a delete button that runs the caller's
 * callback. The row does not remove itself; that is left to the callback.
 */
#include "ui/device/custom_command_item.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/kit/kit_palette.h"
#include "ui/kit/text_style.h"

CustomCommandItem::CustomCommandItem(const CommandConfig& command, std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), m_commandText(command.command) {
  setFixedHeight(kHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 12, 10);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(4);
  QLabel* name = TextStyle::of(14, QFont::Bold).label(command.name, this);
  // Starts empty because the width is not known yet; resizeEvent() fills it in.
  m_command = TextStyle::of(13, QFont::Normal, kit_palette::secondaryText).label(QString(), this);
  m_command->setToolTip(command.command);
  // Ignored lets the label shrink below its text, so a long command cannot widen the row.
  m_command->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(name);
  texts->addWidget(m_command);
  row->addLayout(texts, 1);
  m_delete = new QToolButton(this);
  m_delete->setIcon(QIcon(QStringLiteral(":/kit/title_bar/close.svg")));
  m_delete->setIconSize(QSize(14, 14));
  m_delete->setAutoRaise(true);
  m_delete->setCursor(Qt::PointingHandCursor);
  m_delete->setAccessibleName(QStringLiteral("delete ") + command.name);
  connect(m_delete, &QToolButton::clicked, this, [onDelete = std::move(onDelete)] { onDelete(); });
  row->addWidget(m_delete, 0, Qt::AlignVCenter);
}

void CustomCommandItem::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Cut from the stored full text, not from the label's, so a wider row shows more again.
  m_command->setText(m_command->fontMetrics().elidedText(m_commandText, Qt::ElideRight, m_command->width()));
}
