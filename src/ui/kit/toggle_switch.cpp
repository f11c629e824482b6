/*
 * Draws a row of equal segments with a white thumb over the selected one, and turns clicks and
 * keys into requests for another index. A request only calls onChanged; the thumb moves when the
 * user passes the new index back through setOptions(). That call compares the new index with
 * m_drawnIndex and, if they differ, starts the slide and the label fade. The three animations only
 * write m_thumbLeft, m_labelFade and m_rippleProgress and ask for a repaint, and paintEvent()
 * reads those together with the press state.
 */
#include "ui/kit/toggle_switch.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "ui/kit/held_call.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"

namespace {
constexpr double kSwitchRadius = 6;
constexpr double kEdgeWidth = 1;
// Added to the widest label, which leaves about 20 px free on each side of the centred text.
constexpr double kPadding = 40;
constexpr double kEmptyWidth = 40;
constexpr int kSlideMs = 200;
constexpr int kLabelFadeMs = 100;
constexpr int kRippleMs = 350;
const QString kSeparator = QStringLiteral(" / ");
}  // namespace

ToggleSwitch::ToggleSwitch(Options options, QWidget* parent)
    : KitButton(parent),
      m_slide(new QVariantAnimation(this)),
      m_labels(new QVariantAnimation(this)),
      m_ripple(new QVariantAnimation(this)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  m_slide->setDuration(kSlideMs);
  m_slide->setEasingCurve(QEasingCurve::OutCubic);
  connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    m_thumbLeft = v.toDouble();
    update();
  });
  m_labels->setDuration(kLabelFadeMs);
  m_labels->setStartValue(0.0);
  m_labels->setEndValue(1.0);
  connect(m_labels, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    m_labelFade = v.toDouble();
    update();
  });
  m_ripple->setDuration(kRippleMs);
  m_ripple->setStartValue(0.0);
  m_ripple->setEndValue(1.0);
  m_ripple->setEasingCurve(QEasingCurve::OutQuad);
  connect(m_ripple, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    m_rippleProgress = v.toDouble();
    update();
  });
  m_options = std::move(options);
  // The widths must be known before segmentLeft() can place the thumb. Both indices start equal,
  // so no label is fading at the first paint.
  recomputeWidths();
  m_drawnIndex = m_previousIndex = effectiveIndex();
  m_thumbLeft = segmentLeft(m_drawnIndex);
  describe();
  connect(this, &QAbstractButton::clicked, this, [this] {
    // Wraps round: with three segments and index 2 selected, (2 + 1) % 3 asks for 0. With one
    // segment there is nothing to ask for, and with none the modulo would divide by zero.
    const int n = static_cast<int>(m_options.items.size());
    if (n > 1) request((effectiveIndex() + 1) % n);
  });
}

void ToggleSwitch::setOptions(Options options) {
  // Compared before the move below overwrites the old options. Colours and the callback don't
  // affect the widths, so changing only them skips the measuring.
  const bool remeasure = options.items != m_options.items || options.fontSize != m_options.fontSize ||
                         options.totalWidth != m_options.totalWidth;
  m_options = std::move(options);
  if (remeasure) recomputeWidths();
  const int index = effectiveIndex();
  if (index != m_drawnIndex) {
    m_previousIndex = m_drawnIndex;
    m_drawnIndex = index;
    m_slide->stop();
    // Starts from where the thumb is now, not from the old segment's edge, so a change made in the
    // middle of a slide carries on without a jump.
    m_slide->setStartValue(m_thumbLeft);
    m_slide->setEndValue(segmentLeft(index));
    m_slide->start();
    m_labels->stop();
    m_labelFade = 0;
    m_labels->start();
  } else if (remeasure) {
    m_thumbLeft = segmentLeft(index);
  }
  describe();
  update();
}

void ToggleSwitch::describe() {
  QStringList labels;
  for (const ToggleSwitchItem& item : m_options.items) labels << item.label;
  // Screen readers get the selected label as the name and all labels joined as the description,
  // such as "Day / Week". The empty check is needed because effectiveIndex() gives 0 even without
  // items.
  setAccessibleName(m_options.items.isEmpty() ? QString() : m_options.items[effectiveIndex()].label);
  setAccessibleDescription(labels.join(kSeparator));
}

