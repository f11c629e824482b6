/*
 * Draws one toast: a card with icon, text and close button over a soft shadow, kept as an image so
 * that an animation frame only moves it and draws it at the current opacity. measureText() fits
 * the text to the available width, relayout() derives the widget's geometry from it and from
 * m_amount, and card() draws the image again once it has been dropped. So text is measured before
 * relayout(), and a change of look that keeps the size has to go through redrawCard(). A click on
 * the close button only emits closeClicked(); the toast does not fade by itself.
 */
#include "ui/kit/toast_notification.h"

#include <QEasingCurve>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVariantAnimation>
#include <algorithm>

#include "core/app/toast_notification_manager.h"
#include "core/util/clock.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"

namespace {
constexpr int kShadowMargin = 12;  // room for the 8 px blur and the 2 px drop
constexpr int kLeadingSpace = 16;
constexpr int kIconSize = 16;
constexpr int kGap = 12;
constexpr int kCloseIconSize = 18;
constexpr int kClosePadding = 8;
constexpr int kTrailingSpace = 8;
// The card's width without its text: 16 + 16 + 12 + 12 + 16 + 18 + 8 = 98. It has to match the
// positions used in card() and closeButtonRect().
constexpr int kChrome = kLeadingSpace + kIconSize + kGap + kGap + kClosePadding * 2 + kCloseIconSize + kTrailingSpace;
const QColor kTextColor = kit_palette::text;

QString iconPath(ToastType type) {
  switch (type) {
    case ToastType::success: return QStringLiteral(":/kit/toast/success.svg");
    case ToastType::info: return QStringLiteral(":/kit/toast/info.svg");
    case ToastType::error: break;
  }
  return QStringLiteral(":/kit/toast/error.svg");
}

// Each icon is read and parsed once for the process: a new toast draws its card with the renderers of the ones
// before.
void renderSvg(QPainter& p, const QString& path, const QRectF& target) {
  // Never freed, so no renderer is destroyed during the program's shutdown.
  static auto* renderers = new QHash<QString, QSvgRenderer*>;
  QSvgRenderer*& renderer = (*renderers)[path];
  if (!renderer) renderer = new QSvgRenderer(path);
  renderer->render(&p, target);
}

// The mean of each run of `span` values of `from` (stepping by `stride`, `count` of them) around each one, the ends
// repeated outwards, into `to`: a running sum, so that a pass costs the same whatever the radius.
void edgeHeldBoxPass(const int* from, int* to, int count, int stride, int radius) {
  const int span = radius * 2 + 1;
  const auto at = [from, count, stride](int i) { return from[std::clamp(i, 0, count - 1) * stride]; };
  // The first window is centred on index 0, so its left half repeats the first value.
  int sum = 0;
  for (int k = -radius; k <= radius; ++k) sum += at(k);
  for (int i = 0; i < count; ++i) {
    to[i * stride] = sum / span;
    // Slides the window by one: the value entering on the right is added and the one leaving on
    // the left taken off. With radius 1 the values 0, 0, 9 give sums of 0, 9 and 18, hence 0, 3
    // and 6.
    sum += at(i + radius + 1) - at(i - radius);
  }
}

// Three box blurs of the alpha channel approximate a Gaussian blur.
void blurAlpha(QImage& image, int radius) {
  const int w = image.width();
  const int h = image.height();
  std::vector<int> alpha(static_cast<size_t>(w * h));
  for (int y = 0; y < h; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) alpha[static_cast<size_t>(y * w + x)] = qAlpha(line[x]);
  }
  std::vector<int> tmp(alpha.size());
  for (int pass = 0; pass < 3; ++pass) {
    // Rows go into tmp and columns back into alpha. Source and target must differ, because a pass
    // still reads values behind the one it writes.
    for (int y = 0; y < h; ++y) edgeHeldBoxPass(alpha.data() + y * w, tmp.data() + y * w, w, 1, radius);
    for (int x = 0; x < w; ++x) edgeHeldBoxPass(tmp.data() + x, alpha.data() + x, h, w, radius);
  }
  for (int y = 0; y < h; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Only the alpha survives; every pixel becomes black, premultiplied as the image's format
    // requires.
    for (int x = 0; x < w; ++x) line[x] = qPremultiply(qRgba(0, 0, 0, alpha[static_cast<size_t>(y * w + x)]));
  }
}

