/*
 * Builds a strip of four buttons and keeps their looks in step with FunctionBarState and the two
 * controllers. Every button is a Slot: a stack of a light and a gray button, of which one shows.
 * Taps go out either straight to the state or to a popover's controller, whose opening and closing
 * is then reported to the state. Changes come back as signals that all lead to refresh(), which
 * reads everything anew. The state and both controllers are held by reference, so they must
 * outlive the bar.
 */
#include "ui/debug/function_bar.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QStackedWidget>

#include "core/api/root_text.h"
#include "core/debug/time_stamp_split_controller.h"
#include "core/debug/timer_send_controller.h"
#include "ui/debug/border_gray_button.h"
#include "ui/debug/border_light_button.h"
#include "ui/debug/timeout_panel.h"
#include "ui/debug/timer_send_panel.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/popover_controller.h"
#include "ui/kit/velk_popover.h"

namespace {
constexpr int kDefaultTimerIntervalMs = 30;
}  // namespace

FunctionBar::FunctionBar(AppRoot* root, FunctionBarState& state, TimerSendController& timer,
                         TimeStampSplitController& split, QWidget* parent)
    : QScrollArea(parent), m_root(root), m_state(state), m_timer(timer), m_split(split) {
  setObjectName(QStringLiteral("functionBar"));
  setFrameShape(QFrame::NoFrame);
  setFixedHeight(44);
  // The strip is stretched to the width of the viewport while it fits, with the trailing stretch
  // of the row taking up the spare room. Once the buttons need more, the strip keeps its minimum
  // width and the horizontal scroll bar appears.
  setWidgetResizable(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* strip = new QWidget;
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(8, 6, 8, 6);
  row->setSpacing(8);

  m_slots << makeSlot(QStringLiteral("quickCommand"), "gui_quickCommand", [this] { m_state.onQuickCommand(); });
  row->addWidget(m_slots.last().stack);

  VelkPopover::Options timerOptions;
  timerOptions.maxWidth = 550;
  timerOptions.maxHeight = 216;
  // This slot is added when the popover asks for its anchor, not in the constructor's own
  // sequence. Slots are therefore looked up by name and never by position, and a slot gets its
  // look from the first refresh() after it was added.
  timerOptions.builder = [this](std::shared_ptr<PopoverController> controller) {
    m_slots << makeSlot(QStringLiteral("timerSend"), "gui_timerSend", [controller] { controller->open(); });
    return m_slots.last().stack;
  };
  // Each call makes a new panel without a parent and hands it over to the popover. The size
  // repeats the limits given in the options above, so both places must be changed together.
  timerOptions.overlayBuilder = [this](std::shared_ptr<PopoverController>) -> QWidget* {
    auto* panel = new TimerSendPanel(m_root, m_timer, kDefaultTimerIntervalMs);
    panel->setFixedWidth(550);
    panel->setMaximumHeight(216);
    return panel;
  };
  timerOptions.onOpen = [this] { m_state.onPopoverChanged(QStringLiteral("timerSend"), true); };
  timerOptions.onClose = [this] { m_state.onPopoverChanged(QStringLiteral("timerSend"), false); };
  m_timerPopover = new VelkPopover(timerOptions, strip);
  row->addWidget(m_timerPopover);

  m_slots << makeSlot(QStringLiteral("cycleSend"), "gui_cycleSend", [this] { m_state.onCycleSend(); });
  row->addWidget(m_slots.last().stack);

  VelkPopover::Options splitOptions;
  splitOptions.maxWidth = 300;
  splitOptions.builder = [this](std::shared_ptr<PopoverController> controller) {
    m_slots << makeSlot(QStringLiteral("timeStampSplit"), "gui_timeStampSplit", [controller] { controller->open(); });
    return m_slots.last().stack;
  };
  // Unlike the timer panel, this one also receives the popover's controller.
  splitOptions.overlayBuilder = [this](std::shared_ptr<PopoverController> controller) -> QWidget* {
    auto* panel = new TimeoutPanel(m_root, controller, m_split);
    panel->setFixedWidth(300);
    return panel;
  };
  splitOptions.onOpen = [this] { m_state.onPopoverChanged(QStringLiteral("timeStampSplit"), true); };
  splitOptions.onClose = [this] { m_state.onPopoverChanged(QStringLiteral("timeStampSplit"), false); };
  m_splitPopover = new VelkPopover(splitOptions, strip);
  row->addWidget(m_splitPopover);
  row->addStretch(1);
  setWidget(strip);
  QPalette ground = palette();
  ground.setColor(QPalette::Window, kit_palette::surface);
  // The scroll area, its viewport and the strip are three widgets lying over each other, so all of
  // them get the same ground.
  for (QWidget* surface : {static_cast<QWidget*>(this), viewport(), strip}) {
    surface->setPalette(ground);
    surface->setAutoFillBackground(true);
  }

  connect(&m_state, &FunctionBarState::changed, this, &FunctionBar::refresh);
  connect(&m_timer, &TimerSendController::changed, this, &FunctionBar::refresh);
  connect(&m_split, &TimeStampSplitController::changed, this, &FunctionBar::refresh);
  // The signals only report later changes, so the first looks are set here, after the slots have
  // been added.
  refresh();
}

// Both buttons of the slot carry the same text and the same handler, so a tap does the same
// whichever of them is showing.
FunctionBar::Slot FunctionBar::makeSlot(const QString& name, const char* key, std::function<void()> onTap) {
  Slot slot;
  slot.name = name;
  slot.stack = new QStackedWidget;
  slot.stack->setObjectName(name + QStringLiteral("Button"));
  slot.light = new BorderLightButton(rootText(m_root, key));
  slot.gray = new BorderGrayButton(rootText(m_root, key));
  slot.stack->addWidget(slot.light);
  slot.stack->addWidget(slot.gray);
  connect(slot.light, &QAbstractButton::clicked, this, onTap);
  connect(slot.gray, &QAbstractButton::clicked, this, onTap);
  return slot;
}

// Returns null for a name that has no slot.
QWidget* FunctionBar::button(const QString& name) const {
  for (const Slot& slot : m_slots) {
    if (slot.name == name) return slot.stack->currentWidget();
  }
  return nullptr;
}

// Returns the light button even while the gray one is showing.
BorderLightButton* FunctionBar::lightButton(const QString& name) const {
  for (const Slot& slot : m_slots) {
    if (slot.name == name) return slot.light;
  }
  return nullptr;
}

// Only the selected look uses the gray button; the running look is a flag on the light one. The
// size is taken last, from the page now showing, because a stack on its own would ask for room for
// the larger of its pages.
void FunctionBar::setLook(Slot& slot, FunctionBarState::Look look) {
  using Look = FunctionBarState::Look;
  slot.stack->setCurrentWidget(look == Look::selected ? static_cast<QWidget*>(slot.gray) : slot.light);
  slot.light->setFlags(look == Look::running, true);
  slot.stack->setFixedSize(slot.stack->currentWidget()->sizeHint());
}

void FunctionBar::refresh() {
  for (Slot& slot : m_slots) {
    if (slot.name == QLatin1String("quickCommand")) setLook(slot, m_state.quickLook());
    if (slot.name == QLatin1String("timerSend")) setLook(slot, m_state.drawnTimerLook());
    if (slot.name == QLatin1String("cycleSend")) setLook(slot, m_state.cycleLook());
    if (slot.name == QLatin1String("timeStampSplit")) {
      // With the split enabled and a timeout of 50, the label ends in ": 50ms"; when it is
      // disabled, nothing is appended.
      const QString suffix = m_split.enabled()
                                 ? QStringLiteral(": ") + QString::number(m_split.timeoutMs()) + QStringLiteral("ms")
                                 : QString();
      slot.light->setLabel(rootText(m_root, "gui_timeStampSplit"), suffix);
      // The selected look names the interval too.
      slot.gray->setText(rootText(m_root, "gui_timeStampSplit") + suffix);
      // This must follow the label changes, since setLook() fixes the slot's size from the text
      // the button has by then.
      setLook(slot, m_state.splitLook());
    }
  }
}
