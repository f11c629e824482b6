#include "ui/kit/toast_notification.h"

#include <QEasingCurve>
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
  const int span = radius * 2 + 1;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int sum = 0;
        for (int k = -radius; k <= radius; ++k) sum += alpha[static_cast<size_t>(y * w + std::clamp(x + k, 0, w - 1))];
        tmp[static_cast<size_t>(y * w + x)] = sum / span;
      }
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int sum = 0;
        for (int k = -radius; k <= radius; ++k) sum += tmp[static_cast<size_t>(std::clamp(y + k, 0, h - 1) * w + x)];
        alpha[static_cast<size_t>(y * w + x)] = sum / span;
      }
    }
  }
  for (int y = 0; y < h; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) line[x] = qPremultiply(qRgba(0, 0, 0, alpha[static_cast<size_t>(y * w + x)]));
  }
}
}  // namespace

ToastNotification::ToastNotification(const ToastData& data, QWidget* parent)
    : QWidget(parent), m_data(data), m_animation(new QVariantAnimation(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setMouseTracking(true);
  setFont(kitFont(14));
  m_animation->setStartValue(0.0);
  m_animation->setEndValue(1.0);
  m_animation->setDuration(clock_source::scaledMs(ToastNotificationManager::kFadeMs));
  // The toolkit's ease-out: cubic (0, 0, 0.58, 1).
  QEasingCurve easeOut(QEasingCurve::BezierSpline);
  easeOut.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
  m_animation->setEasingCurve(easeOut);
  connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    m_amount = value.toReal();
    relayout();
    update();
  });
}

void ToastNotification::setToastData(const ToastData& data) {
  if (data.toastType() != m_data.toastType()) m_icon = QImage();
  m_data = data;
  relayout();
  update();
}

void ToastNotification::place(int topOffset, int availableWidth) {
  m_topOffset = topOffset;
  m_availableWidth = availableWidth;
  relayout();
}

void ToastNotification::appear() {
  m_animation->stop();
  m_animation->setDirection(QAbstractAnimation::Forward);
  m_animation->start();
}

void ToastNotification::fadeOut() {
  const int at =
      m_animation->state() == QAbstractAnimation::Running ? m_animation->currentTime() : m_animation->duration();
  m_animation->stop();
  m_animation->setDirection(QAbstractAnimation::Backward);
  m_animation->start();
  m_animation->setCurrentTime(at);
}

int ToastNotification::textWidthLimit() const { return std::max(0, m_availableWidth - 2 * kBandMargin - kChrome); }

QString ToastNotification::elidedMessage() const {
  return fontMetrics().elidedText(m_data.message(), Qt::ElideRight, textWidthLimit());
}

void ToastNotification::relayout() {
  const int textWidth = fontMetrics().horizontalAdvance(elidedMessage());
  const int cardWidth = kChrome + textWidth;
  const int bandWidth = std::max(0, m_availableWidth - 2 * kBandMargin);
  const int cardX = kBandMargin + (bandWidth - cardWidth) / 2;
  const int slide = qRound((1.0 - m_amount) * kCardHeight / 2.0);
  const QRect geometry(cardX - kShadowMargin, m_topOffset - slide - kShadowMargin, cardWidth + 2 * kShadowMargin,
                       kCardHeight + 2 * kShadowMargin);
  if (geometry.size() != size()) m_shadow = QImage();
  setGeometry(geometry);
}

QRect ToastNotification::cardRect() const {
  return rect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

QRect ToastNotification::closeButtonRect() const {
  const QRect card = cardRect();
  const int side = kCloseIconSize + 2 * kClosePadding;
  return QRect(card.right() + 1 - kTrailingSpace - side, card.top() + (card.height() - side) / 2, side, side);
}

const QImage& ToastNotification::shadow() {
  if (m_shadow.size() != size()) {
    m_shadow = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    m_shadow.fill(Qt::transparent);
    QPainter p(&m_shadow);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kit_palette::shade(26));  // black at 10 %
    p.drawRoundedRect(QRectF(cardRect().translated(0, 2)), 8, 8);
    p.end();
    blurAlpha(m_shadow, 3);
  }
  return m_shadow;
}

const QImage& ToastNotification::icon(QImage& cache, const QString& path, int side) {
  const qreal ratio = devicePixelRatioF();
  if (cache.isNull() || cache.devicePixelRatio() != ratio) {
    cache = QImage(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
    cache.setDevicePixelRatio(ratio);
    cache.fill(Qt::transparent);
    QPainter p(&cache);
    p.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer(path).render(&p, QRectF(0, 0, side, side));
  }
  return cache;
}

void ToastNotification::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(m_amount);
  p.drawImage(0, 0, shadow());
  const QRect card = cardRect();
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(card), 8, 8);

  const int midY = card.top() + card.height() / 2;
  p.drawImage(QPointF(card.left() + kLeadingSpace, midY - kIconSize / 2.0),
              icon(m_icon, iconPath(m_data.toastType()), kIconSize));
  const int textLeft = card.left() + kLeadingSpace + kIconSize + kGap;
  const QRect close = closeButtonRect();
  const QRect textRect(textLeft, card.top(), close.left() - kGap - textLeft, card.height());
  p.setPen(kTextColor);
  p.drawText(textRect, Qt::AlignCenter, elidedMessage());

  if (m_closeHovered) {
    p.setPen(Qt::NoPen);
    p.setBrush(kit_palette::shade(m_closePressed ? 26 : 13));
    p.drawEllipse(QRectF(close).adjusted(3, 3, -3, -3));
  }
  p.drawImage(QPointF(close.left() + kClosePadding, close.top() + kClosePadding),
              icon(m_closeIcon, QStringLiteral(":/kit/toast/close.svg"), kCloseIconSize));
}

void ToastNotification::mouseMoveEvent(QMouseEvent* event) {
  const bool over = closeButtonRect().contains(event->position().toPoint());
  if (over != m_closeHovered) {
    m_closeHovered = over;
    setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
  }
}

void ToastNotification::mousePressEvent(QMouseEvent* event) {
  m_closePressed = event->button() == Qt::LeftButton && closeButtonRect().contains(event->position().toPoint());
  update();
}

void ToastNotification::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = m_closePressed && closeButtonRect().contains(event->position().toPoint());
  m_closePressed = false;
  update();
  if (click) emit closeClicked();
}

void ToastNotification::leaveEvent(QEvent*) {
  m_closeHovered = false;
  m_closePressed = false;
  unsetCursor();
  update();
}
