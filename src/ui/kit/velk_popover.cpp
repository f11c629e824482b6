/*
 * Shows a panel in a bubble beside a control and closes it when the user presses elsewhere or the
 * surroundings move. openPanel() builds the content, starts the fade, watches the scroll area and
 * window, and joins the window's hub. Every way of closing ends in closePanel(), which only starts
 * the reverse fade; when that reports dismissed, handleStatusChanged() removes the panel and calls
 * onClose. Destroying the popover skips the fade and the callback.
 */
#include "ui/kit/velk_popover.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include "ui/kit/bubble_overlay.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"

namespace {

// Half of the 0 to 255 lightness range, judged on the application's window colour.
bool isDarkTheme() { return QApplication::palette().color(QPalette::Window).lightness() < 128; }

}  // namespace

// Closes the open popovers of one top-level window (a child object of it) on a pointer down, in any window,
// outside their control and panel.
class PopoverHub : public QObject {
 public:
  // Installed on the application, so presses in other windows are seen too.
  explicit PopoverHub(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }
  void add(VelkPopover* p) { m_open << p; }
  void remove(VelkPopover* p) { m_open.removeAll(p); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returns false here and everywhere below: the press is only observed and still reaches its
    // target.
    if (m_open.isEmpty() || (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick))
      return false;
    auto* me = static_cast<QMouseEvent*>(event);
    // The press reaches the window first, then the widget under it and its parents: judge it once.
    const auto key = std::make_tuple(me->timestamp(), me->globalPosition(), int(me->button()));
    if (key == m_lastPress) return false;
    m_lastPress = key;
    // Stays null when no widget can be found; containsWidget() then answers false and the press
    // counts as outside.
    QWidget* target = nullptr;
    if (watched->isWidgetType()) {
      target = static_cast<QWidget*>(watched);
    } else if (watched->isWindowType()) {
      // A press delivered to the native window names no widget, so the one under the pointer is
      // looked up from the global position.
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() != watched) continue;
        const QPoint local = top->mapFromGlobal(me->globalPosition().toPoint());
        target = top->childAt(local);
        if (!target) target = top;
      }
    }
    // Goes through a copy, because closing may run code that changes m_open. The contains() check
    // comes before p is used, since a popover destroyed by an earlier close has taken itself off
    // the list.
    for (VelkPopover* p : QList<VelkPopover*>(m_open)) {
      if (m_open.contains(p) && !p->containsWidget(target)) p->controller()->close();
    }
    return false;
  }

 private:
  QList<VelkPopover*> m_open;
  // A position no real press can have, so the first press is not taken for a repeat.
  std::tuple<quint64, QPointF, int> m_lastPress{0, QPointF(-1e9, -1e9), 0};
};

VelkPopover::VelkPopover(Options options, QWidget* parent)
    : QWidget(parent),
      m_options(std::move(options)),
      m_controller(std::make_shared<PopoverController>()),
      m_fade(new FadeAnimation(m_options.durationMs, m_options.reverseDurationMs, this)) {
  // Set before the builder runs, so the controller handed to it already knows its popover.
  m_controller->m_popover = this;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (m_options.builder) {
    m_control = m_options.builder(m_controller);
    if (m_control) layout->addWidget(m_control);
  }
  connect(m_fade, &FadeAnimation::statusChanged, this, &VelkPopover::handleStatusChanged);
  connect(m_fade, &FadeAnimation::valueChanged, this, [this](double opacity) {
    if (m_panel) m_panel->setOpacity(opacity);
  });
}

VelkPopover::~VelkPopover() {
  // Gone with its control: the panel disappears without onClose.
  unwatchSurroundings();
  // The hub keeps plain pointers, so a popover that stayed listed would be used after its
  // destruction.
  leaveHub();
  m_panel.reset();
  // The controller is shared with the builders and may outlive this object, so its pointer back is
  // cleared.
  if (m_controller->m_popover == this) m_controller->m_popover = nullptr;
}

BubbleDecoration VelkPopover::defaultDecorationBuilder(const PopoverDecoration& decoration) {
  BubbleDecoration d;
  d.color = decoration.dark ? kit_palette::darkGround : QColor(Qt::white);
  d.borderColor = decoration.dark ? kit_palette::darkBorder : kit_palette::border;
  d.style = PaintingStyle::stroke;
  d.shadows = {BoxShadow{kit_palette::shade(26), QPointF(0, 2), 6, 0}};
  d.radius = 4;
  d.bubbleMeta = BubbleMeta{8, 70};
  d.boxSize = decoration.boxSize;
  d.placement = decoration.placement;
  d.shiftX = decoration.shift.x();
  return d;
}

QWidget* VelkPopover::panelBox() const { return m_panel ? m_panel->box() : nullptr; }

bool VelkPopover::containsWidget(const QWidget* widget) const {
  const QWidget* box = panelBox();
  // Walk across window boundaries too: a menu opened from the panel belongs to it.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    // The popover itself counts as inside, so a press on its control is left to the control, which
    // can then close the panel by its own action.
    if (w == this || (box && w == box)) return true;
  }
  return false;
}

