/*
 * Draws a button whose look depends on hover, press and an open menu, and fades between looks.
 * State changes arrive in lookChanged(), which compares the look wanted now with the one being
 * faded to and starts the transition from whatever is on screen; each animation step repaints with
 * displayedLook(). A click goes through tapped(), which either runs the press handler or opens the
 * menu. While the menu is open, m_menuOpen keeps the pressed look, until a choice or a cancel
 * clears it and reports which of them happened.
 */
#include "ui/kit/common_button.h"

#include <QAction>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "ui/kit/held_call.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"

namespace {
constexpr double kButtonRadius = 4;
constexpr double kIconSpacing = 8;
constexpr int kTransitionMs = 150;
constexpr int kMenuOffsetY = 40;
// Room under the button for its shadow.
constexpr int kShadowRoom = 1;

QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
  return color;
}

// Blends each channel, alpha included: alpha 1.0 towards 0.9 at t = 0.5 gives 0.95. An unset
// colour is skipped, since its channels read as opaque black and the fade would pass through
// black; the other colour then applies at once.
QColor mix(const QColor& a, const QColor& b, double t) {
  if (!a.isValid()) return b;
  if (!b.isValid()) return a;
  auto lerp = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
  return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                          lerp(a.alphaF(), b.alphaF()));
}

// The text colour is the same in all three states and every border is 1 wide, so only fills and
// border colours change on hover and press.
CommonButton::Options colourSet(const QString& text, QColor background, QColor textColor, QColor border,
                                QColor hoverBackground, QColor hoverBorder, QColor pressedBackground,
                                QColor pressedBorder) {
  CommonButton::Options o;
  o.text = text;
  o.backgroundColor = background;
  o.textColor = textColor;
  o.borderSide = {border, 1};
  o.hoverBackgroundColor = hoverBackground;
  o.hoverTextColor = textColor;
  o.hoverBorderSide = BorderSide{hoverBorder, 1};
  o.pressedBackgroundColor = pressedBackground;
  o.pressedTextColor = textColor;
  o.pressedBorderSide = BorderSide{pressedBorder, 1};
  return o;
}
}  // namespace

CommonButton::Options CommonButton::primary(const QString& text) {
  const QColor& blue = kit_palette::primary;
  const QColor& deep = kit_palette::primaryPressed;
  return colourSet(text, blue, Qt::white, blue, withOpacity(blue, 0.9), blue, deep, deep);
}

CommonButton::Options CommonButton::danger(const QString& text) {
  const QColor& red = kit_palette::danger;
  const QColor& deep = kit_palette::dangerPressed;
  return colourSet(text, red, Qt::white, red, withOpacity(red, 0.9), red, deep, deep);
}

CommonButton::Options CommonButton::neutral(const QString& text) {
  using namespace kit_palette;
  return colourSet(text, Qt::white, neutralMuted, neutralBorder, Qt::white, neutralSoft, neutralFill, neutralSoft);
}

CommonButton::Options CommonButton::toolbar(const QString& text, const QColor& lightBorder, const QColor& border) {
  return colourSet(text, Qt::white, kit_palette::ink, lightBorder, Qt::white, border, kit_palette::pressedFill, border);
}

CommonButton::CommonButton(Options options, QWidget* parent)
    : KitButton(parent), m_options(std::move(options)), m_transition(new QVariantAnimation(this)) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(m_options.text);
  setFont(kitFont(m_options.fontSize));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Equal ends make the first paint show the resting look without a fade. m_options must be set
  // before this, as currentLook() reads it.
  m_fromLook = m_toLook = currentLook();
  m_transition->setDuration(kTransitionMs);
  m_transition->setStartValue(0.0);
  m_transition->setEndValue(1.0);
  connect(m_transition, &QVariantAnimation::valueChanged, this, [this] { update(); });
  connect(this, &QAbstractButton::pressed, this, &CommonButton::lookChanged);
  connect(this, &QAbstractButton::released, this, &CommonButton::lookChanged);
  connect(this, &QAbstractButton::clicked, this, &CommonButton::tapped);
}

void CommonButton::setOptions(Options options) {
  m_options = std::move(options);
  setAccessibleName(m_options.text);
  setFont(kitFont(m_options.fontSize));
  // New options apply at once: both ends of the fade become the new look and a running transition
  // is stopped, so no colour of the old options is blended in.
  m_fromLook = m_toLook = currentLook();
  m_transition->stop();
  updateGeometry();
  update();
}

// Both parts are needed; with only one of them a click calls onPressed. A list that is present but
// empty still counts as menu mode.
bool CommonButton::isMenuMode() const { return m_options.menuItems.has_value() && m_options.onMenuItemSelected; }

