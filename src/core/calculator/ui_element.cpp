/*
 * Builds form elements from JSON, each level reading its own fields and handing nested objects to
 * the next: element, config, combo option, sub-input. The element's type is settled first because
 * it decides how the config reads "options". A required field that cannot be read throws, and the
 * exception passes through all levels, so a caller gets a whole element or none. Optional fields
 * are left empty instead.
 */
#include "core/calculator/ui_element.h"

#include "core/calculator/calc_json.h"

using record_json::optString;

namespace {

// A missing "options" and one that is no array both give nullopt without an error, so "options":
// "abc" reads as no options. Only the elements of a real array are checked, by objectList.
std::optional<QList<Json>> optionArray(const Json& json) {
  const Json* options = record_json::present(json, "options");
  if (!options || !options->is_array()) return std::nullopt;
  return calc_json::objectList(*options, "options");
}

// UIElement's constructor is protected, so an element starts as one of the derived kinds.
// Returning it by value keeps just the base part, which loses nothing because the kinds add no
// fields. The last return serves a value outside the enum.
UIElement ofKind(UIControlType type) {
  switch (type) {
    case UIControlType::input: return InputUIElement();
    case UIControlType::dropdown: return DropdownUIElement();
    case UIControlType::radio: return RadioUIElement();
    case UIControlType::switch_: return SwitchUIElement();
    case UIControlType::comboRadioInput: return ComboRadioInputUIElement();
  }
  return InputUIElement();
}

}  // namespace

ComboInput ComboInput::fromJson(const Json& json) {
  record_json::requireObject(json, QStringLiteral("ComboInput"));
  ComboInput input;
  input.variable = calc_json::requiredString(json, "variable");
  input.labelKey = calc_json::requiredString(json, "labelKey");
  const Json* type = record_json::present(json, "type");
  // A "type" that is no string becomes an empty text, matches no branch and leaves the default,
  // input. "Switch" and "switch" are the same after lowering.
  const QString typeText =
      type && type->is_string() ? QString::fromStdString(type->get<std::string>()).toLower() : QString();
  if (typeText == QLatin1String("dropdown")) {
    input.type = ComboInputType::dropdown;
  } else if (typeText == QLatin1String("switch")) {
    input.type = ComboInputType::switch_;
  } else if (typeText == QLatin1String("radio")) {
    input.type = ComboInputType::radio;
  }
  input.regex = optString(json, "regex");
  input.unitKey = optString(json, "unitKey");
  input.rangeHint = optString(json, "rangeHint");
  // value() works on objects only, which requireObject has made sure of above. The default keeps
  // its JSON type, so 5 and "5" stay different.
  input.defaultValue = json.value("default", Json());
  // Read for every sub-input type, unlike in UIElementConfig, where the element's type decides.
  input.options = optionArray(json);
  input.optionsKey = optString(json, "optionsKey");
  return input;
}

ComboOption ComboOption::fromJson(const Json& json) {
  record_json::requireObject(json, QStringLiteral("ComboOption"));
  ComboOption option;
  option.label = calc_json::requiredString(json, "label");
  // Sub-inputs keep the order of the array, and one that cannot be read fails the whole option.
  for (const Json& input : calc_json::requiredArray(json, "inputs")) option.inputs.append(ComboInput::fromJson(input));
  return option;
}

// The same key "options" has two shapes: an array for dropdown and radio, an object keyed by
// option for comboRadioInput. For input and switch it is not looked at, whatever it holds.
UIElementConfig UIElementConfig::fromJson(const Json& json, UIControlType type) {
  record_json::requireObject(json, QStringLiteral("config"));
  UIElementConfig config;
  config.labelKey = calc_json::requiredString(json, "labelKey");
  config.defaultValue = json.value("default", Json());
  config.regex = optString(json, "regex");
  config.unitKey = optString(json, "unitKey");
  config.rangeHint = optString(json, "rangeHint");
  config.optionsKey = optString(json, "optionsKey");
  if (type == UIControlType::dropdown || type == UIControlType::radio) {
    config.options = optionArray(json);
  } else if (type == UIControlType::comboRadioInput) {
    if (const Json* options = record_json::present(json, "options")) {
      // Stricter than optionArray: a present value of the wrong type throws here instead of
      // counting as no options.
      if (!options->is_object()) {
        throw record_json::RecordReadError(
            QStringLiteral("\"options\": expected Map, got %1").arg(record_json::typeName(*options)));
      }
      OrderedMap<ComboOption> choices;
      for (const auto& [key, option] : options->items()) {
        choices.insert(QString::fromStdString(key), ComboOption::fromJson(option));
      }
      // Set even when the object is empty, so {} gives an empty map and a missing "options" gives
      // nullopt.
      config.comboOptions = std::move(choices);
    }
  }
  return config;
}

// The text is lowered once, so the literals below must be in lower case to match. Spaces are not
// trimmed: " radio" gives nullopt.
std::optional<UIControlType> UIElement::controlTypeFromText(const QString& text) {
  const QString lower = text.toLower();
  if (lower == QLatin1String("input")) return UIControlType::input;
  if (lower == QLatin1String("dropdown")) return UIControlType::dropdown;
  if (lower == QLatin1String("radio")) return UIControlType::radio;
  if (lower == QLatin1String("switch")) return UIControlType::switch_;
  if (lower == QLatin1String("comboradioinput")) return UIControlType::comboRadioInput;
  return std::nullopt;
}

UIElement UIElement::fromJson(const Json& json) {
  record_json::requireObject(json, QStringLiteral("UIElement"));
  const QString typeText = calc_json::requiredString(json, "type");
  const std::optional<UIControlType> type = controlTypeFromText(typeText);
  if (!type) throw record_json::RecordReadError(QStringLiteral("Unknown UI control type: ") + typeText);
  // The kind is fixed at construction, so the element can be made only once the type is known; the
  // fields are then filled in.
  UIElement element = ofKind(*type);
  element.config = UIElementConfig::fromJson(calc_json::required(json, "config"), *type);
  element.id = calc_json::requiredString(json, "id");
  element.order = static_cast<int>(calc_json::requiredInt(json, "order"));
  const Json& variables = calc_json::requiredArray(json, "variables");
  for (const Json& variable : variables) {
    // A wrong entry is not skipped: ["U", 5] throws at the 5, and the element is not returned with
    // "U" alone.
    if (!variable.is_string()) {
      throw record_json::RecordReadError(
          QStringLiteral("\"variables\": expected String, got %1").arg(record_json::typeName(variable)));
    }
    element.variables.append(QString::fromStdString(variable.get<std::string>()));
  }
  return element;
}
