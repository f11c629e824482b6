/*
 * Builds a menu panel from rows and dividers stacked in one layout. Each addition also adds its
 * fixed height to m_contentHeight and calls fit(), which sets the panel's height from that sum,
 * capped at the maximum if there is one. The rows paint their own plate, icons and text from their
 * button state, and the panel paints only the white card and border behind them.
 */
#include "ui/kit/title_bar_menu.h"

#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/kit_scroll.h"
#include "ui/kit/title_bar_icon.h"

namespace {
const QColor kText = kit_palette::text;
const QColor kBorder = kit_palette::border;
constexpr int kRadius = 8;
constexpr int kDividerHeight = 1;

// A hairline inset by 12 px on both sides, so that it starts in line with the rows' content.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(kDividerHeight); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(12, 0, width() - 24, 1), kit_palette::headerFill);
  }
};
}  // namespace

TitleBarMenuRow::TitleBarMenuRow(const QString& text, const QString& leadingIcon, const QString& trailingIcon,
                                 bool bold, QWidget* parent)
    : KitButton(parent), m_leadingIcon(leadingIcon), m_trailingIcon(trailingIcon), m_bold(bold) {
  setText(text);
  setFixedHeight(kHeight);
  setCursor(Qt::PointingHandCursor);
}

void TitleBarMenuRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (isHovered() || hasKeyboardFocus()) {
    p.setPen(Qt::NoPen);
    p.setBrush(kit_palette::selectedFill);
    p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 6, 6);
  }
  const qreal dpr = devicePixelRatioF();
  // x moves in from the left and right from the other side as icons are drawn; the text gets what
  // is left between them. With both icons in a 240 px row, x = 12 + 26 = 38 and right = 230 - 24 =
  // 206, which leaves 168 px.
  int x = 12;
  if (!m_leadingIcon.isEmpty()) {
    p.drawPixmap(x, (height() - 18) / 2, titleBarIcon(m_leadingIcon, QSize(18, 18), kit_palette::icon, dpr));
    x += 18 + 8;
  }
  int right = width() - 10;
  if (!m_trailingIcon.isEmpty()) {
    const QColor tint = m_bold ? kit_palette::brand : kit_palette::secondaryText;
    p.drawPixmap(right - 16, (height() - 16) / 2, titleBarIcon(m_trailingIcon, QSize(16, 16), tint, dpr));
    right -= 16 + 8;
  }
  const QFont font = kitFont(14, m_bold ? QFont::Bold : QFont::Normal);
  p.setFont(font);
  p.setPen(m_bold ? kit_palette::brand : kText);
  int available = right - x;
  // 0 means no limit was set; a limit can only narrow the text, never push it over the trailing
  // icon.
  if (m_textWidth > 0) available = qMin(available, m_textWidth);
  const QString shown = QFontMetrics(font).elidedText(text(), Qt::ElideRight, available);
  p.drawText(QRect(x, 0, available, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

TitleBarMenu::TitleBarMenu(int width, std::optional<int> maxHeight, QWidget* parent)
    : QWidget(parent), m_maxHeight(maxHeight) {
  setFixedWidth(width);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(24);
  shadow->setOffset(0, 6);
  shadow->setColor(kit_palette::withAlpha(kit_palette::text, 40));
  setGraphicsEffect(shadow);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* rows = new QWidget;
  // Lets the panel's white card and rounded corners show through between the rows.
  rows->setAttribute(Qt::WA_TranslucentBackground);
  m_rowsLayout = new QVBoxLayout(rows);
  m_rowsLayout->setContentsMargins(0, 0, 0, 0);
  m_rowsLayout->setSpacing(0);
  // Whether the menu can scroll is settled here once; without a maximum height m_scrollArea stays
  // null.
  if (m_maxHeight) {
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("menuScrollArea"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // The rows follow the viewport's width instead of keeping their own size.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setStyleSheet(kitTransparentScrollAreaStyle());
    m_scrollArea->setWidget(rows);
    outer->addWidget(m_scrollArea);
  } else {
    outer->addWidget(rows);
  }
}

TitleBarMenuRow* TitleBarMenu::addRow(const QString& text, const QString& leadingIcon, const QString& trailingIcon,
                                      bool bold) {
  auto* row = new TitleBarMenuRow(text, leadingIcon, trailingIcon, bold);
  // The row is made without a parent; the layout gives it to the rows' widget, which then owns it.
  // m_rows only points to it.
  m_rowsLayout->addWidget(row);
  m_rows << row;
  // The sum is exact only while the layouts' spacing and margins are 0. Three rows and a divider
  // make 3 * 44 + 1 = 133; with a maximum of 100 the panel is 100 high and the rest scrolls.
  m_contentHeight += TitleBarMenuRow::kHeight;
  fit();
  return row;
}

void TitleBarMenu::addDivider() {
  m_rowsLayout->addWidget(new Divider(nullptr));
  m_contentHeight += kDividerHeight;
  fit();
}

void TitleBarMenu::fit() { setFixedHeight(m_maxHeight ? qMin(m_contentHeight, *m_maxHeight) : m_contentHeight); }

void TitleBarMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kBorder, 1));
  p.setBrush(Qt::white);
  // The half-pixel inset puts the 1 px pen on whole pixels inside the widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

// Left unaccepted, the press would go on to the parent widget.
void TitleBarMenu::mousePressEvent(QMouseEvent* event) { event->accept(); }
