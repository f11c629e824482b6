#pragma once
#include <QWidget>
#include <functional>

#include "core/calculator/calc_value.h"
#include "core/calculator/ui_element.h"

class OptionsService;
class TranslationService;

// One control of the calculator form. The page's value map lives in the page state; after each reported change the
// page hands the map to every control, which shows its new value in place (the form is not made again, so focus,
// cursor and selection survive typing).
class FormControl : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  virtual void showValues(const OrderedMap<Json>& values) = 0;
};

// Builds the calculator form's controls from the mode's elements, with captions, units and option lists from the
// window's label table and option lists.
class DynamicUIBuilder {
 public:
  using ChangeHandler = std::function<void(const QString& variable, const Json& value)>;
  // The window's label table and option lists the controls read.
  struct Tables {
    const TranslationService& labels;
    const OptionsService& options;
  };

  // The control of one element, showing values; each user change is reported as (variable, value). An element
  // without variables gives no control (null).
  static FormControl* buildUIElement(const Tables& tables, const UIElement& element, const ChangeHandler& onChanged,
                                     const OrderedMap<Json>& values, int captionWidth, QWidget* parent = nullptr);
};
