/*
 * Draws a card for one command, with a check box, two lines of text and two action buttons that
 * appear under the mouse. The card does not act on the command itself: clicks are passed to the
 * callbacks in its options. Its look depends on two things: the width, which picks a set of
 * metrics for applyMetrics(), and the hover state, which refreshLook() turns into visibility.
 * Fonts must be applied before refreshLook(), because it shortens the texts with the labels'
 * current font.
 */
#include "ui/debug/hover_command_card.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "core/api/root_text.h"
#include "ui/debug/tinted_icon_button.h"
#include "ui/kit/kit_button.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/text_style.h"
#include "ui/kit/velk_tooltip.h"

namespace {
// The card's square checkbox: blue with a white tick when checked, a grey outline otherwise.
class CardCheckBox : public KitButton {
 public:
  explicit CardCheckBox(QWidget* parent) : KitButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box stays 2 pixels inside the widget on each side: a 24 pixel widget gives a side of 20.
    // The tick is placed in fractions of that side and its pen is a ninth of it, here about 2.2,
    // but never thinner than 1.5.
    const qreal side = std::min(width(), height()) - 4;
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    if (isChecked()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(kit_palette::primary);
      painter.drawRoundedRect(box, 3, 3);
      QPen tick(kit_palette::onAccent, std::max(1.5, side / 9));
      tick.setCapStyle(Qt::RoundCap);
      tick.setJoinStyle(Qt::RoundJoin);
      painter.setPen(tick);
      QPainterPath path;
      path.moveTo(box.left() + side * 0.24, box.top() + side * 0.52);
      path.lineTo(box.left() + side * 0.43, box.top() + side * 0.70);
      path.lineTo(box.left() + side * 0.77, box.top() + side * 0.32);
      painter.drawPath(path);
    } else {
      painter.setPen(QPen(isHovered() ? kit_palette::primary : kit_palette::outline, 1.2));
      painter.setBrush(kit_palette::surface);
      // The inset is half the pen's width of 1.2, which keeps the whole outline inside the box.
      painter.drawRoundedRect(box.adjusted(0.6, 0.6, -0.6, -0.6), 3, 3);
    }
  }
};

// Plain text keeps a command that contains markup from being interpreted. The ignored horizontal
// size lets the layout alone decide the width, so a long text cannot widen the card.
QLabel* textLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  label->setCursor(Qt::PointingHandCursor);
  return label;
}
}  // namespace

// The limits belong to the wider set: 199 gives the first, 200 the second and 250 the third. The
// values are assigned by position, so they must follow the order of the fields in Metrics.
HoverCommandCard::Metrics HoverCommandCard::metricsFor(int width) {
  if (width < 200) return {8, 6, 20, 2, 10, 1, 8, 60, 28, 14, 16};
  if (width < 250) return {16, 9, 24, 4, 12, 2, 10, 80, 32, 16, 18};
  return {16, 9, 24, 4, 14, 2, 12, 80, 32, 16, 18};
}

// The metrics start with the narrowest set because the width is not known yet; resizeEvent()
// exchanges them when the real width calls for another set.
HoverCommandCard::HoverCommandCard(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_metrics(metricsFor(0)) {
  setObjectName(QStringLiteral("hoverCommandCard"));
  setFixedHeight(kHeight);
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);

  auto* row = new QHBoxLayout(this);
  m_check = new CardCheckBox(this);
  m_check->setObjectName(QStringLiteral("cardCheckBox"));
  m_check->setChecked(m_options.isSelected);
  // The click is only reported. The selection in the options, which decides whether the box stays
  // visible without the mouse, is not changed here.
  connect(m_check, &QAbstractButton::clicked, this, [this] {
    if (m_options.onToggleSelect) m_options.onToggleSelect();
  });
  row->addWidget(m_check, 0, Qt::AlignVCenter);

  auto* texts = new QWidget(this);
  m_textColumn = new QVBoxLayout(texts);
  QVBoxLayout* column = m_textColumn;
  column->setContentsMargins(0, 0, 0, 0);
  column->addStretch(1);
  m_name = textLabel(texts);
  m_name->setObjectName(QStringLiteral("cardName"));
  // The tooltip wraps the label and holds the full name, since the label itself may show a
  // shortened one.
  m_nameTooltip =
      new VelkTooltip(m_name, VelkTooltip::standard(m_options.command.name, TooltipPlacement::bottom, 6), texts);
  column->addWidget(m_nameTooltip);
  m_commandText = textLabel(texts);
  m_commandText->setObjectName(QStringLiteral("cardCommand"));
  m_commandTooltip = new VelkTooltip(
      m_commandText, VelkTooltip::standard(m_options.command.command, TooltipPlacement::bottom, 6), texts);
  column->addWidget(m_commandTooltip);
  column->addStretch(1);
  row->addWidget(texts, 1);
  m_name->installEventFilter(this);
  m_commandText->installEventFilter(this);

  // The buttons sit in a container whose width applyMetrics() fixes, so the texts keep their width
  // when the buttons appear or vanish.
  m_actions = new QWidget(this);
  auto* actionRow = new QHBoxLayout(m_actions);
  actionRow->setContentsMargins(0, 0, 0, 0);
  actionRow->setSpacing(0);
  actionRow->addStretch(1);
  m_execute = new TintedIconButton(QStringLiteral(":/assets/icon_apply@2x.png"), 16, kit_palette::primary, m_actions);
  m_execute->setObjectName(QStringLiteral("cardExecute"));
  m_execute->setToolTip(m_options.executeTip);
  connect(m_execute, &QAbstractButton::clicked, this, [this] {
    if (m_options.onExecute) m_options.onExecute();
  });
  actionRow->addWidget(m_execute);
  m_edit = new TintedIconButton(QStringLiteral(":/assets/icon_edit@2x.png"), 18, kit_palette::icon, m_actions);
  m_edit->setObjectName(QStringLiteral("cardEdit"));
  m_edit->setToolTip(m_options.editTip);
  connect(m_edit, &QAbstractButton::clicked, this, [this] {
    if (m_options.onEdit) m_options.onEdit();
  });
  actionRow->addWidget(m_edit);
  row->addWidget(m_actions);

  applyMetrics();
  refreshLook();
}

