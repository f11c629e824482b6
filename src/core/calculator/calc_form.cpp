/*
 * Turns a mode's element descriptions and a map of variable values into what the form shows and
 * checks. initializeValues fills the map; the option and caption functions choose texts, with
 * loaded labels coming first; placeOf finds the element behind a variable, so that stored values
 * can be shown with the form's own texts. boxProblems runs checkBox over the text boxes, and
 * blockedMessage turns its findings into one message. Nothing is kept between calls, but a
 * FormPlace points into the element list it was found in.
 */
#include "core/calculator/calc_form.h"

#include <QRegularExpression>
#include <cmath>

#include "core/app/diagnostics.h"
#include "core/calculator/options_service.h"
#include "core/calculator/range_hint.h"
#include "core/calculator/translation_service.h"

namespace calc_form {
namespace {

// Texts, booleans and structured values pass through unchanged; textOf prints them when the box is
// read.
Json inputDefault(const Json& value) {
  if (value.is_null()) return std::string();
  if (value.is_number()) return json::toStd(calc_print::json(value));
  return value;
}

Json option(const QString& label, Json value) {
  return Json{{"label", json::toStd(label)}, {"value", std::move(value)}};
}

// The lookup uses the value's printed form, while the new option keeps the value with its JSON
// type, so indexOfValue still matches it.
QList<Json> labelledByValue(const QList<Json>& options, const UIElement& element, const TranslationService& labels) {
  if (!labels.hasLabels()) return options;
  QList<Json> out;
  out.reserve(options.size());
  for (const Json& o : options) {
    const Json value = o.value("value", Json());
    out.append(option(labels.getOptionLabel(element.id, calc_print::json(value)), value));
  }
  return out;
}

}  // namespace

OrderedMap<Json> initializeValues(const QList<UIElement>& elements) {
  OrderedMap<Json> values;
  for (const UIElement& element : elements) {
    const Json value =
        element.type == UIControlType::input ? inputDefault(element.config.defaultValue) : element.config.defaultValue;
    // An element with several variables starts them all with the same default.
    for (const QString& variable : element.variables) values.insert(variable, value);
    if (element.type != UIControlType::comboRadioInput || !element.config.comboOptions) continue;
    // Sub-inputs of unchosen options get values too, because boxProblems checks the boxes of every
    // option.
    for (const auto& [key, comboOption] : *element.config.comboOptions) {
      for (const ComboInput& input : comboOption.inputs) {
        values.insert(input.variable,
                      input.type == ComboInputType::input ? inputDefault(input.defaultValue) : input.defaultValue);
      }
    }
  }
  return values;
}

Json currentValue(const OrderedMap<Json>& values, const QString& variable, const Json& fallback) {
  const Json* value = values.find(variable);
  return value && !value->is_null() ? *value : fallback;
}

QString textOf(const Json& value) { return value.is_null() ? QString() : calc_print::json(value); }

bool readSwitch(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  // Numbers compare by value, so 1.0 is on as well, while 0 and 2 are off. The text test below is
  // exact: "True" and "1" are off.
  if (value.is_number()) return value == Json(1);
  return value.is_string() && value.get<std::string>() == "true";
}

QString filterByRegex(const QString& text, const QString& pattern) {
  const QRegularExpression expression(pattern);
  if (!expression.isValid()) {
    consoleLine(QStringLiteral("Invalid input filter \"") + pattern + QStringLiteral("\": ") +
                expression.errorString());
    return text;
  }
  QString kept;
  // With the pattern "[0-9.]" the text "1a2.5" yields the matches "1", "2", "." and "5", joined as
  // "12.5".
  auto matches = expression.globalMatch(text);
  while (matches.hasNext()) kept += matches.next().captured();
  return kept;
}

QList<Json> builtInOptions(const QString& optionsKey) {
  // A case-sensitive substring test, so a longer key that contains "UserMode" gets this list too.
  if (optionsKey.contains(QLatin1String("UserMode"))) {
    return {option("Normal", "Normal"), option("EcoMode", "EcoMode"), option("PerformanceMode", "PerformanceMode")};
  }
  // The values are JSON booleans, so indexOfValue finds them for a stored true but not for the
  // text "true".
  if (optionsKey.contains(QLatin1String("PowerSaving"))) return {option("true", true), option("false", false)};
  if (optionsKey.contains(QLatin1String("WorkMode"))) {
    return {option("Auto", "Auto"), option("Manual", "Manual"), option("Scheduled", "Scheduled")};
  }
  return {option(QStringLiteral("选项1"), "option1"), option(QStringLiteral("选项2"), "option2")};
}

QList<Json> elementOptions(const UIElement& element, const TranslationService& labels, const OptionsService& lists) {
  const auto& inline_ = element.config.options;
  // An empty inline list counts as no list and falls through to the named one.
  if (inline_ && !inline_->isEmpty()) {
    if (!labels.hasLabels()) return *inline_;
    QList<Json> out;
    out.reserve(inline_->size());
    for (const Json& o : *inline_) {
      // For inline options the label doubles as the lookup key; the value is carried over with its
      // type, or as null when the option has none.
      out.append(option(labels.getOptionLabel(element.id, optionLabel(o)), o.value("value", Json())));
    }
    return out;
  }
  // An element without an optionsKey asks for the empty name. If that finds nothing,
  // builtInOptions ends at its two placeholders.
  const QString key = element.config.optionsKey.value_or(QString());
  const QList<Json> named = lists.getOptions(key);
  if (!named.isEmpty()) return labelledByValue(named, element, labels);
  return labelledByValue(builtInOptions(key), element, labels);
}

QList<Json> comboInputOptions(const ComboInput& input, const OptionsService& lists) {
  if (input.options && !input.options->isEmpty()) return *input.options;
  const QList<Json> named = lists.getOptions(input.optionsKey.value_or(QString()));
  if (!named.isEmpty()) return named;
  return {option(QStringLiteral("选项1"), "option1"), option(QStringLiteral("选项2"), "option2")};
}

QString optionLabel(const Json& option) { return calc_print::json(option.value("label", Json())); }

int indexOfValue(const QList<Json>& options, const Json& value) {
  for (int i = 0; i < options.size(); ++i) {
    // Equality follows the JSON type: 1 equals 1.0 but not the text "1". An option without a
    // "value" member counts as null and so matches a null value. With duplicates the first one
    // wins.
    if (options[i].value("value", Json()) == value) return i;
  }
  return -1;
}

QString caption(const UIElement& element, const TranslationService& labels) {
  return labels.hasLabels() ? labels.getUILabel(element.id) : element.config.labelKey;
}

QString unitText(const std::optional<QString>& unitKey, const TranslationService& labels) {
  if (!unitKey || unitKey->isEmpty()) return QString();
  return labels.hasLabels() ? labels.getUnit(*unitKey) : *unitKey;
}

QString comboOptionLabel(const UIElement& element, const QString& optionKey, const ComboOption& option,
                         const TranslationService& labels) {
  return labels.hasLabels() ? labels.getComboOptionLabel(element.id, optionKey) : option.label;
}

QString comboInputCaption(const UIElement& element, const QString& optionKey, const ComboInput& input,
                          const TranslationService& labels) {
  return labels.hasLabels() ? labels.getComboInputLabel(element.id, optionKey, input.variable) : input.labelKey;
}

// An element's own variables are tested before its combo sub-inputs, and the first hit in form
// order ends the search. The result holds pointers into elements, so the caller must keep that
// list alive and unchanged while it uses the place; a temporary list would leave them dangling.
FormPlace placeOf(const QList<UIElement>& elements, const QString& variable) {
  for (const UIElement& element : elements) {
    if (element.variables.contains(variable)) return {&element, QString(), nullptr};
    if (element.type != UIControlType::comboRadioInput || !element.config.comboOptions) continue;
    for (const auto& [key, option] : *element.config.comboOptions) {
      for (const ComboInput& input : option.inputs) {
        if (input.variable == variable) return {&element, key, &input};
      }
    }
  }
  return {};
}

// Precondition: place.element is set. tableFor tests it before calling.
QString placeCaption(const FormPlace& place, const TranslationService& labels) {
  if (place.input) return comboInputCaption(*place.element, place.optionKey, *place.input, labels);
  return caption(*place.element, labels);
}

std::optional<QString> placeUnitKey(const FormPlace& place) {
  if (place.input) return place.input->unitKey;
  return place.element ? place.element->config.unitKey : std::nullopt;
}

std::optional<QString> placeValueLabel(const FormPlace& place, const Json& value, const TranslationService& labels,
                                       const OptionsService& lists) {
  if (!place.element) return std::nullopt;
  QList<Json> options;
  if (place.input) {
    // Typed sub-inputs have no option list, so the caller shows their stored value in its own way.
    if (place.input->type != ComboInputType::dropdown && place.input->type != ComboInputType::radio)
      return std::nullopt;
    options = comboInputOptions(*place.input, lists);
  } else if (place.element->type == UIControlType::comboRadioInput) {
    // A combo element stores the key of the chosen option, so its label is found by key and not by
    // comparing option values.
    if (!value.is_string() || !place.element->config.comboOptions) return std::nullopt;
    const QString key = json::toQString(value.get<std::string>());
    const ComboOption* option = place.element->config.comboOptions->find(key);
    if (!option) return std::nullopt;
    return comboOptionLabel(*place.element, key, *option, labels);
  } else if (place.element->type == UIControlType::dropdown || place.element->type == UIControlType::radio) {
    options = elementOptions(*place.element, labels, lists);
  }
  // For the remaining element types options is still empty, so the search gives -1 and there is no
  // label.
  const int at = indexOfValue(options, value);
  if (at < 0) return std::nullopt;
  return optionLabel(options[at]);
}

std::optional<double> readNumber(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

BoxCheck checkBox(const QString& text, const std::optional<QString>& rangeHint) {
  // Looks at the untrimmed text, so a box holding just a blank is reported as notNumber, not as
  // empty. The order of the tests also means that validateRange sees only texts that read as
  // numbers.
  if (text.isEmpty()) return rangeHint ? BoxCheck::empty : BoxCheck::ok;
  if (!readNumber(text)) return BoxCheck::notNumber;
  if (rangeHint && !range_hint::validateRange(text, *rangeHint)) return BoxCheck::outOfRange;
  return BoxCheck::ok;
}

QList<BoxProblem> boxProblems(const QList<UIElement>& elements, const OrderedMap<Json>& values,
                              const TranslationService& labels) {
  QList<BoxProblem> problems;
  // The caller passes a BoxProblem that already carries its caption and option; this adds the
  // outcome and the variable and keeps it only on failure. A variable missing from values reads as
  // null, hence as an empty box.
  auto check = [&](const QString& variable, const std::optional<QString>& hint, BoxProblem where) {
    where.check = checkBox(textOf(values.value(variable, Json())), hint);
    if (where.check == BoxCheck::ok) return;
    where.variable = variable;
    problems.append(std::move(where));
  };
  for (const UIElement& element : elements) {
    // Both branches below take variables.first(), which needs at least one entry.
    if (element.variables.isEmpty()) continue;
    if (element.type == UIControlType::input) {
      BoxProblem box;
      box.caption = caption(element, labels);
      check(element.variables.first(), element.config.rangeHint, std::move(box));
    }
    if (element.type != UIControlType::comboRadioInput || !element.config.comboOptions) continue;
    const Json chosen = values.value(element.variables.first(), Json());
    for (const auto& [key, option] : *element.config.comboOptions) {
      for (const ComboInput& input : option.inputs) {
        if (input.type != ComboInputType::input) continue;
        BoxProblem box;
        box.caption = comboInputCaption(element, key, input, labels);
        box.option = comboOptionLabel(element, key, option, labels);
        // With "manual" chosen, the boxes of "auto" are hidden. A chosen value that is not a text
        // matches no key, so the boxes of every option then count as hidden.
        box.hidden = !chosen.is_string() || json::toQString(chosen.get<std::string>()) != key;
        check(input.variable, input.rangeHint, std::move(box));
      }
    }
  }
  return problems;
}

QString blockedMessage(const QList<BoxProblem>& problems, const TranslationService& labels) {
  const auto text = [&labels](const char* key, const char* english) {
    return labels.translate(QStringLiteral("Page.") + QLatin1String(key), QString::fromUtf8(english));
  };
  QStringList parts;
  for (const BoxProblem& problem : problems) {
    // With the English words, an empty box "Power" of the unchosen option "Manual" becomes "Power
    // (Manual, not chosen): empty". Several boxes are joined with "; ".
    QString name = problem.caption;
    if (!problem.option.isEmpty()) {
      name += QStringLiteral(" (") + problem.option;
      if (problem.hidden) name += QStringLiteral(", ") + text("OptionNotChosen", "not chosen");
      name += QLatin1Char(')');
    }
    QString what;
    switch (problem.check) {
      case BoxCheck::empty: what = text("InputEmpty", "empty"); break;
      case BoxCheck::notNumber: what = text("InputNotNumber", "not a number"); break;
      case BoxCheck::outOfRange: what = text("InputOutOfRange", "out of range"); break;
      // boxProblems drops boxes that are ok; the case is here so that the switch covers the whole
      // enum.
      case BoxCheck::ok: break;
    }
    parts.append(name + QStringLiteral(": ") + what);
  }
  return text("CannotCalculate", "Cannot calculate") + QStringLiteral(" — ") + parts.join(QStringLiteral("; "));
}

}  // namespace calc_form
