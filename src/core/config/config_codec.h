#pragma once
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "core/api/models/instruction_detail_vo.h"
#include "core/util/json.h"

class LanguageProvider;

// The rules between an instruction's texts and the form's values, as plain functions over plain values: a
// device reply into form values, a choice's display text, a switch's reading, and a command template filled
// with command values. The configuration page's state holds the flow around them.
namespace config_codec {

// "switch" or "boolean".
bool isSwitchType(const QString& type);
// A switch's reading of a device value: "true" only for 1, ON or TRUE as the whole value (any letter case).
QString switchState(const QString& value);
// What a choice shows: the translation of its name, or the name itself when it has none.
QString choiceText(const QString& name, const LanguageProvider* language);

// A command template filled in one pass over the template: a value is never scanned for placeholders.
struct FilledCommand {
  QString text;
  // Placeholder numbers that had no value: such a command is not sent.
  QList<qint64> missing;
  bool isComplete() const { return missing.isEmpty(); }
};
// Placeholder N takes the value of the parameter of sort N + 1 (parameters: parameter id text → command value;
// a null value is no value). A first parameter (sort 1, else the first) that is a switch set to OFF, 0 or FALSE
// switches the command off: every other placeholder goes with the one literal character before it.
FilledCommand fillTemplate(const QString& templateText, const InstructionDetailVO& instruction, const Json& parameters,
                           const LanguageProvider* language);

// A reply text without echo, trailing lines, "#" tail and line ends.
QString cleanResponseText(const QString& text);
// The reply the run filed for this instruction: under its id, else under its query command. Another
// command's reply is never taken.
std::optional<QString> ownReply(const QMap<QString, QString>& replies, const InstructionDetailVO& instruction);

// One instruction's reply into form values (parameter id text → value).
struct ParsedReply {
  Json values = Json::object();
  // Set when the reply cannot be cut by the instruction's format (fewer parts than placeholders).
  QString error;
};
ParsedReply parseReply(const QString& reply, const InstructionDetailVO& instruction, const LanguageProvider* language);
// A radio or drop-down value of a device code: the display text of the choice of that value, the code itself
// when no choice has it, nullopt for a choice without a name.
std::optional<Json> shownChoice(const InstructionParamVO& param, const QString& code, const LanguageProvider* language);
// A check-box value of a device text: the list of its ","-separated pieces' choice texts (by value or sort; a
// piece without a choice as it is); a single piece without a choice stays a text.
Json checkboxValue(const InstructionParamVO& param, const QString& value, const LanguageProvider* language);
// The form values of an instruction that is never queried: its parameters' defaults.
Json defaultValues(const InstructionDetailVO& instruction, const LanguageProvider* language);

// The text a value has in a command, a comparison or a form item: a list joins its elements' texts with ",".
QString valueText(const Json& value);

}  // namespace config_codec
