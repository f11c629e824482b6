/*
 * Turns one element of a calculator mode into a live form control, chosen by the element's type.
 * The widgets are made once, and a stored closure reads the element's value from the page's map,
 * with the element's default as fallback, and shows it. Data runs in a circle: a user action calls
 * the change handler with (variable, value), the page updates its map, and showValues brings that
 * map back. Showing a value must therefore not report a change itself, or the circle would feed
 * itself. The combo radio control goes further and replaces its sub-inputs when another option is
 * chosen.
 */
#include "ui/calculator/dynamic_ui_builder.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/calculator/calc_form.h"
#include "core/calculator/translation_service.h"
#include "ui/calculator/combo_input_with_validation.h"
#include "ui/calculator/input_with_range_validation.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/switch_button.h"
#include "ui/kit/text_style.h"

namespace {

using ChangeHandler = DynamicUIBuilder::ChangeHandler;
using Tables = DynamicUIBuilder::Tables;

// The fixed width is what lines the fields up: rows given the same caption width start their
// fields at the same x, whatever the length of the caption.
QLabel* captionLabel(const QString& text, int width, QWidget* parent, Qt::Alignment alignment = Qt::AlignRight) {
  QLabel* label = TextStyle::body().label(text, parent, {.alignment = alignment | Qt::AlignVCenter});
  label->setFixedWidth(width);
  return label;
}

// Left aligned in a 100 wide column, unlike the right aligned captions of the main rows; the
// switch and radio sub-inputs use it.
QLabel* subInputCaption(const QString& text, QWidget* parent) {
  QLabel* label = captionLabel(text, 100, parent, Qt::AlignLeft);
  label->setObjectName(QStringLiteral("subInputCaption"));
  return label;
}

QHBoxLayout* rowLayout(QWidget* widget) {
  auto* row = new QHBoxLayout(widget);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  return row;
}

// The Chinese text is both the key into the label table and the fallback, shown as it stands while
// the table has no labels.
QString placeholderText(const TranslationService& labels) {
  const QString text = QStringLiteral("请输入");
  return labels.hasLabels() ? labels.getPageText(text) : text;
}

// A generic control: its widgets are made once, showValues runs the given refresh.
class Control : public FormControl {
 public:
  using FormControl::FormControl;
  // Set by the builder function after the widgets exist. It holds plain pointers to them, which
  // stay valid because they are children of this control and die with it.
  std::function<void(const OrderedMap<Json>&)> refresh;
  void showValues(const OrderedMap<Json>& values) override {
    if (refresh) refresh(values);
  }
};

// Items are added in the order of options, so a box index is also an option index, both here and
// in the callers' refresh closures. The signal used is activated, which Qt emits for a user's
// choice and not for setCurrentIndex, so a refresh reports nothing. Picking the current item again
// does report it again.
QComboBox* dropdown(const QList<Json>& options, int width, const QString& variable, const ChangeHandler& onChanged,
                    QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setFixedSize(width, 32);
  box->setFont(kitFont(14));
  for (const Json& option : options) box->addItem(calc_form::optionLabel(option));
  QObject::connect(box, &QComboBox::activated, box, [options, variable, onChanged](int index) {
    // An option without a "value" entry is reported as a null Json.
    if (index >= 0 && index < options.size()) onChanged(variable, options[index].value("value", Json()));
  });
  return box;
}

// Radio buttons of options; select(value) marks the matching one, or none.
struct RadioSet {
  // Runs parallel to options: button i stands for option i, which select relies on.
  QList<QRadioButton*> buttons;
  QList<Json> options;
  // Sets every button, not just the new one, because the buttons do not exclude each other by
  // themselves. With index 1 of three buttons the states become off, on, off; an index that fits
  // no button turns them all off.
  void select(const Json& value) const {
    const int index = calc_form::indexOfValue(options, value);
    for (int i = 0; i < buttons.size(); ++i) {
      QSignalBlocker block(buttons[i]);
      buttons[i]->setChecked(i == index);
    }
  }
};

// Makes one button per option in the given layout, so the caller decides whether they stand in a
// column or in a row. The returned set does not own the buttons; their parent does.
RadioSet radios(const QList<Json>& options, const QString& variable, const ChangeHandler& onChanged, QWidget* parent,
                QBoxLayout* layout) {
  RadioSet set{{}, options};
  for (const Json& option : options) {
    auto* button = new QRadioButton(calc_form::optionLabel(option), parent);
    // Qt refuses to uncheck the checked button of an exclusive group, so select could not show
    // "none chosen" with auto-exclusion on. The price is that the old button stays checked until
    // the value map comes back through showValues.
    button->setAutoExclusive(false);
    button->setFont(kitFont(14));
    const Json value = option.value("value", Json());
    // The clicked signal comes from the user and not from setChecked, so select does not lead back
    // here.
    QObject::connect(button, &QRadioButton::clicked, button, [button, variable, value, onChanged] {
      button->setChecked(true);  // a second click keeps the choice
      onChanged(variable, value);
    });
    layout->addWidget(button);
    set.buttons.append(button);
  }
  return set;
}

// The text box does its own checking and marking; this function only translates the element's
// configuration into its setup and passes values both ways.
FormControl* textInput(const Tables& tables, const UIElement& element, const ChangeHandler& onChanged,
                       const OrderedMap<Json>& values, int captionWidth, QWidget* parent) {
  const TranslationService& labels = tables.labels;
  InputWithRangeValidation::Setup setup;
  setup.variable = element.variables.first();
  setup.caption = calc_form::caption(element, labels);
  setup.captionWidth = captionWidth;
  setup.rangeHint = element.config.rangeHint;
  setup.regex = element.config.regex.value_or(QString());
  setup.unit = calc_form::unitText(element.config.unitKey, labels);
  // Only an element with a range hint gets a placeholder; the others stay blank when empty.
  setup.placeholder = element.config.rangeHint ? placeholderText(labels) : QString();
  setup.onChanged = [onChanged](const QString& variable, const QString& text) {
    // The text is reported as a Json string, even when it reads as a number, so half-typed input
    // such as "1." reaches the value map unchanged.
    onChanged(variable, json::toStd(text));
  };
  const Json fallback = element.config.defaultValue;
  auto* control = new Control(parent);
  // The first text goes in through the constructor, so refresh need not run once here as it does
  // in the other builders.
  auto* input = new InputWithRangeValidation(
      setup, calc_form::textOf(calc_form::currentValue(values, setup.variable, fallback)), control);
  rowLayout(control)->addWidget(input);
  control->refresh = [input, variable = setup.variable, fallback](const OrderedMap<Json>& v) {
    input->setShownText(calc_form::textOf(calc_form::currentValue(v, variable, fallback)));
  };
  return control;
}

// One option list serves both to fill the box and to find the value's index later; the closure
// keeps its own copy, since the local list ends with this function.
FormControl* dropdownControl(const Tables& tables, const UIElement& element, const ChangeHandler& onChanged,
                             const OrderedMap<Json>& values, int captionWidth, QWidget* parent) {
  const TranslationService& labels = tables.labels;
  const QList<Json> options = calc_form::elementOptions(element, labels, tables.options);
  auto* control = new Control(parent);
  QHBoxLayout* row = rowLayout(control);
  row->addWidget(captionLabel(calc_form::caption(element, labels), captionWidth, control));
  const QString variable = element.variables.first();
  QComboBox* box = dropdown(options, 260, variable, onChanged, control);
  row->addWidget(box);
  row->addStretch(1);
  const Json fallback = element.config.defaultValue;
  control->refresh = [box, options, variable, fallback](const OrderedMap<Json>& v) {
    box->setCurrentIndex(calc_form::indexOfValue(options, calc_form::currentValue(v, variable, fallback)));
  };
  // A filled combo box starts on its first item. This call moves it to the value of the map, so
  // the form does not show a choice that the map does not hold.
  control->refresh(values);
  return control;
}

// The buttons stand in a column, so the caption is aligned to the top, beside the first button,
// instead of to the middle of the whole column.
FormControl* radioControl(const Tables& tables, const UIElement& element, const ChangeHandler& onChanged,
                          const OrderedMap<Json>& values, int captionWidth, QWidget* parent) {
  const TranslationService& labels = tables.labels;
  auto* control = new Control(parent);
  QHBoxLayout* row = rowLayout(control);
  row->addWidget(captionLabel(calc_form::caption(element, labels), captionWidth, control), 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(6);
  row->addLayout(column);
  row->addStretch(1);
  const QString variable = element.variables.first();
  const RadioSet set =
      radios(calc_form::elementOptions(element, labels, tables.options), variable, onChanged, control, column);
  const Json fallback = element.config.defaultValue;
  // The set is copied into the closure together with its options, so the value can be matched
  // again at each refresh.
  control->refresh = [set, variable, fallback](const OrderedMap<Json>& v) {
    set.select(calc_form::currentValue(v, variable, fallback));
  };
  control->refresh(values);
  return control;
}

// Reports through toggled, which also fires when code changes the state. Code that only shows a
// value has to go through showSwitch, which keeps that signal back.
SwitchButton* toggle(const QString& variable, const ChangeHandler& onChanged, QWidget* parent) {
  auto* toggle = new SwitchButton(parent);
  QObject::connect(toggle, &QAbstractButton::toggled, toggle,
                   [variable, onChanged](bool on) { onChanged(variable, on); });
  return toggle;
}

void showSwitch(SwitchButton* toggle, const Json& value) {
  // Without the block, setChecked would emit toggled and report the value just read from the map
  // as a new user change.
  QSignalBlocker block(toggle);
  toggle->setChecked(calc_form::readSwitch(value));
}

// The value is reported as a Json bool but read back through readSwitch, so the form in which the
// map stores it is decided there and not here.
FormControl* switchControl(const Tables& tables, const UIElement& element, const ChangeHandler& onChanged,
                           const OrderedMap<Json>& values, int captionWidth, QWidget* parent) {
  auto* control = new Control(parent);
  QHBoxLayout* row = rowLayout(control);
  row->addWidget(captionLabel(calc_form::caption(element, tables.labels), captionWidth, control));
  const QString variable = element.variables.first();
  SwitchButton* button = toggle(variable, onChanged, control);
  row->addWidget(button);
  row->addStretch(1);
  const Json fallback = element.config.defaultValue;
  control->refresh = [button, variable, fallback](const OrderedMap<Json>& v) {
    showSwitch(button, calc_form::currentValue(v, variable, fallback));
  };
  control->refresh(values);
  return control;
}

// A sub-input of the chosen combo option, and how it shows a new value map.
std::function<void(const OrderedMap<Json>&)> comboSubControl(const Tables& tables, const UIElement& element,
                                                             const ComboInput& input, const ChangeHandler& onChanged,
                                                             const QString& optionKey, const OrderedMap<Json>& values,
                                                             QVBoxLayout* into, QWidget* parent) {
  const TranslationService& labels = tables.labels;
  const QString variable = input.variable;
  const Json fallback = input.defaultValue;
  const QString caption = calc_form::comboInputCaption(element, optionKey, input, labels);
  // Each sub-input gets a row widget of its own below parent. Deleting parent removes the row with
  // its field, after which the returned closure must no longer be called.
  auto* row = new QWidget(parent);
  QHBoxLayout* line = rowLayout(row);
  into->addWidget(row);
  switch (input.type) {
    case ComboInputType::input: {
      // The field gets its first text here, so this case returns its closure without running it;
      // the other cases run theirs once first.
      auto* field = new ComboInputWithValidation(
          input, calc_form::textOf(calc_form::currentValue(values, variable, fallback)), labels,
          [onChanged](const QString& v, const QString& text) { onChanged(v, json::toStd(text)); }, row);
      line->addWidget(field);
      return [field, variable, fallback](const OrderedMap<Json>& v) {
        field->setShownText(calc_form::textOf(calc_form::currentValue(v, variable, fallback)));
      };
    }
    case ComboInputType::dropdown: {
      const QList<Json> options = calc_form::comboInputOptions(input, tables.options);
      QComboBox* box = dropdown(options, 272, variable, onChanged, row);
      line->addWidget(box);
      line->addStretch(1);
      auto refresh = [box, options, variable, fallback](const OrderedMap<Json>& v) {
        // The lookup uses the same list that filled the box, so the index found fits the items.
        box->setCurrentIndex(calc_form::indexOfValue(options, calc_form::currentValue(v, variable, fallback)));
      };
      refresh(values);
      return refresh;
    }
    case ComboInputType::switch_: {
      line->addWidget(subInputCaption(caption, row));
      SwitchButton* button = toggle(variable, onChanged, row);
      line->addWidget(button);
      line->addStretch(1);
      auto refresh = [button, variable, fallback](const OrderedMap<Json>& v) {
        showSwitch(button, calc_form::currentValue(v, variable, fallback));
      };
      refresh(values);
      return refresh;
    }
    case ComboInputType::radio: {
      line->addWidget(subInputCaption(caption, row));
      // Here the buttons go into the row's own horizontal layout, side by side after the caption,
      // not in a column as in radioControl.
      const RadioSet set = radios(calc_form::comboInputOptions(input, tables.options), variable, onChanged, row, line);
      line->addStretch(1);
      auto refresh = [set, variable, fallback](const OrderedMap<Json>& v) {
        set.select(calc_form::currentValue(v, variable, fallback));
      };
      refresh(values);
      return refresh;
    }
  }
  return {};
}

// Option radios, with the chosen option's sub-inputs below it; a change of the chosen option makes them anew.
class ComboRadioInputControl : public FormControl {
 public:
  // Makes the option buttons, which stay for the control's whole life, and leaves the choice and
  // its sub-inputs to showValues. An element without combo options gives a caption with an empty
  // column.
  ComboRadioInputControl(const Tables& tables, const UIElement& element, ChangeHandler onChanged,
                         const OrderedMap<Json>& values, int captionWidth, QWidget* parent)
      : FormControl(parent), m_tables(tables), m_element(element), m_onChanged(std::move(onChanged)) {
    const TranslationService& labels = tables.labels;
    QHBoxLayout* row = rowLayout(this);
    row->addWidget(captionLabel(calc_form::caption(element, labels), captionWidth, this), 0, Qt::AlignTop);
    m_column = new QVBoxLayout;
    m_column->setSpacing(6);
    row->addLayout(m_column, 1);
    if (element.config.comboOptions) {
      for (const auto& [key, option] : *element.config.comboOptions) {
        auto* button = new QRadioButton(calc_form::comboOptionLabel(element, key, option, labels), this);
        // Off for the same reason as in radios: with no known option chosen, all buttons must be
        // able to be unchecked.
        button->setAutoExclusive(false);
        button->setFont(kitFont(14));
        button->setObjectName(QStringLiteral("comboOption_") + key);
        // The key is copied into the closure because the loop variable is only a reference into
        // the option map.
        connect(button, &QRadioButton::clicked, this, [this, button, optionKey = key] {
          button->setChecked(true);
          // Only reports the key. The sub-inputs change when the page answers with showValues, so
          // the form follows the map and not the click.
          m_onChanged(m_element.variables.first(), json::toStd(optionKey));
        });
        m_column->addWidget(button);
        m_buttons.append({key, button});
      }
    }
    // Marks the starting option and builds its sub-inputs; the buttons must already be in m_column
    // and m_buttons, as the insert position is counted from them.
    showValues(values);
  }

  // Marks the chosen option, then either replaces the sub-inputs or refreshes them in place.
  // Typing in a sub-input leaves the key as it was, so only the refreshes run and the field keeps
  // its focus. Going from option A to B drops A's widgets and builds B's. A value that is no
  // string or no known key shows no choice and no sub-inputs.
  void showValues(const OrderedMap<Json>& values) override {
    const Json chosen = calc_form::currentValue(values, m_element.variables.first(), m_element.config.defaultValue);
    const QString key = chosen.is_string() ? json::toQString(chosen.get<std::string>()) : QString();
    const bool known =
        chosen.is_string() && m_element.config.comboOptions && m_element.config.comboOptions->contains(key);
    for (const auto& [optionKey, button] : m_buttons) {
      QSignalBlocker block(button);
      button->setChecked(known && optionKey == key);
    }
    // An option without inputs leaves m_subInputs null and so comes through here on every call;
    // that costs little, as buildSubInputs returns at once.
    if (!known || key != m_shownKey || !m_subInputs) {
      if (m_subInputs) {
        // Deletion waits for the event loop, so the old widgets are hidden and taken out of the
        // column now; otherwise they would stand beside the new ones until then.
        m_subInputs->hide();
        m_column->removeWidget(m_subInputs);
        m_subInputs->deleteLater();  // a signal of one of its inputs may still be on the stack
        m_subInputs = nullptr;
      }
      // The closures point into the widgets just given up, so they must go before anything can
      // call them again.
      m_refreshes.clear();
      m_shownKey = known ? key : QString();
      if (known) buildSubInputs(key, values);
      return;
    }
    for (const auto& refresh : m_refreshes) refresh(values);
  }

 private:
  // Call it only with a key found in comboOptions, and after the old sub-inputs have left the
  // column. The new widgets show values at once, so showValues returns without a further refresh.
  void buildSubInputs(const QString& key, const OrderedMap<Json>& values) {
    const ComboOption* option = m_element.config.comboOptions->find(key);
    if (!option || option->inputs.isEmpty()) return;
    m_subInputs = new QWidget(this);
    m_subInputs->setObjectName(QStringLiteral("comboSubInputs"));
    auto* column = new QVBoxLayout(m_subInputs);
    column->setContentsMargins(24, 0, 0, 0);
    column->setSpacing(8);
    for (const ComboInput& input : option->inputs) {
      m_refreshes.append(comboSubControl(m_tables, m_element, input, m_onChanged, key, values, column, m_subInputs));
    }
    int index = 0;
    while (index < m_buttons.size() && m_buttons[index].first != key) ++index;
    // The column holds just the buttons at this point, in the order of m_buttons, so index + 1 is
    // the place right below the chosen one. With the second of three options chosen, index is 1
    // and the block goes in at 2, before the third button.
    m_column->insertWidget(index + 1, m_subInputs);
  }

  // Holds references, not copies: the label table and option lists must outlive this control,
  // which reads them whenever it builds sub-inputs.
  Tables m_tables;
  // A copy, since options and default are needed again at each showValues, long after the
  // constructor's argument may be gone.
  UIElement m_element;
  ChangeHandler m_onChanged;
  QVBoxLayout* m_column = nullptr;
  QList<std::pair<QString, QRadioButton*>> m_buttons;
  // The key whose sub-inputs are in place, or empty when no known option is chosen.
  QString m_shownKey;
  QWidget* m_subInputs = nullptr;
  // One closure per sub-input of the shown option, valid just as long as m_subInputs.
  QList<std::function<void(const OrderedMap<Json>&)>> m_refreshes;
};

}  // namespace

FormControl* DynamicUIBuilder::buildUIElement(const Tables& tables, const UIElement& element,
                                              const ChangeHandler& onChanged, const OrderedMap<Json>& values,
                                              int captionWidth, QWidget* parent) {
  // The builders take variables.first() without checking, so an empty list has to stop here.
  // Callers must be ready for the null.
  if (element.variables.isEmpty()) return nullptr;
  switch (element.type) {
    case UIControlType::input: return textInput(tables, element, onChanged, values, captionWidth, parent);
    case UIControlType::dropdown: return dropdownControl(tables, element, onChanged, values, captionWidth, parent);
    case UIControlType::radio: return radioControl(tables, element, onChanged, values, captionWidth, parent);
    case UIControlType::switch_: return switchControl(tables, element, onChanged, values, captionWidth, parent);
    case UIControlType::comboRadioInput:
      return new ComboRadioInputControl(tables, element, onChanged, values, captionWidth, parent);
  }
  return nullptr;
}