void VelkPopover::openPanel() {
  if (isOpen()) return;
  QWidget* content = m_options.overlayBuilder ? m_options.overlayBuilder(m_controller) : new QWidget;
  // A missing builder and one that returns null both end up with an empty widget, so the code
  // below can rely on content.
  if (!content) content = new QWidget;
  const bool dark = isDarkTheme();
  content->setFont(kitFont(14));
  QPalette palette = content->palette();
  palette.setColor(QPalette::WindowText, dark ? kit_palette::darkText : kit_palette::darkGround);
  palette.setColor(QPalette::Text, palette.color(QPalette::WindowText));
  content->setPalette(palette);

  BubbleOverlay::Settings settings;
  settings.placement = m_options.placement;
  settings.gap = kGap;
  settings.maxWidth = m_options.maxWidth;
  settings.maxHeight = m_options.maxHeight;
  auto decoration = [dark](TooltipPlacement placement, double shiftX, QSizeF boxSize) {
    return defaultDecorationBuilder(PopoverDecoration{placement, QPointF(shiftX, 0), boxSize, dark});
  };
  // Narrows the width first and then asks for the height at that width, since wrapped text grows
  // taller. With a hint of 300 by 20 and a limit of 200 by 400, the width becomes 200 and the
  // height is heightForWidth(200), capped at 400.
  auto measure = [content](QSize limit) {
    QSize hint = content->sizeHint().expandedTo(content->minimumSizeHint());
    int w = std::min(hint.width(), limit.width());
    int h = content->hasHeightForWidth() ? content->heightForWidth(w) : hint.height();
    return QSize(w, std::min(h, limit.height()));
  };
  m_recordedOffset = scrollOffset();
  m_panel = std::make_unique<BubbleOverlay>(this, content, settings, decoration, measure);
  // Takes the fade's current value before show(), so the panel doesn't flash at full opacity.
  m_panel->setOpacity(m_fade->opacity());
  m_fade->forward();
  m_panel->show();
  watchSurroundings();
  m_hub = windowHub<PopoverHub>(window());
  m_hub->add(this);
  // Called last, when the panel, the watches and the hub are in place, so the callback may already
  // close the popover.
  if (m_options.onOpen) m_options.onOpen();
}

void VelkPopover::closePanel() {
  if (!isOpen()) return;
  // The panel stays in place and counts as open until the fade has run back; handleStatusChanged()
  // relies on that.
  m_fade->reverse();
}

void VelkPopover::handleStatusChanged(FadeAnimation::Status status) {
  // Without a panel the status is ignored, so onClose runs only for a panel that was open. It is
  // removed first, which lets onClose open a new one.
  if (status == FadeAnimation::Status::dismissed && isOpen()) {
    hidePanel();
    if (m_options.onClose) m_options.onClose();
  }
}

void VelkPopover::hidePanel() {
  unwatchSurroundings();
  leaveHub();
  m_panel.reset();
}

void VelkPopover::leaveHub() {
  if (m_hub) m_hub->remove(this);
  m_hub = nullptr;
}

QPoint VelkPopover::scrollOffset() const {
  if (!m_scrollArea) return QPoint();
  return QPoint(m_scrollArea->horizontalScrollBar()->value(), m_scrollArea->verticalScrollBar()->value());
}

void VelkPopover::watchSurroundings() {
  // Drops the old connections first, so a repeated call after a change of parent doesn't connect
  // twice.
  unwatchSurroundings();
  m_scrollArea = nullptr;
  // Finds the nearest enclosing scroll area and stops at the window, since scrolling beyond it
  // doesn't move the control within it.
  for (QWidget* w = parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
      m_scrollArea = area;
      break;
    }
  }
  if (m_scrollArea) {
    m_recordedOffset = scrollOffset();
    auto onScroll = [this] {
      // Compares with the offset recorded on opening, so a signal that leaves the position as it
      // was doesn't close the panel.
      if (scrollOffset() != m_recordedOffset) closePanel();
    };
    m_watches << connect(m_scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, onScroll);
    m_watches << connect(m_scrollArea->horizontalScrollBar(), &QScrollBar::valueChanged, this, onScroll);
  }
  m_watchedWindow = window();
  m_watchedWindow->installEventFilter(this);
  // A widget has no native handle until its window is created, so the screen is watched only when
  // there is one.
  if (QWindow* handle = m_watchedWindow->windowHandle()) {
    m_watches << connect(handle, &QWindow::screenChanged, this, &VelkPopover::closePanel);
  }
}

void VelkPopover::unwatchSurroundings() {
  for (const auto& c : m_watches) disconnect(c);
  m_watches.clear();
  if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
  m_watchedWindow = nullptr;
}

bool VelkPopover::event(QEvent* event) {
  // A new place in the widget tree may mean another enclosing list.
  if (event->type() == QEvent::ParentChange && isOpen()) watchSurroundings();
  return QWidget::event(event);
}

bool VelkPopover::eventFilter(QObject* watched, QEvent* event) {
  // Resizing the window can move the control away from the panel, so it closes as it does on
  // scrolling. The event itself is passed on.
  if (watched == m_watchedWindow && event->type() == QEvent::Resize) closePanel();
  return QWidget::eventFilter(watched, event);
}
