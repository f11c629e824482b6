/*
 * Turns pointer events into the showing and hiding of message bubbles. A TooltipHub per top-level
 * window finds the innermost tooltip under the pointer and calls its handle methods. Those end in
 * scheduleShowTooltip() and scheduleDismissTooltip(), which drive the fade and a single timer, and
 * the fade's status in turn opens or closes the bubble. The hubs and the list of open tooltips
 * hold plain pointers, so a tooltip has to leave both before it is destroyed.
 */
#include "ui/kit/velk_tooltip.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "ui/kit/bubble_overlay.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/kit_scroll.h"

namespace {

// Shared by measuring and painting, so that the text wraps on screen exactly as it was measured.
constexpr int kTextFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
// How far a touch or pen may drift from its press point before a pending long press is given up.
constexpr double kTouchSlop = 18;
// Used both for the bar's style and for the room that the measuring in openBubble() keeps free for
// it.
constexpr int kScrollBarWidth = 6;
// Set on a bubble's box to point back at its tooltip; regionAt() reads it, so resting on the
// bubble counts as resting on the control.
const char* const kOwnerProperty = "korvaneTooltipOwner";

// One list for the whole application, across windows, in order of opening.
QList<VelkTooltip*>& openedList() {
  static QList<VelkTooltip*> list;
  return list;
}

// A real mouse: events that touch or pen input were turned into do not count.
bool isMouse(const QMouseEvent* event) {
  // An event without a device passes as a mouse event here; the source test then drops synthesized
  // ones.
  const bool mouseDevice = !event->device() || event->device()->type() == QInputDevice::DeviceType::Mouse;
  return mouseDevice && event->source() == Qt::MouseEventNotSynthesized;
}

qint64 deviceId(const QInputEvent* event) { return event->device() ? event->device()->systemId() : 0; }

// The message, wrapped inside the padding.
class TooltipText : public QWidget {
 public:
  // Takes its own copy of the options, so later changes reach the text only when setOptions()
  // rebuilds the bubble.
  TooltipText(const VelkTooltip::Options& options, QWidget* parent) : QWidget(parent), m_options(options) {
    setAttribute(Qt::WA_NoSystemBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  // Width and height of the wrapped text for an outer width limit.
  QSizeF textSize(double outerWidth) const {
    const QMarginsF& pad = m_options.padding;
    // Padding wider than the limit still leaves one unit to wrap in. With a limit of 320 and
    // padding of 10 on both sides, the text wraps at 300.
    const double avail = std::max(1.0, outerWidth - pad.left() - pad.right());
    const QFontMetricsF fm(m_options.textStyle.font);
    const QRectF r = fm.boundingRect(QRectF(0, 0, avail, 1e6), kTextFlags, m_options.message);
    // Rounded up before the padding is added, so a fraction of a pixel cannot force another line
    // break: a text 120.3 wide gives 121 + 20 = 141.
    return QSizeF(std::ceil(r.width()) + pad.left() + pad.right(), std::ceil(r.height()) + pad.top() + pad.bottom());
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return static_cast<int>(textSize(w).height()); }
  QSize sizeHint() const override { return textSize(VelkTooltip::kDefaultMaxWidth).toSize(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(m_options.textStyle.font);
    p.setPen(m_options.textStyle.color);
    p.drawText(QRectF(rect()).marginsRemoved(m_options.padding), kTextFlags, m_options.message);
  }

 private:
  VelkTooltip::Options m_options;
};

}  // namespace

// The pointer filter of the tooltips shown in one top-level window (a child object of it): hover regions (only the
// innermost tooltip under the mouse takes part), long presses of touch and pen, and the rule that any pointer
// down, in any window, dismisses shown tooltips. It watches the whole application's events for that rule.
class TooltipHub : public QObject {
 public:
  explicit TooltipHub(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
    m_longPress.setSingleShot(true);
    m_longPress.setTimerType(Qt::PreciseTimer);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
      // Set before the call, so that the coming release is handled as the end of a long press and
      // not as a tap.
      m_recognized = true;
      if (m_gestureOwner) m_gestureOwner->handleLongPress();
    });
  }

