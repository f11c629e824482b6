#include "ui/apply/config_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/api/root_text.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/overflow_text.h"
#include "ui/kit/text_style.h"

namespace {
QWidget* filledRow(QWidget* parent, const QColor& colour) {
  auto* row = new QWidget(parent);
  row->setAutoFillBackground(true);
  QPalette palette = row->palette();
  palette.setColor(QPalette::Window, colour);
  row->setPalette(palette);
  return row;
}
}  // namespace

ConfigAppBar::ConfigAppBar(const AppServices& services, Options options, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("configAppBar"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  options.titleBar.showBackButton = true;
  m_titleBar = new AppTitleBar(services, std::move(options.titleBar), this);
  column->addWidget(m_titleBar);

  QWidget* fileRow = filledRow(this, kit_palette::surface);
  fileRow->setObjectName(QStringLiteral("configFileRow"));
  fileRow->setFixedHeight(56);
  auto* row = new QHBoxLayout(fileRow);
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(8);
  row->addWidget(TextStyle::of(16, QFont::Medium, kit_palette::neutralText)
                     .label(options.fileInUseText + QStringLiteral(": "), fileRow));
  m_model = TextStyle::of(12, QFont::Normal, kit_palette::neutralMuted).label(options.modelCode, fileRow);
  m_model->setObjectName(QStringLiteral("configModelCode"));
  m_model->setContentsMargins(8, 2, 8, 2);
  m_model->setStyleSheet(
      QStringLiteral("QLabel { background: %1; border-radius: 4px; }").arg(kit_palette::css(kit_palette::fill)));
  // A chip as high as its text, in the middle of the row.
  row->addWidget(m_model, 0, Qt::AlignVCenter);
  m_fileName = new OverflowText(
      {.text = options.fileName, .style = TextStyle::of(14, QFont::Normal, kit_palette::neutralText)}, fileRow);
  m_fileName->setObjectName(QStringLiteral("configFileName"));
  // One line: its own height, so that the row can centre it.
  m_fileName->setFixedHeight(m_fileName->minimumSizeHint().height());
  row->addWidget(m_fileName, 1, Qt::AlignVCenter);
  CommonButton::Options end = CommonButton::primary(options.endConfigText);
  end.backgroundColor = end.hoverBackgroundColor = kit_palette::sentText;
  end.textColor = end.hoverTextColor = end.pressedTextColor = kit_palette::onAccent;
  end.onPressed = options.onEndConfig;
  auto* endButton = new CommonButton(end, fileRow);
  endButton->setObjectName(QStringLiteral("endConfigButton"));
  row->addWidget(endButton);
  column->addWidget(fileRow);

  QWidget* divider = filledRow(this, kit_palette::neutralLine);
  divider->setFixedHeight(1);
  column->addWidget(divider);
}
