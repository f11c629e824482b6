#include "ui/apply/config_record_row.h"

#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>

#include "core/api/root_text.h"
#include "core/apply/configuarion_apply_page_state.h"
#include "core/link/communication_manager.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/text_style.h"

namespace {
constexpr int kRowHeight = 52;
constexpr int kButtonHeight = 28;

struct ChipLook {
  QColor text;
  QColor fill;
};

ChipLook chipLook(const QString& status) {
  if (status == QLatin1String("success")) return {kit_palette::resultDone, kit_palette::resultDoneFill};
  if (status == QLatin1String("failed")) return {kit_palette::resultFailed, kit_palette::resultFailedFill};
  return {kit_palette::resultPending, kit_palette::resultPendingFill};
}
}  // namespace

QString ConfigRecordRow::statusKey(const QString& status) {
  if (status == QLatin1String("success")) return QStringLiteral("gui_complete");
  if (status == QLatin1String("failed")) return QStringLiteral("gui_failed");
  return QStringLiteral("gui_configuring");
}

ConfigRecordRow::ConfigRecordRow(AppRoot* root, int index, QString imei, QString status,
                                 std::function<void(const QString&)> onShowRecords, QWidget* parentContext)
    : QWidget(parentContext),
      m_root(root),
      m_index(index),
      m_imei(std::move(imei)),
      m_status(std::move(status)),
      m_onShowRecords(std::move(onShowRecords)) {
  setObjectName(QStringLiteral("configRecordRow"));
  setFixedHeight(kRowHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(0);
  const TextStyle body = TextStyle::body();
  row->addWidget(body.label(QString::number(m_index + 1), this), kNumberShare);
  QLabel* imeiLabel = body.label(m_imei, this, {.plainText = true});
  imeiLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(imeiLabel, kImeiShare);

  auto* chipCell = new QWidget(this);
  auto* chipRow = new QHBoxLayout(chipCell);
  chipRow->setContentsMargins(0, 0, 0, 0);
  const ChipLook look = chipLook(m_status);
  m_chip = TextStyle::of(12, QFont::Normal, look.text).label(rootText(m_root, statusKey(m_status)), chipCell);
  m_chip->setObjectName(QStringLiteral("statusChip"));
  m_chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 12px; padding: 4px 12px; }")
                            .arg(kit_palette::css(look.text), kit_palette::css(look.fill)));
  chipRow->addWidget(m_chip, 0, Qt::AlignLeft | Qt::AlignVCenter);
  chipRow->addStretch(1);
  row->addWidget(chipCell, kStatusShare);
  row->addSpacing(kGap);

  auto* buttonCell = new QWidget(this);
  buttonCell->setFixedWidth(kButtonWidth);
  auto* buttonRow = new QHBoxLayout(buttonCell);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  CommonButton::Options options = CommonButton::neutral(rootText(m_root, QStringLiteral("gui_commandRecord")));
  options.icon = QIcon(QStringLiteral(":/assets/icon_history_sidebar_off@2x.png"));
  options.iconSize = QSize(14, 14);
  options.onPressed = [this] {
    if (m_onShowRecords) m_onShowRecords(m_imei);
  };
  m_button = new CommonButton(std::move(options), buttonCell);
  m_button->setObjectName(QStringLiteral("commandRecordButton"));
  m_button->setFixedHeight(kButtonHeight);
  m_button->setVisible(false);
  buttonRow->addWidget(m_button, 0, Qt::AlignCenter);
  row->addWidget(buttonCell);
}

void ConfigRecordRow::setHovered(bool hovered) {
  if (_isHovered == hovered) return;
  _isHovered = hovered;
  m_button->setVisible(hovered);
  update();
}

void ConfigRecordRow::enterEvent(QEnterEvent* event) {
  setHovered(true);
  QWidget::enterEvent(event);
}

