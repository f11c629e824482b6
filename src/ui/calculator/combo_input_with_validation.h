#pragma once
#include "core/calculator/ui_element.h"
#include "ui/calculator/input_with_range_validation.h"

class TranslationService;

// The text sub-input of a combo option: no caption, a 272 wide box, its own filter, unit and range hint; without
// a hint it is never checked nor marked.
class ComboInputWithValidation : public InputWithRangeValidation {
  Q_OBJECT
 public:
  ComboInputWithValidation(const ComboInput& input, const QString& text, const TranslationService& labels,
                           std::function<void(const QString& variable, const QString& text)> onChanged,
                           QWidget* parent = nullptr);
};