// Active wins over hovered. Missing borders are derived from the text colour: for a resting width
// of 1, the pressed one is 1.2 wide at 80% opacity and the hover one 1 wide at full opacity.
// Backgrounds and text colours have no such fallback and are taken as given.
CommonButton::Look CommonButton::resolveLook(const Options& o, bool hovered, bool active) {
  if (active) {
    return {o.pressedBackgroundColor, o.pressedTextColor,
            o.pressedBorderSide.value_or(BorderSide{withOpacity(o.textColor, 0.8), o.borderSide.width * 1.2})};
  }
  if (hovered) {
    return {o.hoverBackgroundColor, o.hoverTextColor,
            o.hoverBorderSide.value_or(BorderSide{o.textColor, o.borderSide.width})};
  }
  return {o.backgroundColor, o.textColor, o.borderSide};
}

CommonButton::Look CommonButton::displayedLook() const {
  if (m_transition->state() != QAbstractAnimation::Running) return m_toLook;
  const double t = m_transition->currentValue().toDouble();
  return {mix(m_fromLook.background, m_toLook.background, t),
          mix(m_fromLook.text, m_toLook.text, t),
          {mix(m_fromLook.border.color, m_toLook.border.color, t),
           m_fromLook.border.width + (m_toLook.border.width - m_fromLook.border.width) * t}};
}

void CommonButton::lookChanged() {
  const Look target = currentLook();
  // Compared with the target, not with what is on screen, so a repeated signal for the same state
  // does not restart a running fade.
  if (target != m_toLook) {
    // Must be read before m_toLook changes and the transition stops, because displayedLook()
    // depends on both. A release halfway through the fade then continues from the half-mixed
    // colours instead of jumping.
    m_fromLook = displayedLook();
    m_toLook = target;
    m_transition->stop();
    m_transition->start();
  }
  update();
}

// With a 16 x 16 icon, text 50 wide and 17 high and the default insets and border, the width is 16
// + 8 + 50 + 24 + 2 = 100 and the height 17 + 10 + 2 + 1 = 30. Only the resting border counts, so
// a thicker pressed border doesn't resize the button.
QSize CommonButton::sizeHint() const {
  const QFontMetricsF fm(font());
  double w = 0, h = 0;
  if (!m_options.icon.isNull()) {
    w += m_options.iconSize.width();
    h = m_options.iconSize.height();
  }
  if (!m_options.text.isEmpty()) {
    if (w > 0) w += kIconSpacing;
    w += fm.horizontalAdvance(m_options.text);
    h = std::max(h, fm.height());
  }
  const QMarginsF& in = m_options.contentInsets;
  const double border = m_options.borderSide.width;
  return QSize(static_cast<int>(std::ceil(w + in.left() + in.right() + 2 * border)),
               static_cast<int>(std::ceil(h + in.top() + in.bottom() + 2 * border)) + kShadowRoom);
}

void CommonButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A disabled button shows it is out of reach instead of only ignoring presses.
  if (!isEnabled()) p.setOpacity(0.45);
  const Look look = displayedLook();
  const QRectF box(0, 0, width(), height() - kShadowRoom);
  if (!m_options.noShadow) {
    p.setPen(Qt::NoPen);
    p.setBrush(kit_palette::shade(26));
    // The shift of 0.8 stays within the 1 px kept free under the box, so the shadow isn't cut off
    // at the widget's edge.
    p.drawRoundedRect(box.translated(0, 0.8), kButtonRadius, kButtonRadius);
  }
  const double bw = look.border.width;
  if (bw > 0 && look.border.color.alpha() > 0) {
    // Border painted as the outer ring so that the background inside never shows through it.
    QPainterPath outer, inner;
    outer.addRoundedRect(box, kButtonRadius, kButtonRadius);
    const QRectF innerBox = box.adjusted(bw, bw, -bw, -bw);
    // The inner radius shrinks by the border's width (4 - 1 = 3) so that the ring keeps an even
    // thickness round the corners; borders wider than 4 get square inner corners.
    inner.addRoundedRect(innerBox, std::max(0.0, kButtonRadius - bw), std::max(0.0, kButtonRadius - bw));
    p.fillPath(inner, look.background);
    p.fillPath(outer.subtracted(inner), look.border.color);
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(look.background);
    p.drawRoundedRect(box, kButtonRadius, kButtonRadius);
  }

  const QFontMetricsF fm(font());
  const bool hasIcon = !m_options.icon.isNull();
  const bool hasText = !m_options.text.isEmpty();
  double contentWidth = (hasIcon ? m_options.iconSize.width() : 0) + (hasIcon && hasText ? kIconSpacing : 0) +
                        (hasText ? fm.horizontalAdvance(m_options.text) : 0);
  double x = box.center().x() - contentWidth / 2;
  if (hasIcon) {
    const QSize is = m_options.iconSize;
    const QPointF at(x, box.center().y() - is.height() / 2.0);
    p.drawPixmap(at, m_options.icon.pixmap(is, devicePixelRatioF()));
    x += is.width() + (hasText ? kIconSpacing : 0);
  }
  if (hasText) {
    p.setFont(font());
    p.setPen(look.text);
    // One pixel wider than the measured text, because drawText clips to its rectangle.
    p.drawText(QRectF(x, box.top(), fm.horizontalAdvance(m_options.text) + 1, box.height()),
               Qt::AlignLeft | Qt::AlignVCenter, m_options.text);
  }
  // Judged by the background on screen, so the ring can change colour during a fade. A mostly
  // transparent background counts as light whatever its colour, since what lies behind shows
  // through.
  if (hasKeyboardFocus()) {
    // Blue on a light button, white inside a coloured one.
    const bool light = look.background.alpha() < 128 || look.background.lightnessF() > 0.6;
    p.setPen(QPen(light ? kit_palette::focusRing : kit_palette::focusRingOnFill, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(2.5, 2.5, -2.5, -2.5), kButtonRadius - 1, kButtonRadius - 1);
  }
}

