#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/calculator/calc_value.h"
#include "core/util/json.h"

// The kinds of form element, read from "type" without regard to case.
enum class UIControlType { input, dropdown, radio, switch_, comboRadioInput };
// The kinds of sub-input of a combo radio input; a missing or unknown "type" is input.
enum class ComboInputType { input, dropdown, switch_, radio };

// One sub-input shown while its combo option is chosen.
struct ComboInput {
  QString variable;
  QString labelKey;
  ComboInputType type = ComboInputType::input;
  std::optional<QString> regex;
  std::optional<QString> unitKey;
  std::optional<QString> rangeHint;
  Json defaultValue;                   // null when missing
  std::optional<QList<Json>> options;  // only when "options" is an array (each an object)
  std::optional<QString> optionsKey;

  static ComboInput fromJson(const Json& json);
};

// One choice of a combo radio input with the sub-inputs it shows.
struct ComboOption {
  QString label;
  QList<ComboInput> inputs;

  static ComboOption fromJson(const Json& json);
};

struct UIElementConfig {
  QString labelKey;
  Json defaultValue;  // null when missing
  std::optional<QString> regex;
  std::optional<QString> unitKey;
  std::optional<QString> rangeHint;
  std::optional<QString> optionsKey;
  // Dropdown and radio elements, when "options" is an array.
  std::optional<QList<Json>> options;
  // Combo radio inputs, when "options" is present (it must then be an object), in key order.
  std::optional<OrderedMap<ComboOption>> comboOptions;

  static UIElementConfig fromJson(const Json& json, UIControlType type);
};

// One form element of a mode. It is built as one of the five kinds below, each fixing the type.
struct UIElement {
  QString id;  // the key of the element's labels
  UIControlType type = UIControlType::input;
  int order = 0;
  QStringList variables;  // the form uses the first
  UIElementConfig config;

  // Reads "type" first (an unknown kind is reported before anything else), then "config", "id", "order",
  // "variables". Throws record_json::RecordReadError.
  static UIElement fromJson(const Json& json);
  // "input", "dropdown", "radio", "switch", "comboradioinput" in any case; nullopt for anything else.
  static std::optional<UIControlType> controlTypeFromText(const QString& text);

 protected:
  explicit UIElement(UIControlType kind) : type(kind) {}
};

struct InputUIElement : UIElement {
  InputUIElement() : UIElement(UIControlType::input) {}
};
struct DropdownUIElement : UIElement {
  DropdownUIElement() : UIElement(UIControlType::dropdown) {}
};
struct RadioUIElement : UIElement {
  RadioUIElement() : UIElement(UIControlType::radio) {}
};
struct SwitchUIElement : UIElement {
  SwitchUIElement() : UIElement(UIControlType::switch_) {}
};
struct ComboRadioInputUIElement : UIElement {
  ComboRadioInputUIElement() : UIElement(UIControlType::comboRadioInput) {}
};