QAbstractButton* HoverCommandCard::checkBox() const { return m_check; }
QAbstractButton* HoverCommandCard::executeButton() const { return m_execute; }
QAbstractButton* HoverCommandCard::editButton() const { return m_edit; }

void HoverCommandCard::applyMetrics() {
  const Metrics& m = m_metrics;
  auto* row = static_cast<QHBoxLayout*>(layout());
  row->setContentsMargins(m.marginH, m.marginV, m.marginH, m.marginV);
  row->setSpacing(m.checkboxGap);
  m_check->setFixedSize(m.checkbox, m.checkbox);
  TextStyle::of(m.nameFont, QFont::Medium).applyTo(m_name);
  TextStyle::of(m.commandFont, QFont::Normal, kit_palette::secondaryText).applyTo(m_commandText);
  m_textColumn->setSpacing(m.lineGap);
  m_actions->setFixedWidth(m.actionWidth);
  // The casts rely on the constructor, which creates both buttons as TintedIconButton.
  for (auto* button : {static_cast<TintedIconButton*>(m_execute), static_cast<TintedIconButton*>(m_edit)}) {
    button->setMinSize(m.buttonMin);
  }
  static_cast<TintedIconButton*>(m_execute)->setIconSize(m.executeIcon);
  static_cast<TintedIconButton*>(m_edit)->setIconSize(m.editIcon);
}

// Runs after every change of hover state or size. The check box shows under the mouse or when the
// card is selected, the edit button only under the mouse, and the execute button additionally not
// in config file mode.
void HoverCommandCard::refreshLook() {
  const bool showCheck = m_hovered || m_options.isSelected;
  // The checkbox keeps its place, so the texts do not jump under the mouse.
  QSizePolicy keep = m_check->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  m_check->setSizePolicy(keep);
  m_check->setVisible(showCheck);
  m_execute->setVisible(m_hovered && !m_options.isConfigFileMode);
  m_edit->setVisible(m_hovered);
  // Both labels fill the same column, so one width serves for both. The texts are shortened from
  // the options and not from what the labels show, so they grow back when the card gets wider.
  const int textWidth = std::max(0, m_name->width());
  m_name->setText(m_name->fontMetrics().elidedText(m_options.command.name, Qt::ElideRight, textWidth));
  m_commandText->setText(m_commandText->fontMetrics().elidedText(m_options.command.command, Qt::ElideRight, textWidth));
  update();
}

void HoverCommandCard::setHovered(bool hovered) {
  if (m_hovered == hovered) return;
  m_hovered = hovered;
  refreshLook();
}

void HoverCommandCard::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  setHovered(true);
}

// Qt sends no leave event when the mouse moves onto a child, so the card stays hovered over its
// own buttons.
void HoverCommandCard::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  setHovered(false);
}

void HoverCommandCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const Metrics next = metricsFor(width());
  // Resizing within one width range keeps the metrics, so fonts and sizes are applied again only
  // when a limit is crossed.
  if (!(next == m_metrics)) {
    m_metrics = next;
    applyMetrics();
  }
  // The labels get their width from the layout only after this event.
  QTimer::singleShot(0, this, [this] { refreshLook(); });
}

// Releasing the mouse on one of the texts opens its tooltip through the long-press path and closes
// it after kTooltipMs. The timer is bound to the tooltip, so it does not fire if that is gone. The
// event itself is passed on.
bool HoverCommandCard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && (watched == m_name || watched == m_commandText)) {
    VelkTooltip* tooltip = watched == m_name ? m_nameTooltip : m_commandTooltip;
    tooltip->handleLongPress();
    QTimer::singleShot(kTooltipMs, tooltip, [tooltip] { tooltip->handleTapToDismiss(); });
  }
  return QWidget::eventFilter(watched, event);
}

void HoverCommandCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(m_hovered ? kit_palette::outline : kit_palette::border, 1));
  painter.setBrush(kit_palette::surface);
  // The half pixel inset centres the 1 pixel outline on whole pixels and keeps it from being cut
  // off at the edge.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}
