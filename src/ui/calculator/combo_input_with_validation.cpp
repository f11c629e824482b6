/*
 * Turns a combo option's input description into the setup its base class takes; filtering, range
 * checks and change reports are then the base's work.
 */
#include "ui/calculator/combo_input_with_validation.h"

#include "core/calculator/calc_form.h"
#include "core/calculator/translation_service.h"

namespace {

// A free function, because the base class needs the finished setup before the derived object
// exists.
InputWithRangeValidation::Setup setupOf(const ComboInput& input, const TranslationService& labels,
                                        std::function<void(const QString&, const QString&)> onChanged) {
  InputWithRangeValidation::Setup setup;
  setup.variable = input.variable;
  setup.boxWidth = 272;
  setup.rangeHint = input.rangeHint;
  // A missing filter becomes an empty pattern.
  setup.regex = input.regex.value_or(QString());
  setup.unit = calc_form::unitText(input.unitKey, labels);
  const QString placeholder = QStringLiteral("请输入");
  // The Chinese prompt is also the lookup key, and is shown itself while no labels are loaded.
  setup.placeholder = labels.hasLabels() ? labels.getPageText(placeholder) : placeholder;
  setup.onChanged = std::move(onChanged);
  return setup;
}

}  // namespace

ComboInputWithValidation::ComboInputWithValidation(const ComboInput& input, const QString& text,
                                                   const TranslationService& labels,
                                                   std::function<void(const QString&, const QString&)> onChanged,
                                                   QWidget* parent)
    : InputWithRangeValidation(setupOf(input, labels, std::move(onChanged)), text, parent) {}