void ToggleSwitch::request(int index) {
  // Drops indices outside the items and the one already selected, so callers may pass a
  // neighbour's index unchecked and onChanged hears only of real changes.
  if (index < 0 || index >= m_options.items.size() || index == effectiveIndex()) return;
  heldCall(m_options.onChanged, index);
}

// A fixed total is split evenly; otherwise every segment gets the widest label plus the padding.
// Labels of 30 and 50 give segments of 90 and a total of 180; a fixed total of 200 gives two
// segments of 100, whatever the labels.
ToggleSwitch::Widths ToggleSwitch::computeWidths(const QList<double>& labelWidths, std::optional<double> totalWidth) {
  if (labelWidths.isEmpty()) return {kEmptyWidth, kEmptyWidth};
  const double n = static_cast<double>(labelWidths.size());
  if (totalWidth) return {*totalWidth / n, *totalWidth};
  const double segment = *std::max_element(labelWidths.begin(), labelWidths.end()) + kPadding;
  return {segment, segment * n};
}

void ToggleSwitch::recomputeWidths() {
  // Measured in the selected label's font, since any label may come to be drawn on the thumb.
  const QFontMetricsF fm(labelFont(true));
  QList<double> measured;
  for (const ToggleSwitchItem& item : m_options.items) measured << fm.horizontalAdvance(item.label);
  m_widths = computeWidths(measured, m_options.totalWidth);
  updateGeometry();
  setFixedSize(sizeHint());
}

int ToggleSwitch::effectiveIndex() const {
  // Handled apart because std::clamp needs a lower bound no greater than the upper one, and
  // without items the upper one would be -1. Otherwise an index of 5 among three items becomes 2,
  // and -1 becomes 0.
  if (m_options.items.isEmpty()) return 0;
  return std::clamp(m_options.selectedIndex, 0, static_cast<int>(m_options.items.size()) - 1);
}

double ToggleSwitch::drawingSegmentWidth() const {
  const int n = std::max(1, static_cast<int>(m_options.items.size()));
  // The segments share the space inside the border, so they are slightly narrower than
  // m_widths.segment: a total of 180 with two items gives (180 - 2) / 2 = 89, and the second one
  // starts at 1 + 89 = 90.
  return (m_widths.total - 2 * kEdgeWidth) / n;
}

double ToggleSwitch::segmentLeft(int index) const { return kEdgeWidth + index * drawingSegmentWidth(); }

QSize ToggleSwitch::sizeHint() const { return QSize(static_cast<int>(std::ceil(m_widths.total)), kHeight); }

QFont ToggleSwitch::labelFont(bool selected) const {
  QFont font = kitFont(m_options.fontSize, selected ? QFont::Medium : QFont::Normal);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
  return font;
}

