/*
 * Lets the user switch a timeout on or off, type its value in ms and save it. User input goes from
 * the widgets into m_state, and the state's signals all lead to refresh, which copies the state
 * back into the widgets. The two directions don't loop, because the widgets are connected through
 * signals that only user actions send. The save button asks the state to store the values and
 * closes the popover only if it accepts them.
 */
#include "ui/debug/timeout_panel.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "core/api/root_text.h"
#include "core/debug/time_stamp_split_controller.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/popover_controller.h"
#include "ui/kit/text_style.h"
#include "ui/kit/unit_input_field.h"

namespace {

// A two-state switch, 44 × 24: a pill with a round thumb at the side of its state.
class OnOffSwitch : public QAbstractButton {
 public:
  // QAbstractButton brings the click handling and the checked state; setCheckable makes a click
  // flip that state, and only the painting is left to do here.
  explicit OnOffSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFixedSize(44, 24);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? kit_palette::primary : kit_palette::outline);
    // A radius of 12 is half the height of 24, which makes both ends half circles.
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
    painter.setBrush(kit_palette::surface);
    // The 20 px thumb keeps 2 px from the edge on either side: off it covers 2 to 22, on it starts
    // at 44 - 22 = 22 and ends at 42.
    const double x = isChecked() ? width() - 22 : 2;
    painter.drawEllipse(QRectF(x, 2, 20, 20));
  }
};
}  // namespace

TimeoutPanel::TimeoutPanel(AppRoot* root, std::shared_ptr<PopoverController> popover,
                           TimeStampSplitController& controller, QWidget* parent)
    : QWidget(parent), m_root(root), m_popover(std::move(popover)), m_state(controller) {
  setObjectName(QStringLiteral("timeoutPanel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(10);
  auto* top = new QHBoxLayout;
  auto* label = new QLabel(rootText(m_root, "gui_timeoutTime"), this);
  label->setFont(kitFont(14, QFont::Bold));
  top->addWidget(label);
  top->addStretch(1);
  m_toggle = new OnOffSwitch(this);
  m_toggle->setObjectName(QStringLiteral("splitToggle"));
  top->addWidget(m_toggle);
  column->addLayout(top);
  m_field = new UnitInputField({.unit = QStringLiteral("ms"), .numeric = true}, this);
  m_field->edit()->setObjectName(QStringLiteral("splitTimeout"));
  column->addWidget(m_field);
  CommonButton::Options save = CommonButton::primary(rootText(m_root, "gui_save"));
  // A text that is no timeout in the range is not stored: the note says so and the panel stays for the correction.
  save.onPressed = [this] {
    // The save comes first and decides: a refusal leaves the popover open, and a panel without a
    // popover still saves.
    if (m_state.save() && m_popover) m_popover->close();
  };
  m_save = new CommonButton(save, this);
  m_save->setObjectName(QStringLiteral("splitSave"));
  m_save->setFixedSize(52, 32);
  // The note of a refused timeout stands beside the button, so the popover keeps its size.
  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(8);
  // The numbers in the note are taken from the controller's limits, so the text follows when those
  // change.
  m_rangeNote = TextStyle::caption(kit_palette::error)
                    .label(rootText(m_root, "gui_splitTimeoutOutOfRange",
                                    {QString::number(TimeStampSplitController::kMinTimeoutMs),
                                     QString::number(TimeStampSplitController::kMaxTimeoutMs)}),
                           this, kLeftLines);
  m_rangeNote->setObjectName(QStringLiteral("splitTimeoutRange"));
  QSizePolicy keepPlace = m_rangeNote->sizePolicy();
  // A layout normally gives a hidden widget no room; this flag makes it keep the space.
  // sizePolicy() returns a copy, so the changed policy has to be set again.
  keepPlace.setRetainSizeWhenHidden(true);
  m_rangeNote->setSizePolicy(keepPlace);
  bottom->addWidget(m_rangeNote, 1);
  bottom->addWidget(m_save, 0, Qt::AlignRight | Qt::AlignVCenter);
  column->addLayout(bottom);

  // clicked is not sent by setChecked, so refresh can set the switch without calling setEnabled on
  // the state.
  connect(m_toggle, &QAbstractButton::clicked, this, [this](bool on) { m_state.setEnabled(on); });
  // textEdited, unlike textChanged, is not sent by setText, so the text that refresh fills in
  // doesn't come back as user input.
  connect(m_field->edit(), &QLineEdit::textEdited, this,
          [this](const QString& value) { m_state.setTimeoutText(value); });
  connect(&m_state, &TimeoutPanelState::reloaded, this, &TimeoutPanel::refresh);
  connect(&m_state, &TimeoutPanelState::enabledChanged, this, &TimeoutPanel::refresh);
  connect(&m_state, &TimeoutPanelState::refusedChanged, this, &TimeoutPanel::refresh);
  // The first call fills the widgets from the state, as no signal has arrived yet.
  refresh();
}

QLineEdit* TimeoutPanel::timeoutField() const { return m_field->edit(); }

void TimeoutPanel::refresh() {
  m_toggle->setChecked(m_state.enabled());
  m_field->setEnabled(m_state.enabled());
  // setText moves the cursor to the end and clears the undo history, so it is called only for a
  // text that really differs; otherwise a refresh would disturb someone typing.
  if (m_field->edit()->text() != m_state.timeoutText()) m_field->edit()->setText(m_state.timeoutText());
  m_rangeNote->setVisible(m_state.refused());
}

// Only the width is raised, never lowered: a layout hint of 180 with a minimum width of 240 gives
// 240, while a hint of 300 stays 300.
QSize TimeoutPanel::sizeHint() const {
  const QSize hint = QWidget::sizeHint();
  return {std::max(hint.width(), minimumWidth()), hint.height()};
}

void TimeoutPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kit_palette::surface);
  // The area outside the rounded corners is left unpainted, so what lies behind the panel shows
  // there.
  painter.drawRoundedRect(QRectF(rect()), 8, 8);
}