  void add(VelkTooltip* t) { m_tooltips << t; }
  // Clears each plain pointer the hub holds to the tooltip; the destructor relies on this through
  // leaveHub().
  void remove(VelkTooltip* t) {
    m_tooltips.removeAll(t);
    if (m_hovered == t) m_hovered = nullptr;
    if (m_gestureOwner == t) cancelGesture(false);
  }
  // A tooltip that lost its message leaves the hover tracking as if the mouse had left.
  void forget(VelkTooltip* t) {
    // The tooltip stays registered. With m_hovered cleared, the next mouse move over it counts as
    // a fresh enter; no exit is reported, so callers clear their own hovering devices.
    if (m_hovered == t) m_hovered = nullptr;
    if (m_gestureOwner == t) cancelGesture(false);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseMove: onMove(watched, static_cast<QMouseEvent*>(event)); break;
      case QEvent::MouseButtonPress:
      // The second press of a double click arrives as this type, and it has to dismiss tooltips
      // like any other press.
      case QEvent::MouseButtonDblClick: onPress(watched, static_cast<QMouseEvent*>(event)); break;
      case QEvent::MouseButtonRelease: onRelease(static_cast<QMouseEvent*>(event)); break;
      case QEvent::Leave:
        // Leaving a child widget means nothing here, since moves decide the region; only leaving
        // the whole window ends the hover.
        if (watched->isWindowType() || (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()))
          setHovered(nullptr);
        break;
      case QEvent::Resize:
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
          // Each hub sees the resizes of all windows, so it lays out again only the bubbles that
          // belong to both the resized window and itself.
          for (VelkTooltip* t : VelkTooltip::openedTooltips())
            if (t->window() == watched && m_tooltips.contains(t)) t->relayoutBubble();
        }
        break;
      default: break;
    }
    // The hub only observes: events go on to their receivers in every case.
    return false;
  }

 private:
  static QWidget* topLevelOf(QObject* watched) {
    if (watched->isWidgetType()) return static_cast<QWidget*>(watched)->window();
    if (watched->isWindowType()) {
      // A native window gets the event before its widgets do, so it is mapped back to the widget
      // it carries.
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == watched) return w;
    }
    return nullptr;
  }

  // Climbs from the deepest child at the point towards the window, so an inner tooltip wins over
  // one around it. A tooltip with an empty message is passed over, which lets an outer one take
  // part.
  VelkTooltip* regionAt(QWidget* topLevel, QPointF globalPos) const {
    if (!topLevel) return nullptr;
    const QPoint local = topLevel->mapFromGlobal(globalPos.toPoint());
    if (!topLevel->rect().contains(local)) return nullptr;
    QWidget* w = topLevel->childAt(local);
    for (; w; w = w->parentWidget()) {
      if (auto* owner = qobject_cast<VelkTooltip*>(w->property(kOwnerProperty).value<QObject*>())) {
        // A bubble whose owner belongs to another hub ends the search: it covers whatever lies
        // beneath it.
        return m_tooltips.contains(owner) ? owner : nullptr;
      }
      if (auto* t = qobject_cast<VelkTooltip*>(w); t && !t->options().message.isEmpty() && m_tooltips.contains(t))
        return t;
    }
    return nullptr;
  }

  void setHovered(VelkTooltip* region) {
    // The same move is seen again for each widget it propagates through; the repeats end here.
    if (region == m_hovered) return;
    VelkTooltip* previous = m_hovered;
    m_hovered = region;
    // Enter first: a tooltip left for another one goes at once instead of after the hide delay.
    if (region) region->handleMouseEnter(m_mouseId);
    // The previous tooltip may have left the hub during the enter call, so membership is checked
    // before the pointer is used.
    if (previous && m_tooltips.contains(previous)) previous->handleMouseExit(m_mouseId);
  }

  void onMove(QObject* watched, QMouseEvent* event) {
    if (!isMouse(event)) {
      // Before recognition, a drift from (100, 100) to (112, 116) is 20 long and cancels, while
      // one to (110, 110) is about 14 and does not. After recognition, movement no longer matters.
      if (m_gestureOwner && !m_recognized && QLineF(event->globalPosition(), m_gestureStart).length() > kTouchSlop) {
        cancelGesture(true);
      }
      return;
    }
    // Remembered because a Leave event names no device, yet the exit must carry the same id as the
    // enter.
    m_mouseId = deviceId(event);
    setHovered(regionAt(topLevelOf(watched), event->globalPosition()));
  }

  void onPress(QObject* watched, QMouseEvent* event) {
    // One press reaches the window and then each widget it propagates through: judge it once.
    const auto key = std::make_tuple(event->timestamp(), event->globalPosition(), int(event->button()));
    if (key == m_lastPress) return;
    m_lastPress = key;

    VelkTooltip* gestureOwner = nullptr;
    if (!isMouse(event)) {
      // No notice is needed for the old gesture: the loop below dismisses its tooltip, unless that
      // tooltip owns the new gesture as well.
      cancelGesture(false);
      gestureOwner = regionAt(topLevelOf(watched), event->globalPosition());
      if (gestureOwner) {
        m_gestureOwner = gestureOwner;
        m_gestureStart = event->globalPosition();
        m_recognized = false;
        m_longPress.start(VelkTooltip::kLongPressMs);
      }
    }
    // Runs over a copy and checks membership again, as a dismissal may change the list. The owner
    // of a new gesture is spared; if the touch proves to be a short tap, its release dismisses it.
    for (VelkTooltip* t : QList<VelkTooltip*>(m_tooltips)) {
      if (t != gestureOwner && m_tooltips.contains(t)) t->handleGlobalPointerDown();
    }
  }

  void onRelease(QMouseEvent* event) {
    if (isMouse(event) || !m_gestureOwner) return;
    if (m_recognized) {
      // The gesture state is cleared before the call, so the handler finds the hub ready for a new
      // gesture.
      VelkTooltip* owner = m_gestureOwner;
      m_gestureOwner = nullptr;
      m_recognized = false;
      owner->handlePressUp();
    } else {
      // Released before the long press was recognized: a tap, which closes a bubble that is still
      // showing.
      cancelGesture(true);
    }
  }

  void cancelGesture(bool notify) {
    m_longPress.stop();
    VelkTooltip* owner = m_gestureOwner;
    m_gestureOwner = nullptr;
    m_recognized = false;
    if (notify && owner) owner->handleTapToDismiss();
  }

  QList<VelkTooltip*> m_tooltips;
  VelkTooltip* m_hovered = nullptr;
  qint64 m_mouseId = 0;
  VelkTooltip* m_gestureOwner = nullptr;
  QPointF m_gestureStart;
  bool m_recognized = false;
  QTimer m_longPress;
  // Starts at a position no real press has, so the first press is not taken for a repeat.
  std::tuple<quint64, QPointF, int> m_lastPress{0, QPointF(-1e9, -1e9), 0};
};