// The shadow of a card whose widget (the card and the room around it) is `size`: the same for every card of that
// size, so blurred once for all of them. A new toast makes a new card for each toast of the stack (their places
// change), most of them the size of the cards before. The few sizes of the last toasts are kept.
QImage shadowOf(QSize size) {
  constexpr qsizetype kKeptSizes = 16;
  static auto* shadows = new QHash<quint64, QImage>;
  // Width in the upper 32 bits and height in the lower, so 300 × 60 and 60 × 300 get different
  // keys.
  const quint64 key = (quint64(quint32(size.width())) << 32) | quint32(size.height());
  const auto kept = shadows->constFind(key);
  if (kept != shadows->cend()) return *kept;
  // When 16 sizes are held the whole table is emptied, which bounds its memory without tracking
  // use.
  if (shadows->size() >= kKeptSizes) shadows->clear();
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kit_palette::shade(26));  // black at 10 %
  const QRect card = QRect(QPoint(0, 0), size).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
  p.drawRoundedRect(QRectF(card.translated(0, 2)), 8, 8);
  p.end();
  // Three passes of radius 3 spread the shadow by at most 9 px. Below the card 12 - 2 = 10 px are
  // free, so the shadow ends before the image's edge.
  blurAlpha(image, 3);
  return *shadows->insert(key, image);
}
}  // namespace

ToastNotification::ToastNotification(const ToastData& data, QWidget* parent)
    : QWidget(parent), m_data(data), m_animation(new QVariantAnimation(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Without tracking, moves would arrive only while a button is held, and the close button would
  // show no hover.
  setMouseTracking(true);
  setFont(kitFont(14));
  measureText();
  m_animation->setStartValue(0.0);
  m_animation->setEndValue(1.0);
  m_animation->setDuration(clock_source::scaledMs(ToastNotificationManager::kFadeMs));
  // The toolkit's ease-out: cubic (0, 0, 0.58, 1).
  QEasingCurve easeOut(QEasingCurve::BezierSpline);
  easeOut.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
  m_animation->setEasingCurve(easeOut);
  // m_amount runs from 0 to 1 and drives both the slide in relayout() and the opacity in
  // paintEvent().
  connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    m_amount = value.toReal();
    relayout();
    update();
  });
}

void ToastNotification::setToastData(const ToastData& data) {
  m_data = data;
  measureText();
  relayout();
  // relayout() drops the image only when the size changes; a new icon or a text of equal width
  // needs this.
  redrawCard();
}

void ToastNotification::place(int topOffset, int availableWidth) {
  m_topOffset = topOffset;
  // A new offset alone only moves the toast, so the text is measured again just for a new width.
  if (availableWidth != m_availableWidth) {
    m_availableWidth = availableWidth;
    measureText();
  }
  relayout();
}

void ToastNotification::appear() {
  m_animation->stop();
  m_animation->setDirection(QAbstractAnimation::Forward);
  m_animation->start();
}

void ToastNotification::fadeOut() {
  // A toast still fading in turns back from where it is, and one already fading out carries on; at
  // rest, it starts from the end, fully shown.
  const int at =
      m_animation->state() == QAbstractAnimation::Running ? m_animation->currentTime() : m_animation->duration();
  m_animation->stop();
  m_animation->setDirection(QAbstractAnimation::Backward);
  m_animation->start();
  // Starting backwards jumps to the end of the animation, so the saved time is restored after
  // start().
  m_animation->setCurrentTime(at);
}

// In a very narrow window the limit stops at 0 rather than going negative.
int ToastNotification::textWidthLimit() const { return std::max(0, m_availableWidth - 2 * kBandMargin - kChrome); }

void ToastNotification::measureText() {
  m_shownText = fontMetrics().elidedText(m_data.message(), Qt::ElideRight, textWidthLimit());
  m_textWidth = fontMetrics().horizontalAdvance(m_shownText);
}

void ToastNotification::relayout() {
  const int cardWidth = kChrome + m_textWidth;
  const int bandWidth = std::max(0, m_availableWidth - 2 * kBandMargin);
  const int cardX = kBandMargin + (bandWidth - cardWidth) / 2;
  // At 0 the card sits half its height above its place, at 0.5 a quarter, and at 1 it has arrived.
  const int slide = qRound((1.0 - m_amount) * kCardHeight / 2.0);
  // The widget is larger than the card by the shadow's margin on each side, so the card itself
  // lands on cardX and the offset.
  const QRect geometry(cardX - kShadowMargin, m_topOffset - slide - kShadowMargin, cardWidth + 2 * kShadowMargin,
                       kCardHeight + 2 * kShadowMargin);
  // A pure move, such as each step of the slide, keeps the drawn card.
  if (geometry.size() != size()) {
    m_card = QImage();
  }
  setGeometry(geometry);
}

