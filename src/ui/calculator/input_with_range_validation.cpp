/*
 * Draws a captioned, outlined text box whose colours follow two pieces of state: the result of the
 * last text check and whether the field has focus. Typed text comes from the inner field, is
 * checked, redrawn and then reported to the owner. Text from the value map goes into the field at
 * once, while its marking follows after the current event. Both ways meet in store, which tells
 * whether a redraw is needed.
 */
#include "ui/calculator/input_with_range_validation.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include "ui/calculator/stateful_text_field.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/text_style.h"

namespace {

// The outlined box around the field: its colour tells the marking.
class FieldBox : public QWidget {
 public:
  using QWidget::QWidget;
  // Plain fields without a setter: whoever changes them must call update() for the box to be
  // painted again.
  QColor outline = kit_palette::outline;
  double outlineWidth = 1;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(outline, outlineWidth));
    p.setBrush(kit_palette::surface);
    // A pen is drawn centred on its path, so half of it would fall outside the widget and be cut
    // off. Moving the path in by half the width, 0.75 for a 1.5 outline, keeps the whole line
    // visible.
    const double inset = outlineWidth / 2;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 4, 4);
  }
};

}  // namespace

InputWithRangeValidation::InputWithRangeValidation(Setup setup, const QString& text, QWidget* parent)
    : QWidget(parent), m_setup(std::move(setup)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  if (m_setup.caption) {
    QLabel* caption = TextStyle::body().label(*m_setup.caption, this, {.alignment = Qt::AlignRight | Qt::AlignVCenter});
    caption->setFixedWidth(m_setup.captionWidth);
    row->addWidget(caption);
  }
  auto* box = new FieldBox(this);
  box->setFixedSize(m_setup.boxWidth, 32);
  // Kept as a plain QWidget because FieldBox is known only in this source file; redraw casts it
  // back.
  m_box = box;
  auto* inner = new QHBoxLayout(box);
  inner->setContentsMargins(10, 0, 10, 0);
  inner->setSpacing(6);
  const QString variable = m_setup.variable;
  m_field = new StatefulTextField(
      text, [this](const QString& t) { _onValueChanged(t); }, m_setup.regex, box);
  m_field->setFont(kitFont(14));
  m_field->setPlaceholderText(m_setup.placeholder);
  // Focus goes to the inner field, not to this widget, so its focus events have to be watched from
  // outside.
  m_field->installEventFilter(this);
  inner->addWidget(m_field, 1);
  if (!m_setup.unit.isEmpty()) {
    inner->addWidget(TextStyle::of(13, QFont::Normal, kit_palette::unitText).label(m_setup.unit, box));
  }
  row->addWidget(box);
  // With a caption, even an empty hint gets its label; without one, an empty hint gets none. In
  // that case m_hint stays null, and so does it without a hint.
  if (m_setup.rangeHint && (m_setup.caption || !m_setup.rangeHint->isEmpty())) {
    m_hint = TextStyle::caption().label(*m_setup.rangeHint, this, {.plainText = true});
    row->addWidget(m_hint);
  }
  row->addStretch(1);
  store(text);
  // Not tied to store's result: m_check starts as ok, so a good first text counts as no change,
  // yet the box and hint still need their first style.
  redraw();
}

// Giving the field a text does not count as an edit, so onChanged is not called. When the page
// returns what was just typed, the check result is already stored and no timer is started.
void InputWithRangeValidation::setShownText(const QString& text) {
  m_field->setGivenText(text);
  // A text from outside updates the marking once the current event is done, as long as the input lives.
  if (calc_form::checkBox(text, m_setup.rangeHint) == m_check) return;
  QTimer::singleShot(0, this, [this, text] {
    if (store(text)) redraw();
  });
}

// The marking is brought up to date before the report, because the handler may lead straight back
// into setShownText, which compares with m_check.
void InputWithRangeValidation::_onValueChanged(const QString& text) {
  if (store(text)) redraw();
  if (m_setup.onChanged) m_setup.onChanged(m_setup.variable, text);
}

bool InputWithRangeValidation::store(const QString& text) {
  const calc_form::BoxCheck check = calc_form::checkBox(text, m_setup.rangeHint);
  const bool changed = check != m_check;
  m_check = check;
  return changed;
}

// A failed check wins over focus, so a wrong text stays red while the user is still typing in the
// box.
void InputWithRangeValidation::redraw() {
  auto* box = static_cast<FieldBox*>(m_box);
  if (boxMarked()) {
    box->outline = kit_palette::error;
    box->outlineWidth = 1.5;
  } else if (m_hasFocus) {
    box->outline = kit_palette::primary;
    box->outlineWidth = 1.5;
  } else {
    box->outline = kit_palette::outline;
    box->outlineWidth = 1;
  }
  box->update();
  if (m_hint) {
    (hintMarked() ? TextStyle::of(12, QFont::Bold, kit_palette::error) : TextStyle::caption()).applyTo(m_hint);
  }
}

// Only notes the focus change and passes the event on, so the field still handles it as usual.
bool InputWithRangeValidation::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    m_hasFocus = event->type() == QEvent::FocusIn;
    redraw();
  }
  return QWidget::eventFilter(watched, event);
}