void ConfigRecordRow::leaveEvent(QEvent* event) {
  setHovered(false);
  QWidget::leaveEvent(event);
}

void ConfigRecordRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), _isHovered ? kit_palette::ground : kit_palette::surface);
}

namespace {
// An icon and a count in the head line ("gui_failed: 1").
QWidget* countLabel(AppRoot* root, const QString& icon, const QString& key, int count, const QColor& color,
                    QWidget* parent) {
  auto* cell = new QWidget(parent);
  auto* row = new QHBoxLayout(cell);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  auto* mark = new QLabel(cell);
  mark->setPixmap(QIcon(icon).pixmap(16, 16));
  row->addWidget(mark);
  QLabel* text = TextStyle::of(14, QFont::Normal, color)
                     .label(rootText(root, key) + QStringLiteral(": ") + QString::number(count), cell);
  text->setObjectName(key == QLatin1String("gui_failed") ? QStringLiteral("failedCount")
                                                         : QStringLiteral("completeCount"));
  row->addWidget(text);
  return cell;
}
}  // namespace

QWidget* buildConfigurationRecordsList(AppRoot* root, const ConfiguarionApplyPageState& state, int windowWidth,
                                       const std::function<void(const QString&)>& onShowRecords, QWidget* parent) {
  auto* table = new QWidget(parent);
  table->setObjectName(QStringLiteral("configurationRecords"));
  table->setFixedWidth(ConfiguarionApplyPageState::recordTableWidth(windowWidth));
  auto* column = new QVBoxLayout(table);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  auto* head = new QHBoxLayout();
  head->addWidget(TextStyle::of(18, QFont::Bold).label(rootText(root, QStringLiteral("gui_configRecord")), table));
  head->addStretch(1);
  head->addWidget(countLabel(root, QStringLiteral(":/assets/icon_warning_20@2x.png"), QStringLiteral("gui_failed"),
                             state.resultCount(QStringLiteral("failed")), kit_palette::resultFailed, table));
  head->addSpacing(16);
  head->addWidget(countLabel(root, QStringLiteral(":/assets/icon_check_20@2x.png"), QStringLiteral("gui_complete"),
                             state.resultCount(QStringLiteral("success")), kit_palette::resultDone, table));
  column->addLayout(head);

  auto* box = new QFrame(table);
  box->setObjectName(QStringLiteral("recordBox"));
  box->setStyleSheet(QStringLiteral("QFrame#recordBox { background: white; border: 1px solid %1; border-radius: 8px; }")
                         .arg(kit_palette::css(kit_palette::border)));
  auto* rows = new QVBoxLayout(box);
  rows->setContentsMargins(1, 1, 1, 1);
  rows->setSpacing(0);
  auto* header = new QWidget(box);
  header->setFixedHeight(44);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 0, 16, 0);
  headerRow->setSpacing(0);
  const TextStyle headStyle = TextStyle::fieldName().withColor(kit_palette::secondaryText);
  headerRow->addWidget(headStyle.label(rootText(root, QStringLiteral("gui_serialNumber")), header),
                       ConfigRecordRow::kNumberShare);
  headerRow->addWidget(headStyle.label(QStringLiteral("IMEI"), header), ConfigRecordRow::kImeiShare);
  headerRow->addWidget(headStyle.label(rootText(root, QStringLiteral("gui_configStatus")), header),
                       ConfigRecordRow::kStatusShare);
  headerRow->addSpacing(ConfigRecordRow::kGap + ConfigRecordRow::kButtonWidth);
  rows->addWidget(header);
  const QStringList imeis = state.configuredImeis();
  const QMap<QString, QString> results = state.configResults();
  for (int i = 0; i < imeis.size(); ++i) {
    rows->addWidget(
        new ConfigRecordRow(root, i, imeis[i], results.value(imeis[i], QStringLiteral("pending")), onShowRecords, box));
  }
  column->addWidget(box);
  return table;
}