VelkTooltip::Options VelkTooltip::standard(const QString& message, TooltipPlacement placement, double gap) {
  Options o;
  o.message = message;
  o.placement = placement;
  o.gap = gap;
  o.padding = QMarginsF(10, 10, 10, 10);
  o.decorationConfig.style = PaintingStyle::fill;
  o.decorationConfig.backgroundColor = kit_palette::ink;
  o.decorationConfig.radius = 4;
  o.decorationConfig.bubbleMeta = BubbleMeta{8, 70};
  o.textStyle = TextStyle::body(Qt::white);
  return o;
}

VelkTooltip::VelkTooltip(QWidget* child, Options options, QWidget* parent)
    : QWidget(parent),
      m_options(std::move(options)),
      m_child(child),
      m_fade(new FadeAnimation(kFadeInMs, kFadeOutMs, this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) layout->addWidget(child);
  setAccessibleDescription(m_options.message);
  m_timer.setSingleShot(true);
  m_timer.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire up to 5 % early
  // The single timer serves both the hide delay after the mouse leaves and the show duration after
  // a long press; either way its end starts the fade-out.
  connect(&m_timer, &QTimer::timeout, m_fade, &FadeAnimation::reverse);
  connect(m_fade, &FadeAnimation::statusChanged, this, &VelkTooltip::handleStatusChanged);
  connect(m_fade, &FadeAnimation::valueChanged, this, [this](double opacity) {
    if (m_bubble) m_bubble->setOpacity(opacity);
  });
}

