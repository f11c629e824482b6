/*
 * Shows a short message on a card that is a direct child of the window. showMessage() finds the
 * window's bar by its object name or makes one, and setMessage() then stores the text, places and
 * shows the card and restarts the single-shot timer that hides it. A bar whose time is up is only
 * hidden, and the next message reuses it. place() and shownText() wrap at the same width, card
 * less padding, so the painted lines fit the height that was chosen.
 */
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
constexpr int kVerticalPadding = 14;
constexpr int kMaxLines = 3;
constexpr qreal kSnackRadius = 6;
const char* const kObjectName = "kitSnackBar";
}  // namespace

SnackBar::SnackBar(QWidget* window) : QWidget(window) {
  setObjectName(QLatin1String(kObjectName));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  setFont(kitFont(14));
  m_hideTimer.setSingleShot(true);
  connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
  // A child gets no event of its own when the window is resized, so the bar watches the window.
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

// The three-line case of the height place() computes: with a line spacing of 17 it gives 3 * 17 +
// 2 * 14 = 79.
int SnackBar::maxHeight() {
  return qMax(kHeight, kMaxLines * QFontMetrics(kitFont(14)).lineSpacing() + 2 * kVerticalPadding);
}

SnackBar* SnackBar::shownIn(const QWidget* window) {
  if (!window) return nullptr;
  auto* bar = window->findChild<SnackBar*>(QLatin1String(kObjectName), Qt::FindDirectChildrenOnly);
  // A bar that has timed out is still found by name, so its visibility decides.
  return bar && bar->isVisible() ? bar : nullptr;
}

void SnackBar::setMessage(const QString& text, Tone tone, int durationMs) {
  m_text = text;
  m_tone = tone;
  // Placed before it shows, so that it never appears at the size of the previous message.
  place();
  raise();
  show();
  update();
  // Starting a running timer restarts it, so the new message gets its full time; a negative
  // duration counts as 0.
  m_hideTimer.start(qMax(0, durationMs));
}

void SnackBar::place() {
  const QWidget* window = parentWidget();
  const QFontMetrics metrics(font());
  const int available = qMax(0, window->width() - 2 * kMargin);
  const int wanted = metrics.horizontalAdvance(m_text) + 2 * kTextPadding;
  // The window's width wins over the minimum: a 300 px window leaves 300 - 48 = 252, below 288,
  // and the card takes 252.
  const int width = qMin(available, qBound(kMinWidth, wanted, kMaxWidth));
  // A message wider than the card wraps onto at most three lines, so a narrow window still shows it whole.
  const int textWidth = qMax(1, width - 2 * kTextPadding);
  // The lower bound keeps one line for an empty text; the 10000 only gives the measurement room to
  // wrap.
  const int lines = qBound(
      1, metrics.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, m_text).height() / metrics.lineSpacing(),
      kMaxLines);
  const int height = qMax(kHeight, lines * metrics.lineSpacing() + 2 * kVerticalPadding);
  // Fixed by its bottom edge, so more lines grow the card upwards. In a window of 1000 × 800 a 288
  // × 48 card sits at x = 356, y = 800 - 24 - 48 = 728.
  setGeometry((window->width() - width) / 2, window->height() - kMargin - height, width, height);
}

QString SnackBar::shownText() const {
  // Beyond three lines the message is cut at the card's last line rather than running out of it.
  const QFontMetrics metrics(font());
  const int textWidth = qMax(1, width() - 2 * kTextPadding);
  const QRect bounds(0, 0, textWidth, 10000);
  if (metrics.boundingRect(bounds, Qt::TextWordWrap, m_text).height() <= kMaxLines * metrics.lineSpacing())
    return m_text;
  QString cut = m_text;
  // The ellipsis is measured together with the cut text. Each round drops a twentieth, at least
  // one character, so the loop ends: 200 characters become 190, then 181.
  while (!cut.isEmpty() && metrics.boundingRect(bounds, Qt::TextWordWrap, cut + QChar(0x2026)).height() >
                               kMaxLines * metrics.lineSpacing())
    cut.chop(qMax(1, cut.size() / 20));
  return cut + QChar(0x2026);
}

void SnackBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), kSnackRadius, kSnackRadius);
  painter.fillPath(card, m_tone == Tone::error ? kit_palette::failure : kit_palette::ink);
  painter.setPen(Qt::white);
  painter.drawText(rect().adjusted(kTextPadding, 0, -kTextPadding, 0),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, shownText());
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  // The event is only observed: the window still handles its own resize.
  return QWidget::eventFilter(watched, event);
}
