#pragma once
#include <QList>
#include <QString>

#include "core/api/models/instruction_detail_vo.h"
#include "core/config/config_item.h"
#include "core/config/config_section.h"
#include "core/util/json.h"

class LanguageProvider;

// The values of one instruction in the form its command template takes them.
struct InstructionCommandParams {
  QString templateText;
  InstructionDetailVO instruction;
  Json values = Json::object();  // parameter id text → command value
};

// Stateless conversions between the server's instruction descriptions and the generic configuration form.
// Texts are translated with the given provider's current language.
class InstructionConfigBridge {
 public:
  // One section per instruction, ascending by sort (absent = 0, equal sorts keep their order).
  static QList<ConfigSection> convertToConfigSections(const QList<InstructionDetailVO>& instructions,
                                                      const LanguageProvider& language);
  // One item per parameter of the instruction, in delivered order.
  static QList<ConfigItem> convertInstructionsToConfigItem(const InstructionDetailVO& instruction,
                                                           const LanguageProvider& language);
  // The form's value table (item id → value) turned into command values per template text, in the order the
  // templates first occur; a later instruction with the same template replaces the earlier one in place.
  // Never throws: a failure ends the conversion with what was built so far.
  static QList<InstructionCommandParams> convertConfigValuesToCommandParams(
      const Json& values, const QList<InstructionDetailVO>& instructions, const LanguageProvider& language);

  // The range hint of a text parameter: "max" for equal sides, else "min~max", joined by "/"; an absent
  // side is written as empty.
  static QString rangeHint(const QList<DataRangeVO>& ranges);
  // Whether a command of the parameter needs a value in its place: a choice among options, or a text item
  // holding a number (a unit, or a range hint of numbers). An empty text there is nothing the device can take
  // (an emptied interval would go as "GPS,ON,#"); a free text such as a name or a phone number may be cleared.
  static bool needsValue(const InstructionParamVO& param);
};
