/*
 * Paints a pill button whose border can carry a circling highlight. The animation's value is cut
 * into whole steps kept in m_step; a new step repaints only the border region, and paintEvent
 * turns the step into the angle of the sweep. Flag changes and show or hide events all go through
 * updateAnimation, the one place that starts or stops the clock.
 */
#include "ui/debug/border_light_button.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"

namespace {
constexpr double kRadius = 24;

// Strokes the button's outline with a sweep from the light blue at half a turn to white at a full turn (the other
// half stays light blue), turned by `turn` (0..1) so the white highlight circles the button.
class ConicBorderPainter {
 public:
  explicit ConicBorderPainter(double turn) : m_turn(turn) {}

  void paint(QPainter& painter, const QSizeF& size) const {
    const QRectF box = QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5);
    // A 32 px high button has a 31 px box, so the radius is 15.5 and the ends are half circles; 24
    // only limits taller ones.
    const double radius = std::min(kRadius, std::min(box.width(), box.height()) / 2);
    QPainterPath outline;
    outline.addRoundedRect(box, radius, radius);
    // QConicalGradient runs counter-clockwise from its start angle in degrees; stops 0..0.5 are the first half.
    QConicalGradient sweep(box.center(), -m_turn * 360.0);
    sweep.setColorAt(0.0, kit_palette::onAccent);
    sweep.setColorAt(0.5, kit_palette::lightRing);
    sweep.setColorAt(1.0, kit_palette::lightRing);
    painter.setPen(QPen(QBrush(sweep), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
  }

 private:
  double m_turn;
};
}  // namespace

BorderLightButton::BorderLightButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
  setText(text);
  setCursor(Qt::PointingHandCursor);
  setFont(kitFont(14));
  m_animation.setStartValue(0.0);
  m_animation.setEndValue(1.0);
  m_animation.setDuration(kPeriodMs);
  m_animation.setLoopCount(-1);
  connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    // A turn has 2000 * 30 / 1000 = 60 steps. Halfway gives step 30, and the end value 1.0 gives
    // 60, which the remainder folds back to 0, the same place as the start.
    const int step = static_cast<int>(value.toDouble() * kStepsPerTurn) % kStepsPerTurn;
    if (step == m_step) return;
    m_step = step;
    update(lightRegion());
  });
}

void BorderLightButton::setLabel(const QString& text, const QString& suffix) {
  if (text == this->text() && suffix == m_suffix) return;
  setText(text);
  m_suffix = suffix;
  // The size hint depends on the text and suffix, so the layout has to ask for it again.
  updateGeometry();
  update();
}

void BorderLightButton::setFlags(bool isLit, bool isActive) {
  if (isLit == m_lit && isActive == m_active) return;
  m_lit = isLit;
  m_active = isActive;
  updateAnimation();
  update();
}

void BorderLightButton::updateAnimation() {
  if (m_lit && m_active && isVisible()) {
    if (!isAnimating()) m_animation.start();
  } else {
    // m_step keeps its value, so a button that is lit but not active still shows the highlight,
    // standing still.
    m_animation.stop();
  }
}

void BorderLightButton::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  updateAnimation();
}

void BorderLightButton::hideEvent(QHideEvent* event) {
  QAbstractButton::hideEvent(event);
  updateAnimation();
}

QRegion BorderLightButton::lightRegion() const {
  // The outline's line with its antialiased neighbours, and the ends as far as their rounding reaches.
  constexpr int kEdge = 2;
  // At a height of 32 the ends are 16 + 1 = 17 px wide. Cutting out the middle spares the label
  // most of the repaints.
  const int ends = static_cast<int>(std::ceil(std::min(kRadius, height() / 2.0))) + 1;
  return QRegion(rect()).subtracted(QRegion(rect().adjusted(ends, kEdge, -ends, -kEdge)));
}

QSize BorderLightButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text() + m_suffix) + 32, 32};
}

void BorderLightButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = std::min(kRadius, box.height() / 2);
  // Only an active, unlit button gets the filled face; a lit one has the ring alone, and one that
  // is neither has just its text.
  if (!m_lit && m_active) {
    painter.setPen(QPen(kit_palette::fill, 1));
    painter.setBrush(kit_palette::fill);
    painter.drawRoundedRect(box, radius, radius);
  }
  // Step 15 of 60 is a quarter turn, a start angle of -90 degrees, so the highlight moves
  // clockwise from the right edge to the bottom.
  if (m_lit) ConicBorderPainter(double(m_step) / kStepsPerTurn).paint(painter, size());

  const QFontMetrics metrics(font());
  const int textWidth = metrics.horizontalAdvance(text());
  const int total = textWidth + metrics.horizontalAdvance(m_suffix);
  const int x = (width() - total) / 2;
  // Centres ascent plus descent: with height 32, ascent 14 and descent 4 the baseline is 21,
  // leaving 7 px above and below.
  const int baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
  painter.setFont(font());
  painter.setPen(m_active ? kit_palette::ink : kit_palette::secondaryText);
  painter.drawText(x, baseline, text());
  if (!m_suffix.isEmpty()) {
    painter.setPen(kit_palette::primary);
    painter.drawText(x + textWidth, baseline, m_suffix);
  }
}