VelkTooltip::~VelkTooltip() {
  // Must come first: until then the hub's filter could still call into this tooltip.
  leaveHub();
  openedList().removeAll(this);
  m_timer.stop();
  m_bubble.reset();
}

QList<VelkTooltip*> VelkTooltip::openedTooltips() { return openedList(); }

QWidget* VelkTooltip::bubbleBox() const { return m_bubble ? m_bubble->box() : nullptr; }

void VelkTooltip::setOptions(Options options) {
  m_options = std::move(options);
  setAccessibleDescription(m_options.message);
  if (m_options.message.isEmpty()) {
    // Without a message the control behaves as if it had no tooltip.
    m_timer.stop();
    // Cleared by hand because forget() reports no exit.
    m_hoveringDevices.clear();
    if (m_hub) m_hub->forget(this);
    if (m_fade->status() != FadeAnimation::Status::dismissed) m_fade->reverse();
    return;
  }
  if (m_bubble) {
    // The bubble holds copies of the old options, so it is rebuilt. The fade is not touched: the
    // new bubble takes over the current opacity, and the tooltip keeps its place in the opened
    // list.
    closeBubble();
    openBubble();
  }
}

void VelkTooltip::showEvent(QShowEvent*) {
  // Shown again after a move to another window (its ancestor reparented): that window's hub takes it.
  QWidget* top = window();
  if (m_hub && m_hub->parent() == top) return;
  leaveHub();
  m_hub = windowHub<TooltipHub>(top);
  m_hub->add(this);
}

void VelkTooltip::hideEvent(QHideEvent*) {
  // A bubble must not point at a control that is no longer shown.
  m_timer.stop();
  m_hoveringDevices.clear();
  // The tooltip stays in its hub, so being shown again in the same window needs no new
  // registration.
  if (m_hub) m_hub->forget(this);
  m_fade->reset();
}

void VelkTooltip::leaveHub() {
  if (m_hub) m_hub->remove(this);
  m_hub = nullptr;
}

void VelkTooltip::handleMouseEnter(qint64 device) {
  if (m_options.message.isEmpty()) return;
  m_hoveringDevices.insert(device);
  // Closes at once the tooltips held open by this device alone. With device 1 entering, a tooltip
  // hovered by {1} goes and one hovered by {1, 2} stays. The copy guards against the list changing
  // during the loop.
  for (VelkTooltip* other : QList<VelkTooltip*>(openedList())) {
    if (other != this && other->m_hoveringDevices.size() == 1 && other->m_hoveringDevices.contains(device)) {
      other->scheduleDismissTooltip(0);
    }
  }
  scheduleShowTooltip(std::nullopt);
}

void VelkTooltip::handleMouseExit(qint64 device) {
  // Empty after a press has dismissed the tooltip; the exit that follows then has nothing to
  // schedule.
  if (m_hoveringDevices.isEmpty()) return;
  m_hoveringDevices.remove(device);
  // The delay gives the mouse time to cross the gap to the bubble, where a new enter stops the
  // timer.
  if (m_hoveringDevices.isEmpty()) scheduleDismissTooltip(kHideDelayMs);
}

void VelkTooltip::handleLongPress() {
  // Desktop platforms give no feedback for a long press; the bubble itself is the answer.
  scheduleShowTooltip(std::nullopt);
}

void VelkTooltip::handlePressUp() {
  // While a mouse still rests on the tooltip, the bubble stays and the mouse's exit closes it.
  if (m_hoveringDevices.isEmpty()) scheduleDismissTooltip(m_options.showDurationMs.value_or(kDefaultShowDurationMs));
}

void VelkTooltip::handleTapToDismiss() {
  scheduleDismissTooltip(0);
  // The hub still counts the tooltip as hovered, so after a click the bubble does not return until
  // the mouse has left and come back.
  m_hoveringDevices.clear();
}