int ToggleSwitch::segmentAt(double x) const {
  const int n = static_cast<int>(m_options.items.size());
  if (n == 0) return -1;
  // floor() rather than a plain cast, which would round toward zero and count a point on the left
  // border as segment 0. At x = 0.5 the quotient is just below zero, so floor() gives -1 and the
  // point belongs to no segment.
  const int index = static_cast<int>(std::floor((x - kEdgeWidth) / drawingSegmentWidth()));
  return index >= 0 && index < n ? index : -1;
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, m_widths.total, kHeight);
  p.setPen(QPen(kit_palette::switchBorder, kEdgeWidth));
  p.setBrush(kit_palette::ground);
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kSwitchRadius, kSwitchRadius);

  const int n = static_cast<int>(m_options.items.size());
  if (n == 0) return;
  const double w = drawingSegmentWidth();
  const double innerTop = kEdgeWidth, innerHeight = kHeight - 2 * kEdgeWidth;

  // Segments and their labels; the selected label hides under the thumb.
  p.setFont(labelFont(false));
  for (int i = 0; i < n; ++i) {
    const QRectF segment(segmentLeft(i), innerTop, w, innerHeight);
    if (i == m_pressedSegment || (m_ripple->state() == QAbstractAnimation::Running && segment.contains(m_ripplePos))) {
      QPainterPath clip;
      clip.addRoundedRect(segment, kSwitchRadius, kSwitchRadius);
      p.save();
      p.setClipPath(clip);
      // The segment's diagonal, so a circle of this radius covers the segment from any point
      // pressed in it. While the button is held the circle grows from 35% of it to the full size;
      // after the release it stays full and fades for whatever time the animation has left.
      const double reach = std::hypot(w, innerHeight);
      const double radius = reach * (m_pressedSegment == i ? 0.35 + 0.65 * m_rippleProgress : 1.0);
      const double fade = m_pressedSegment == i ? 1.0 : 1.0 - m_rippleProgress;
      p.setPen(Qt::NoPen);
      p.setBrush(kit_palette::shade(static_cast<int>(14 * fade)));
      p.drawEllipse(m_ripplePos, radius, radius);
      p.restore();
    }
    // During a change the newly selected label fades out here while the previous one fades back
    // in; at rest the selected label is skipped, as the thumb draws its own copy.
    double opacity = 1;
    if (i == m_drawnIndex) opacity = 0;
    if (i == m_drawnIndex && m_labels->state() == QAbstractAnimation::Running) opacity = 1 - m_labelFade;
    if (i == m_previousIndex && i != m_drawnIndex) opacity = m_labelFade;
    if (opacity <= 0) continue;
    p.setOpacity(opacity);
    p.setPen(m_options.textColor);
    p.drawText(segment, Qt::AlignCenter, m_options.items[i].label);
    p.setOpacity(1);
  }

  // Thumb with its faint shadow.
  const QRectF thumb(m_thumbLeft, innerTop, w, innerHeight);
  p.setPen(Qt::NoPen);
  p.setBrush(kit_palette::shade(8));
  p.drawRoundedRect(thumb.adjusted(-1.5, -1.0, 1.5, 1.5), kSwitchRadius + 1, kSwitchRadius + 1);
  p.setBrush(kit_palette::shade(13));
  p.drawRoundedRect(thumb.adjusted(-0.5, -0.5, 0.5, 0.8), kSwitchRadius, kSwitchRadius);
  p.setBrush(Qt::white);
  p.drawRoundedRect(thumb, kSwitchRadius, kSwitchRadius);
  p.setFont(labelFont(true));
  p.setPen(m_options.selectedTextColor);
  // m_drawnIndex fits the items, because setOptions() sets it again from the clamped index
  // whenever they change, and an empty list has returned above.
  p.drawText(thumb, Qt::AlignCenter, m_options.items[m_drawnIndex].label);

  // Indicator bar at the bottom, sliding with the thumb.
  p.setPen(Qt::NoPen);
  p.setBrush(m_options.indicatorColor);
  p.drawRoundedRect(QRectF(m_thumbLeft + (w - 16) / 2, innerTop + innerHeight - 3, 16, 3), 2, 2);

  if (hasKeyboardFocus()) {
    p.setPen(QPen(kit_palette::focusRing, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), kSwitchRadius, kSwitchRadius);
  }
}

void ToggleSwitch::mousePressEvent(QMouseEvent* event) {
  // The base class doesn't see mouse presses, so they don't lead to clicked(), whose handler would
  // move to the next segment instead of the one pressed.
  if (event->button() != Qt::LeftButton) return;
  const int index = segmentAt(event->position().x());
  if (index < 0 || index == effectiveIndex()) return;
  m_pressedSegment = index;
  m_ripplePos = event->position();
  m_ripple->stop();
  m_rippleProgress = 0;
  m_ripple->start();
  update();
}

void ToggleSwitch::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || m_pressedSegment < 0) return;
  const int pressed = m_pressedSegment;
  // Cleared before request(), as onChanged may call setOptions() at once. Releasing outside the
  // pressed segment cancels the request.
  m_pressedSegment = -1;
  update();
  if (rect().contains(event->position().toPoint()) && segmentAt(event->position().x()) == pressed) request(pressed);
}

void ToggleSwitch::keyPressEvent(QKeyEvent* event) {
  const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
  if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
    const int step = (event->key() == Qt::Key_Right) != rightToLeft ? 1 : -1;
    // At either end the index falls outside the items and request() ignores it, so the arrow keys
    // don't wrap round as a click from the keyboard does.
    request(effectiveIndex() + step);
    return;
  }
  KitButton::keyPressEvent(event);
}
