#pragma once
#include <QString>
#include <QStringList>
#include <optional>

#include "core/config/config_item.h"

// The configuration form's rules for reading its items: the initial choice and ticks, what a text field
// accepts, and the range check of a typed number. Pure functions; the form widget applies them.
class ConfigFormRules {
 public:
  enum class RangeVerdict {
    notChecked,  // empty text or a hint without numbers: nothing to do
    accepted,    // a number inside one of the hint's parts
    outOfRange,  // a number no part accepts: the field is emptied later
    notANumber,  // the field returns to the item's value later
  };

  // The option a radio or drop-down item starts with: the option its value names (by sort or text), the first
  // for an empty value, "" (nothing selected) without options or for a value no option has.
  static QString initialChoice(const ConfigItem& item);
  // The options a check-box item starts ticked, in the order the value names them.
  static QStringList initialTicks(const ConfigItem& item);

  // Some piece of the hint, split at "/" and then at "~" or "-", is a whole number.
  static bool isNumericRange(const QString& rangeHint);
  // The text limit of the first "/"-part holding "max" and ":" whose number reads.
  static std::optional<int> maxLength(const QString& rangeHint);
  // A numeric keyboard: a numeric hint, or one naming "min" or "max".
  static bool isNumericInput(const QString& rangeHint);
  static RangeVerdict validate(const QString& text, const QString& rangeHint);

  // A whole number in decimal, optionally signed, blanks around it allowed.
  static std::optional<qint64> wholeNumber(const QString& text);
};