void VelkTooltip::handleGlobalPointerDown() {
  // With nothing shown or pending, the hovering devices are kept, so a later exit is still
  // matched.
  if (!m_timer.isActive() && m_fade->status() == FadeAnimation::Status::dismissed) return;
  handleTapToDismiss();
}

// Without a duration no timer runs, and the bubble stays until a dismissal is scheduled.
void VelkTooltip::scheduleShowTooltip(std::optional<int> showDurationMs) {
  m_fade->forward();
  m_timer.stop();
  if (showDurationMs) m_timer.start(*showDurationMs);
}

void VelkTooltip::scheduleDismissTooltip(int delayMs) {
  // A new request replaces the pending one, so delays do not add up.
  m_timer.stop();
  if (!m_fade->isShowing()) return;
  if (delayMs == 0) {
    m_fade->reverse();
  } else {
    m_timer.start(delayMs);
  }
}

void VelkTooltip::handleStatusChanged(FadeAnimation::Status status) {
  const bool visible = status != FadeAnimation::Status::dismissed;
  // The bubble lives through the fade-out as well, so a tooltip shown again before the fade ends
  // keeps its bubble.
  if (visible && !m_bubble) {
    openBubble();
    openedList().append(this);
  } else if (!visible && m_bubble) {
    openedList().removeAll(this);
    closeBubble();
  }
}

void VelkTooltip::openBubble() {
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setWidgetResizable(true);
  scroll->setAttribute(Qt::WA_NoSystemBackground);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(
      kitTransparentScrollAreaStyle(kScrollBarWidth, QMargins(0, 4, 1, 4), kit_palette::darkScrollHandle));
  auto* text = new TooltipText(m_options, scroll);
  scroll->setWidget(text);
  scroll->setAccessibleName(m_options.message);

  BubbleOverlay::Settings settings;
  settings.placement = m_options.placement;
  settings.gap = m_options.gap;
  settings.margin = m_options.margin;
  settings.maxWidth = m_options.maxWidth.value_or(kDefaultMaxWidth);
  // Copied for the lambda below, which the overlay keeps and which must not depend on m_options.
  const DecorationConfig config = m_options.decorationConfig;
  auto decoration = [config](TooltipPlacement placement, double shiftX, QSizeF boxSize) {
    BubbleDecoration d;
    d.color = config.backgroundColor;
    d.borderColor = config.borderColor.isValid() ? config.borderColor : kit_palette::border;
    d.radius = config.radius;
    d.style = config.style;
    d.bubbleMeta = config.bubbleMeta;
    d.shadows = config.shadows;
    d.boxSize = boxSize;
    d.placement = placement;
    d.shiftX = shiftX;
    return d;
  };
  // Example: with a limit of 320 x 200 and a text 260 high at that width, the text is wrapped
  // again at 314 and the result is its new width plus 6, at most 320, by 200.
  auto measure = [text](QSize limit) {
    const QSizeF natural = text->textSize(limit.width());
    if (natural.height() <= limit.height()) return natural.toSize();
    // Taller than the room: scroll, with the bar beside the text.
    const QSizeF narrower = text->textSize(limit.width() - kScrollBarWidth);
    return QSize(std::min(limit.width(), static_cast<int>(narrower.width()) + kScrollBarWidth), limit.height());
  };
  m_bubble = std::make_unique<BubbleOverlay>(this, scroll, settings, decoration, measure);
  m_bubble->box()->setProperty(kOwnerProperty, QVariant::fromValue<QObject*>(this));
  // Applied before show(), since the fade reports only later changes and the first frame would
  // otherwise miss the current value.
  m_bubble->setOpacity(m_fade->opacity());
  m_bubble->show();
  // Tells assistive technology that the message has appeared, as the bubble is opened without a
  // focus change.
  QAccessibleEvent shown(scroll, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&shown);
}

void VelkTooltip::closeBubble() { m_bubble.reset(); }

void VelkTooltip::relayoutBubble() {
  if (m_bubble) m_bubble->relayout();
}
