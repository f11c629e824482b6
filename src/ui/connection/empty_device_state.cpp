/*
 * Builds the centred column of icon, message and button that stands in for an empty list. The
 * button paints itself, and its searching state is simply the disabled state: one flag stops
 * clicks, fades the fill and swaps the drawn icon for the spinner. The constructor goes through
 * setSearching() to give the button its first text, and setMessage() applies the current flag
 * again so that this text is looked up anew.
 */
#include "ui/connection/empty_device_state.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "core/api/root_text.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/loading_spinner.h"
#include "ui/kit/text_style.h"
#include "ui/kit/title_bar_icon.h"

namespace {
// The blue filled button: a refresh icon and "Refresh", or a white ring and "Searching..." while disabled.
class RefreshButton : public QAbstractButton {
 public:
  RefreshButton(AppRoot* root, QWidget* parent)
      : QAbstractButton(parent), m_root(root), m_spinner(new LoadingSpinner(16, kit_palette::onAccent, this)) {
    setCursor(Qt::PointingHandCursor);
    setFont(kitFont(14, QFont::Medium));
    m_spinner->setFixedSize(16, 16);
  }
  void setSearching(bool searching) {
    setEnabled(!searching);
    setText(rootText(m_root, searching ? QStringLiteral("gui_searchingTitle") : QStringLiteral("gui_refresh")));
    m_spinner->setVisible(searching);
    // The new text changes sizeHint(), so the surrounding layout must be told. The spinner is
    // placed after the text is set, because its position depends on the text's width.
    updateGeometry();
    layoutContent();
    update();
  }
  // Text, 16 px icon, 8 px gap and 20 px of room on each side: a text 50 px wide gives 114 × 36.
  QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 16 + 8 + 40, 36}; }

 protected:
  void resizeEvent(QResizeEvent*) override { layoutContent(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = kit_palette::brand;
    if (!isEnabled())
      fill.setAlphaF(0.6);
    else if (isDown())
      fill = fill.darker(115);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    const QRect icon = iconRect();
    // While disabled the spinner child occupies this square, so the icon is left out.
    if (isEnabled()) {
      p.drawPixmap(icon, titleBarIcon(QStringLiteral(":/connection/icons/refresh.svg"), icon.size(),
                                      kit_palette::onAccent, devicePixelRatioF()));
    }
    p.setPen(kit_palette::onAccent);
    p.setFont(font());
    // QRect::right() is left + width - 1, so right() + 9 lies 24 px after the icon's left edge:
    // the icon's 16 px and the 8 px gap.
    p.drawText(QRect(icon.right() + 9, 0, width() - icon.right() - 9, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
  }

 private:
  // Centres icon, gap and text as one block: at width 114 with a text of 50 px the block takes 74
  // px and the icon starts at x = 20.
  QRect iconRect() const {
    const int content = 16 + 8 + fontMetrics().horizontalAdvance(text());
    return {(width() - content) / 2, (height() - 16) / 2, 16, 16};
  }
  void layoutContent() { m_spinner->move(iconRect().topLeft()); }

  AppRoot* m_root;
  LoadingSpinner* m_spinner;
};

QPixmap searchOffIcon(qreal ratio) {
  return titleBarIcon(QStringLiteral(":/connection/icons/search_off.svg"), QSize(48, 48), kit_palette::neutralFaint,
                      ratio);
}
}  // namespace

EmptyDeviceState::EmptyDeviceState(AppRoot* root, const QString& message, bool isSearching,
                                   std::function<void()> onRefresh, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("emptyDeviceState"));
  auto* icon = new QLabel(this);
  icon->setPixmap(searchOffIcon(devicePixelRatioF()));
  icon->setAlignment(Qt::AlignCenter);
  m_message = TextStyle::body(kit_palette::neutralHint).label(message, this, {.alignment = Qt::AlignCenter});
  m_message->setObjectName(QStringLiteral("emptyDeviceMessage"));
  auto* button = new RefreshButton(root, this);
  button->setObjectName(QStringLiteral("emptyDeviceRefresh"));
  if (onRefresh) connect(button, &QAbstractButton::clicked, this, [onRefresh] { onRefresh(); });
  m_button = button;

  auto* column = new QVBoxLayout(this);
  column->addStretch(1);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  column->addSpacing(12);
  column->addWidget(m_message, 0, Qt::AlignHCenter);
  column->addSpacing(16);
  column->addWidget(button, 0, Qt::AlignHCenter);
  column->addStretch(1);
  // Stores the opposite value first, because setSearching() returns early on an equal one and the
  // button would be left without text.
  m_isSearching = !isSearching;
  setSearching(isSearching);
}

void EmptyDeviceState::setSearching(bool isSearching) {
  if (m_isSearching == isSearching) return;
  m_isSearching = isSearching;
  // The cast holds because the constructor assigns nothing but a RefreshButton to m_button.
  static_cast<RefreshButton*>(m_button)->setSearching(isSearching);
}

void EmptyDeviceState::setMessage(const QString& message) {
  m_message->setText(message);
  // Goes straight to the button, past the early return in setSearching() above, so its text is
  // fetched again although the flag is unchanged.
  static_cast<RefreshButton*>(m_button)->setSearching(m_isSearching);
}

void EmptyDeviceState::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kit_palette::surface);
}