void CommonButton::tapped() {
  if (isMenuMode()) {
    openMenu();
  } else {
    heldCall(m_options.onPressed);
  }
}

void CommonButton::setMenuOpen(bool open) {
  m_menuOpen = open;
  lookChanged();
}

// For an 80 x 36 button at (900, 700), a 200 x 120 menu and a 1000 x 768 window at the origin: 900
// + 200 passes the right edge, so x = 900 + 80 - 200 = 780. 740 + 120 passes the bottom, and the
// 696 px above exceed the 28 below, so y = 696 - 120 = 576.
QPoint CommonButton::menuPosition(const QRect& button, const QSize& menu, const QRect& window) {
  // The ends are exclusive here: a menu that reaches the window's last pixel still fits.
  const int windowRight = window.x() + window.width();
  const int windowBottom = window.y() + window.height();
  QPoint at(button.x(), button.y() + kMenuOffsetY);
  if (at.x() + menu.width() > windowRight) {
    at.setX(std::max(window.x(), button.x() + button.width() - menu.width()));
  }
  if (at.y() + menu.height() > windowBottom) {
    const int aboveEnd = button.y() + button.height() - kMenuOffsetY;
    // A menu too tall for the room above is held at the window's top edge, so its first entries
    // stay visible. If there is no more room above than below, it stays below and runs past the
    // bottom.
    if (aboveEnd - window.y() > windowBottom - at.y()) at.setY(std::max(window.y(), aboveEnd - menu.height()));
  }
  return at;
}

// Call only in menu mode, since the entry list is read without a check. The menu and its
// connections are made once, while the entries are filled in again at each opening and so follow
// setOptions().
void CommonButton::openMenu() {
  if (!m_menu) {
    m_menu = new QMenu(this);
    m_menu->setFont(kitFont(14));
    m_menu->setToolTipsVisible(false);
    m_menu->setStyleSheet(
        QStringLiteral("QMenu { background: white; border: 1px solid %1; padding: 4px 0; }"
                       "QMenu::item { padding: 7px 24px 7px 16px; color: %2; background: transparent; }"
                       "QMenu::item:selected { background: %3; color: %4; }")
            .arg(kit_palette::css(kit_palette::frame), kit_palette::css(kit_palette::ink),
                 kit_palette::css(kit_palette::selectedFill), kit_palette::css(kit_palette::primary)));
    connect(m_menu, &QMenu::triggered, this, [this](QAction* action) {
      // Set before anything else so that the check queued by aboutToHide finds the choice made and
      // doesn't report a cancel as well.
      m_menuChoiceMade = true;
      setMenuOpen(false);
      heldCall(m_options.onMenuItemSelected, action->data());
    });
    connect(m_menu, &QMenu::aboutToHide, this, [this] {
      // A chosen entry is reported after the menu hides: decide once the event loop has delivered it.
      QTimer::singleShot(0, this, [this] {
        if (!m_menuChoiceMade && m_menuOpen) {
          setMenuOpen(false);
          heldCall(m_options.onMenuCanceled);
        }
      });
    });
  }
  m_menu->clear();
  for (const CommonButtonMenuEntry& entry : *m_options.menuItems) {
    QAction* action = m_menu->addAction(entry.label);
    action->setData(entry.value);
  }
  // Cleared for each opening; a choice left over from the last one would suppress the cancel
  // report.
  m_menuChoiceMade = false;
  const QRect button(mapToGlobal(QPoint(0, 0)), size());
  const QRect frame(window()->mapToGlobal(QPoint(0, 0)), window()->size());
  const QPoint at = menuPosition(button, m_menu->sizeHint(), frame);
  m_menu->popup(at);
  setMenuOpen(true);
  heldCall(m_options.onMenuOpened);
}
