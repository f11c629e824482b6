/*
 * Wraps a text to the widget's width, cuts what exceeds the allowed lines and offers the full text
 * in a tooltip. layoutText does the measuring for both the size hints and relayoutText, which
 * caches its result whenever the options or the size change. The inner label only paints those
 * cached lines. When the text is cut, either the VelkTooltip wrapped around the label carries the
 * full text, or a timer fed by the label's mouse events shows Qt's plain tooltip.
 */
#include "ui/kit/overflow_text.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

#include "ui/kit/velk_tooltip.h"

namespace {

class CutText : public QWidget {
 public:
  CutText(OverflowText* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, moves would arrive only while a button is held, and the tooltip wait could
    // not follow the mouse.
    setMouseTracking(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const TextStyle& style = m_owner->options().style;
    p.setFont(style.font);
    p.setPen(style.color);
    const QFontMetricsF fm(style.font);
    // drawText takes the baseline, so the first line starts one ascent below the top.
    double y = fm.ascent();
    for (const QString& line : m_owner->displayedLines()) {
      p.drawText(QPointF(0, y), line);
      y += fm.lineSpacing();
    }
  }

 private:
  OverflowText* m_owner;
};

}  // namespace

OverflowText::OverflowText(Options options, QWidget* parent) : QWidget(parent), m_options(std::move(options)) {
  m_label = new CutText(this, nullptr);
  m_tooltip = new VelkTooltip(m_label, VelkTooltip::Options{}, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_tooltip);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  m_label->installEventFilter(this);
  m_systemTooltipWait.setSingleShot(true);
  m_systemTooltipWait.setTimerType(Qt::PreciseTimer);
  connect(&m_systemTooltipWait, &QTimer::timeout, this, [this] {
    // Both conditions are checked again, since the options may have changed during the wait.
    if (m_layout.elided && m_options.useSystemTooltip) {
      QToolTip::showText(m_label->mapToGlobal(m_restPos), m_options.text, m_label, m_label->rect(),
                         kSystemTooltipShowMs);
    }
  });
  // This comes last because it uses both m_tooltip and m_label.
  relayoutText();
}

void OverflowText::setOptions(Options options) {
  m_options = std::move(options);
  // The size hints depend on the text and font, so the parent layout has to ask again. The lines
  // are also redone at once, because no resize event follows if the size stays the same.
  updateGeometry();
  relayoutText();
}

OverflowText::TextLayout OverflowText::layoutText(const QString& text, const QFont& font, int maxLines, double width) {
  TextLayout out;
  if (text.isEmpty()) return out;
  // A limit of zero or less counts as one line.
  const int allowed = std::max(1, maxLines);
  const QFontMetricsF fm(font);
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QList<QPair<int, int>> ranges;
  // The whole text is wrapped, beyond the allowed lines too; the surplus ranges tell that
  // something must be cut.
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(1.0, width));
    ranges << qMakePair(line.textStart(), line.textLength());
  }
  layout.endLayout();
  for (int i = 0; i < std::min<int>(allowed, ranges.size()); ++i) {
    out.lines << text.mid(ranges[i].first, ranges[i].second).trimmed();
  }
  if (ranges.size() > allowed) {
    out.elided = true;
    const QString rest = text.mid(ranges[allowed - 1].first).simplified();
    out.lines.last() = fm.elidedText(rest, Qt::ElideRight, width);
  } else if (!out.lines.isEmpty() && fm.horizontalAdvance(out.lines.last()) > width) {
    // Few enough lines can still be too wide, for instance when a single character exceeds the
    // width.
    out.elided = true;
    out.lines.last() = fm.elidedText(out.lines.last(), Qt::ElideRight, width);
  }
  return out;
}

QSize OverflowText::sizeHint() const {
  const QFontMetricsF fm(m_options.style.font);
  // The width of the text on one line, rounded up with a pixel to spare: 120.3 gives 122.
  return QSize(static_cast<int>(std::ceil(fm.horizontalAdvance(m_options.text))) + 1,
               heightForWidth(static_cast<int>(std::ceil(fm.horizontalAdvance(m_options.text))) + 1));
}

QSize OverflowText::minimumSizeHint() const {
  const QFontMetricsF fm(m_options.style.font);
  // A minimum width of 0 lets a layout squeeze the widget, which then cuts its text.
  return QSize(0, static_cast<int>(std::ceil(fm.height())));
}

int OverflowText::heightForWidth(int width) const {
  const QFontMetricsF fm(m_options.style.font);
  const auto lines = layoutText(m_options.text, m_options.style.font, m_options.maxLines, width).lines.size();
  // An empty text has no lines but still takes the height of one.
  return static_cast<int>(std::ceil(std::max<qsizetype>(1, lines) * fm.lineSpacing()));
}

void OverflowText::resizeEvent(QResizeEvent*) { relayoutText(); }

void OverflowText::relayoutText() {
  m_layout = layoutText(m_options.text, m_options.style.font, m_options.maxLines, width());
  const bool velk = m_layout.elided && !m_options.useSystemTooltip;
  // The message stays empty when the text fits or the system tooltip is in use, so the two kinds
  // never both carry the text.
  VelkTooltip::Options tip = VelkTooltip::standard(velk ? m_options.text : QString(), m_options.placement, 16);
  tip.maxWidth = m_options.tooltipMaxWidth;
  tip.showDurationMs = 1000;
  // This runs on each resize, so the tooltip is touched only when one of these values differs.
  if (tip.message != m_tooltip->options().message || tip.placement != m_tooltip->options().placement ||
      tip.maxWidth != m_tooltip->options().maxWidth) {
    m_tooltip->setOptions(tip);
  }
  if (!m_layout.elided) m_systemTooltipWait.stop();
  m_label->update();
}

bool OverflowText::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_label && m_options.useSystemTooltip) {
    switch (event->type()) {
      case QEvent::MouseMove:
        // The plain tooltip shows once the mouse has rested.
        m_restPos = static_cast<QMouseEvent*>(event)->position().toPoint();
        // Each move restarts the 300 ms wait, so it ends only after the mouse has rested; a
        // tooltip already showing is left alone.
        if (m_layout.elided && !QToolTip::isVisible()) m_systemTooltipWait.start(kSystemTooltipWaitMs);
        break;
      case QEvent::Enter:
        // Until a first move gives the real position, the label's centre stands in for it.
        m_restPos = m_label->rect().center();
        if (m_layout.elided) m_systemTooltipWait.start(kSystemTooltipWaitMs);
        break;
      case QEvent::Leave: m_systemTooltipWait.stop(); break;
      // Qt's own tooltip request is swallowed, leaving the timer alone to decide when the text
      // appears.
      case QEvent::ToolTip: return true;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}