QRect ToastNotification::cardRect() const {
  return rect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

QRect ToastNotification::closeButtonRect() const {
  const QRect card = cardRect();
  const int side = kCloseIconSize + 2 * kClosePadding;
  // QRect's right() is the last pixel inside, hence the + 1. The side is 18 + 2 * 8 = 34 px,
  // larger than the icon so that it is easier to hit.
  return QRect(card.right() + 1 - kTrailingSpace - side, card.top() + (card.height() - side) / 2, side, side);
}

void ToastNotification::redrawCard() {
  m_card = QImage();
  update();
}

void ToastNotification::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setOpacity(m_amount);
  p.drawImage(0, 0, card());
}

const QImage& ToastNotification::card() {
  const qreal ratio = devicePixelRatioF();
  // The ratio differs after a move to a screen with another scale, and the card is then drawn
  // again at that resolution.
  if (!m_card.isNull() && m_card.devicePixelRatio() == ratio) return m_card;
  m_card = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
  m_card.setDevicePixelRatio(ratio);
  m_card.fill(Qt::transparent);
  QPainter p(&m_card);
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(font());
  // The shadow is kept in logical pixels and the painter scales it up at higher ratios.
  p.drawImage(0, 0, shadowOf(size()));
  const QRect box = cardRect();
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(box), 8, 8);

  const int midY = box.top() + box.height() / 2;
  renderSvg(p, iconPath(m_data.toastType()),
            QRectF(box.left() + kLeadingSpace, midY - kIconSize / 2.0, kIconSize, kIconSize));
  const int textLeft = box.left() + kLeadingSpace + kIconSize + kGap;
  const QRect close = closeButtonRect();
  // What remains is exactly the measured text: for 200 px the card is 298 wide and the text runs
  // from 44 to 298 - 42 - 12 = 244.
  const QRect textRect(textLeft, box.top(), close.left() - kGap - textLeft, box.height());
  p.setPen(kTextColor);
  p.drawText(textRect, Qt::AlignCenter, m_shownText);

  if (m_closeHovered) {
    p.setPen(Qt::NoPen);
    p.setBrush(kit_palette::shade(m_closePressed ? 26 : 13));
    p.drawEllipse(QRectF(close).adjusted(3, 3, -3, -3));
  }
  renderSvg(p, QStringLiteral(":/kit/toast/close.svg"),
            QRectF(close.left() + kClosePadding, close.top() + kClosePadding, kCloseIconSize, kCloseIconSize));
  return m_card;
}

void ToastNotification::mouseMoveEvent(QMouseEvent* event) {
  const bool over = closeButtonRect().contains(event->position().toPoint());
  // Redrawn only when the pointer crosses the button's edge, not at every move.
  if (over != m_closeHovered) {
    m_closeHovered = over;
    setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
    redrawCard();
  }
}

void ToastNotification::mousePressEvent(QMouseEvent* event) {
  m_closePressed = event->button() == Qt::LeftButton && closeButtonRect().contains(event->position().toPoint());
  redrawCard();
}

void ToastNotification::mouseReleaseEvent(QMouseEvent* event) {
  // A click needs both the left press and the release on the button, so dragging off it cancels.
  const bool click = m_closePressed && closeButtonRect().contains(event->position().toPoint());
  m_closePressed = false;
  redrawCard();
  // Emitted last, once the pressed state is cleared and with no member used afterwards.
  if (click) emit closeClicked();
}

void ToastNotification::leaveEvent(QEvent*) {
  m_closeHovered = false;
  // Leaving also drops a press under way, so a later release does not count as a click.
  m_closePressed = false;
  unsetCursor();
  redrawCard();
}

void ToastNotification::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::FontChange) return;
  // The new font changes the text's width and where it is cut, so measuring, placing and drawing
  // all follow. setFont() in the constructor can already lead here, so the members used must be
  // initialised before its body runs.
  measureText();
  relayout();
  redrawCard();
}
