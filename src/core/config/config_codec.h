#pragma once
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "core/api/models/instruction_detail_vo.h"
#include "core/config/command_config.h"
#include "core/util/json.h"

class LanguageProvider;

// The rules between an instruction's texts and the form's values, as plain functions over plain values: form
// values into command texts, stored command texts back into form values, device replies into form values, a
// choice's display text and a switch's reading. The configuration page's state holds the flow around them.
// language only translates server texts (choice and parameter names); without one they stay as they are.
//
// Value tables come in two forms: parameter form (parameter id text → value), as one instruction's reply or
// defaults read, and item form ("cmd_" + instruction id + "_" + parameter id → value), as the form reports edits
// and the page and its cache hold values (a parameter id may stand under two instructions of one page).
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
  // Placeholder numbers filled with an empty text where the parameter needs a value: not sent either.
  QList<qint64> empty;
  bool isComplete() const { return missing.isEmpty() && empty.isEmpty(); }
};
// Placeholder N takes the value of the parameter of sort N + 1 (parameters: parameter id text → command value;
// a null value is no value). A first parameter (sort 1, else the first) that is a switch set to OFF, 0 or FALSE
// switches the command off: every other placeholder goes with the one literal character before it. An empty
// value of a parameter that needs one (InstructionConfigBridge::needsValue) counts as empty.
FilledCommand fillTemplate(const QString& templateText, const InstructionDetailVO& instruction, const Json& parameters,
                           const LanguageProvider* language);

// A reply text without echo, trailing lines, "#" tail and line ends.
QString cleanResponseText(const QString& text);
// The reply the run filed for this instruction: under its id, else under its query command. Another
// command's reply is never taken.
std::optional<QString> ownReply(const QMap<QString, QString>& replies, const InstructionDetailVO& instruction);

// One instruction's reply into form values (parameter id text → value), read only from a line of the reply in the
// instruction's reply format (reply_format::parts), never from another line.
struct ParsedReply {
  Json values = Json::object();
  // Set when the reply cannot be read by the instruction's format: no line in that format, fewer parts than
  // placeholders, a placeholder numbered beyond the parts, or a match that would cost more than the reply's length
  // allows.
  QString error;
};
ParsedReply parseReply(const QString& reply, const InstructionDetailVO& instruction, const LanguageProvider* language);
// A radio or drop-down value of a device code: the display text of the choice of that value, the code itself
// when no choice has it, nullopt for a choice without a name.
std::optional<Json> shownChoice(const InstructionParamVO& param, const QString& code, const LanguageProvider* language);
// A check-box value of a device text: the list of its ","-separated pieces' choice texts (by value or sort; a
// piece without a choice as it is); a single piece without a choice stays a text.
Json checkboxValue(const InstructionParamVO& param, const QString& value, const LanguageProvider* language);
// The ticks of a check-box value of a device or a file: the texts of the choices its ","-separated pieces name (by
// value or sort), an empty list for an empty value; nullopt when a piece names no choice.
std::optional<Json> ticksOf(const InstructionParamVO& param, const QString& value, const LanguageProvider* language);
// The form values of an instruction that is never queried: its parameters' defaults.
Json defaultValues(const InstructionDetailVO& instruction, const LanguageProvider* language);

// A table in item form as the device holds it, whatever the language: each choice by its value (a check-box list as
// the list of its choices' values, or sorts), never by a choice's text; every other value as it is. A text that no
// choice shows stays as it is.
Json deviceTerms(const Json& values, const QList<InstructionDetailVO>& instructions, const LanguageProvider* language);
// A table of deviceTerms as the form shows it in the language now in use; a choice without a name gets no value.
Json shownTerms(const Json& values, const QList<InstructionDetailVO>& instructions, const LanguageProvider* language);

// The text a value has in a command, a comparison or a form item: a list joins its elements' texts with ",".
QString valueText(const Json& value);

// ---- Item form

// "cmd_" + instruction id ("null" without one) + "_" + parameter id.
QString itemKey(const std::optional<qint64>& instructionId, qint64 paramId);
// One instruction's values in parameter form in item form.
Json inItemForm(const Json& values, const InstructionDetailVO& instruction);
// A table in parameter form in item form, by the parameters of instructions. A table that already holds an item
// key, or none of whose keys is a parameter of instructions, comes back as it is.
Json toItemForm(const Json& values, const QList<InstructionDetailVO>& instructions);

// ---- Form values into command texts

// One instruction's command filled from the form's values, as the runner and the command stores take it.
struct GeneratedCommand {
  QString commandContent;                 // the filled template
  QString commandKey;                     // "cmd_" + the instruction's id
  qint64 commandId = 0;                   // the instruction's id
  std::optional<QString> responseFormat;  // the instruction's expected reply format
  bool isQueryCommand = false;            // the instruction has a query command
  bool isNeedResponse = true;
  // The instruction's execute flag, "OK" when it has none.
  QStringList executeFlags;
  bool showQueryCmd = false;
  qint64 sort = 0;
};

struct GeneratedCommands {
  // One command per instruction template that received values.
  QList<GeneratedCommand> commands;
  // Per instruction whose template keeps a placeholder without a value or with an empty one where a value is
  // needed (no command for it): a text naming the instruction and its empty fields.
  QStringList incomplete;
  // The ids of those instructions, in the same order.
  QList<qint64> incompleteIds;
};
// values in either form; the templates of instructions filled by fillTemplate.
GeneratedCommands generateCommands(const Json& values, const QList<InstructionDetailVO>& instructions,
                                   const LanguageProvider* language);
// The configuration-command keys ("cmd_" + id) of the queried instructions (showQueryCmd 1) that have no command
// among commands: settings a read did not give whole.
QStringList queriedWithoutCommand(const QList<GeneratedCommand>& commands,
                                  const QList<InstructionDetailVO>& instructions);
// A generated command as the configuration command a page of configType (instruction type typeId) stores.
CommandConfig configCommandOf(const GeneratedCommand& generated, const QString& configType,
                              std::optional<qint64> typeId);
// The catalogue's defaults of the instructions' parameters in item form (an absent default is "").
Json defaultCommandValues(const QList<InstructionDetailVO>& instructions);
// The configuration commands of every type's defaults, as a page of configType stores them.
CommandList defaultConfigCommands(const QMap<qint64, QList<InstructionDetailVO>>& instructionsByType,
                                  const LanguageProvider* language, const QString& configType);

// ---- Stored command texts into form values

// What the form shows for an item-form table read from a file (item form): choices by their text, a switch as
// "true"/"false"; a parameter the table lacks shows its default, or nothing; a null value (the stored command
// cannot tell it) and a check box with a piece no choice has stay null: not read.
Json shownFileValues(const Json& values, const QList<InstructionDetailVO>& instructions,
                     const LanguageProvider* language);

// ---- Device replies into form values

struct RepliesRead {
  // Item form: two instructions of the page may share a parameter id, each keeps its own value.
  Json values = Json::object();
  // Some instruction's reply could not be cut by its format (its parameters then have no value).
  bool parseFailed = false;
};
// Each queried instruction (showQueryCmd 1) from its own reply alone, the others from their defaults: an
// instruction without a reply of its own, or whose reply cannot be read, gets no value and spoils no other.
RepliesRead parseReplies(const QMap<QString, QString>& replies, const QList<InstructionDetailVO>& instructions,
                         const LanguageProvider* language);

}  // namespace config_codec
