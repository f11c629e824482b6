#include "ui/kit/snack_bar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"

namespace {
constexpr int kTextPadding = 16;
constexpr int kMaxWidth = 672;
constexpr int kMinWidth = 288;
constexpr qreal kRadius = 6;
const char* const kObjectName = "kitSnackBar";
}  // namespace

SnackBar::SnackBar(QWidget* window) : QWidget(window) {
  setObjectName(QLatin1String(kObjectName));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  setFont(kitFont(14));
  m_hideTimer.setSingleShot(true);
  connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
  window->installEventFilter(this);
}

SnackBar* SnackBar::showMessage(QWidget* anchor, const QString& text, Tone tone, int durationMs) {
  if (!anchor) return nullptr;
  QWidget* window = anchor->window();
  auto* bar = window->findChild<SnackBar*>(QLatin1String(kObjectName), Qt::FindDirectChildrenOnly);
  if (!bar) bar = new SnackBar(window);
  bar->setMessage(text, tone, durationMs);
  return bar;
}

SnackBar* SnackBar::shownIn(const QWidget* window) {
  if (!window) return nullptr;
  auto* bar = window->findChild<SnackBar*>(QLatin1String(kObjectName), Qt::FindDirectChildrenOnly);
  return bar && bar->isVisible() ? bar : nullptr;
}

void SnackBar::setMessage(const QString& text, Tone tone, int durationMs) {
  m_text = text;
  m_tone = tone;
  place();
  raise();
  show();
  update();
  m_hideTimer.start(qMax(0, durationMs));
}

void SnackBar::place() {
  const QWidget* window = parentWidget();
  const int available = qMax(0, window->width() - 2 * kMargin);
  const int wanted = QFontMetrics(font()).horizontalAdvance(m_text) + 2 * kTextPadding;
  const int width = qMin(available, qBound(kMinWidth, wanted, kMaxWidth));
  setGeometry((window->width() - width) / 2, window->height() - kMargin - kHeight, width, kHeight);
}

QString SnackBar::shownText() const {
  // One line: a long message is cut at the card's edge rather than wrapped out of it.
  return QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, width() - 2 * kTextPadding);
}

void SnackBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  painter.fillPath(card, m_tone == Tone::error ? kit_palette::failure : kit_palette::ink);
  painter.setPen(Qt::white);
  painter.drawText(rect().adjusted(kTextPadding, 0, -kTextPadding, 0), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}
