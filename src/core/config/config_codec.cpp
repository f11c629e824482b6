/*
 * Translates parameter values between what the form shows and what a device's commands and replies
 * carry. Outward, generateCommands brings the values to item form, gets one entry per command from
 * InstructionConfigBridge and fills its template with fillTemplate. Inward, parseReplies picks an
 * instruction's reply with ownReply, parseReply cuts it into parts, and formValue turns a part
 * into the value shown. Tables are keyed either by bare parameter id, as fillTemplate and
 * parseReply use them, or by item key, as the form does; inItemForm and toItemForm lead from the
 * first to the second. No values are kept between calls.
 */
#include "core/config/config_codec.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <exception>
#include <typeinfo>

#include "core/api/language_provider.h"
#include "core/app/diagnostics.h"
#include "core/config/checkbox_ticks.h"
#include "core/config/command_template.h"
#include "core/config/instruction_config_bridge.h"
#include "core/config/reply_format.h"
#include "core/config/switch_choices.h"

namespace config_codec {
namespace {

// A missing id is written "null", so the keys that itemKey, inItemForm and generateCommands build
// for such an instruction still agree with one another.
QString idText(const std::optional<qint64>& id) { return id ? QString::number(*id) : QStringLiteral("null"); }

// A ticked check-box list as a device reads it: each option's code (its sort when it has none), joined by ",".
QString checkboxCommandText(const Json& ticked, const InstructionParamVO& param, const LanguageProvider* language) {
  // With options Low (code 1) and High (code 3), the ticks ["High","Low"] become "3,1": the order
  // is that of the ticks, not of the options.
  QStringList codes;
  for (const Json& element : ticked) {
    const QString text = valueText(element);
    // A tick that no option names goes out as its own text, so a list that already holds codes
    // passes through.
    QString code = text;
    for (const ParamItemVO& option : param.paramItemVO.value_or(QList<ParamItemVO>())) {
      const QString name = option.name.value_or(QString());
      if (choiceText(name, language) != text && name != text) continue;
      code = option.value ? *option.value : idText(option.sort);
      break;
    }
    codes << code;
  }
  return codes.join(QLatin1Char(','));
}

// A switch's value as the form shows it, read through the same choices that write it.
QString shownSwitch(const InstructionParamVO& param, const QString& value) {
  return switch_choices::stateOf(param, value) ? QStringLiteral("true") : QStringLiteral("false");
}

// Keeps the characters 0 to 9, so "30 min" becomes "30" and a text without digits becomes empty.
QString digitsOnly(const QString& text) {
  QString digits;
  for (const QChar c : text) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
  }
  return digits;
}

// The first option in list order that fits wins, whether by its code or, with orSort, by its sort
// written in decimal. The pointer leads into param's own list, so it must not be used after param
// is gone or its list has changed.
const ParamItemVO* optionByValue(const InstructionParamVO& param, const QString& value, bool orSort) {
  if (!param.paramItemVO) return nullptr;
  for (const ParamItemVO& option : *param.paramItemVO) {
    if (option.value == value || (orSort && option.sort && QString::number(*option.sort) == value)) return &option;
  }
  return nullptr;
}

}  // namespace

// Three outcomes: a code that no option has is shown as it stands, an option without a name gives
// nullopt, and otherwise the option's name is shown in the language in use. Callers decide what
// nullopt means: convertedByParam drops the item, while shownFileValues falls back to the raw
// code.
std::optional<Json> shownChoice(const InstructionParamVO& param, const QString& value,
                                const LanguageProvider* language) {
  const ParamItemVO* option = optionByValue(param, value, false);
  if (!option) return Json(value.toStdString());
  if (!option->name) return std::nullopt;
  return Json(choiceText(*option->name, language).toStdString());
}

// The tolerant reading of a check box, in contrast to ticksOf: a piece that no option has is kept
// as text. With Low as code 1, "1" gives ["Low"], "1,9" gives ["Low","9"], and a lone "9" gives
// the plain string "9" rather than a list.
Json checkboxValue(const InstructionParamVO& param, const QString& value, const LanguageProvider* language) {
  if (!value.contains(QLatin1Char(','))) {
    // One ticked choice reads as the form shows it, or an unchanged form would differ from what was read.
    const ParamItemVO* option = optionByValue(param, value, true);
    if (!option || !option->name) return value.toStdString();
    return Json::array({choiceText(*option->name, language).toStdString()});
  }
  Json texts = Json::array();
  for (const QString& piece : value.split(QLatin1Char(','))) {
    const ParamItemVO* option = optionByValue(param, piece, true);
    texts.push_back((option && option->name ? choiceText(*option->name, language) : piece).toStdString());
  }
  return texts;
}

// The strict reading of a check box: one piece that no option has makes the whole list nullopt,
// since a partial list would pass for the device's real ticks. Blank text is a valid answer, the
// empty list. Pieces are trimmed first, so "1, 3" reads like "1,3".
std::optional<Json> ticksOf(const InstructionParamVO& param, const QString& value, const LanguageProvider* language) {
  Json texts = Json::array();
  if (value.trimmed().isEmpty()) return texts;
  for (const QString& raw : value.split(QLatin1Char(','))) {
    const QString piece = raw.trimmed();
    const ParamItemVO* option = optionByValue(param, piece, true);
    if (!option) return std::nullopt;
    // An option without a name still counts as ticked and shows its code.
    texts.push_back((option->name ? choiceText(*option->name, language) : piece).toStdString());
  }
  return texts;
}

namespace {

// The choice a form shows as text: by its text in the language now in use, or by its bare name.
const ParamItemVO* optionByText(const InstructionParamVO& param, const QString& text,
                                const LanguageProvider* language) {
  if (!param.paramItemVO) return nullptr;
  // The parameter's own list: a pointer into a copy would outlive it.
  for (const ParamItemVO& option : *param.paramItemVO) {
    const QString name = option.name.value_or(QString());
    // An option without a name has an empty name here; testing option.name first keeps an empty
    // text from matching it.
    if (!option.name || (choiceText(name, language) != text && name != text)) continue;
    return &option;
  }
  return nullptr;
}

// The way back from shownChoice: the option's code, or its sort when it has no code. A text that
// no option shows is returned unchanged, so a value that is already a code survives, unless some
// option bears that code as its name.
QString choiceCode(const InstructionParamVO& param, const QString& text, const LanguageProvider* language) {
  const ParamItemVO* option = optionByText(param, text, language);
  if (!option) return text;
  return option->value ? *option->value : idText(option->sort);
}

// Calls convert(param, value) for every value of values that belongs to a parameter of instructions.
template <typename Convert>
Json convertedByParam(const Json& values, const QList<InstructionDetailVO>& instructions, Convert convert) {
  // Starts from a copy, so items that belong to no listed parameter are kept as they are; anything
  // but an object counts as an empty table.
  Json result = values.is_object() ? values : Json::object();
  for (const InstructionDetailVO& instruction : instructions) {
    for (const InstructionParamVO& param : instruction.params.value_or(QList<InstructionParamVO>())) {
      if (!param.id) continue;
      const std::string key = itemKey(instruction.id, *param.id).toStdString();
      // A null means not read and stays null; convert does not get to see it.
      if (!result.contains(key) || result.at(key).is_null()) continue;
      // convert receives a reference into result, and the entry is overwritten or erased right
      // afterwards, so it must return a value of its own and not hold on to the reference.
      std::optional<Json> converted = convert(param, result.at(key));
      if (converted) {
        result[key] = std::move(*converted);
      } else {
        result.erase(key);
      }
    }
  }
  return result;
}

bool isChoiceType(const QString& type) { return type == QLatin1String("radio") || type == QLatin1String("select"); }

// A composite value "base(status)" of the first line that holds one: the base up to the last "(" that a ")"
// follows, the status up to the last ")".
std::optional<std::pair<QString, QString>> compositeParts(const QString& value) {
  // The bound includes value.size(), so an empty text or the empty line after a final "\n" is
  // still looked at once; lineStart then moves past the end and the loop stops.
  for (qsizetype lineStart = 0; lineStart <= value.size();) {
    qsizetype lineEnd = value.indexOf(QLatin1Char('\n'), lineStart);
    if (lineEnd < 0) lineEnd = value.size();
    const QStringView line = QStringView(value).sliced(lineStart, lineEnd - lineStart);
    const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
    // A ")" in first place can have no "(" before it, and searching from close - 1 = -1 would mean
    // searching from the end of the line, hence the test for close > 0. In "30(ON)" close is 5 and
    // open is 2, giving "30" and "ON"; "a(b)(c)" splits into "a(b)" and "c".
    const qsizetype open = close > 0 ? line.lastIndexOf(QLatin1Char('('), close - 1) : -1;
    if (open >= 0)
      return std::make_pair(line.left(open).toString(), line.sliced(open + 1, close - open - 1).toString());
    lineStart = lineEnd + 1;
  }
  return std::nullopt;
}

// The value a form item of param shows for the device's value; nullopt when it gets none.
std::optional<Json> formValue(const InstructionParamVO& param, QString value, const LanguageProvider* language) {
  const QString type = param.type.value_or(QString());
  const bool hasUnit = !param.unit.value_or(QString()).isEmpty();
  // One reply part can serve two form items: from "30min(ON)" a switch takes the status "ON",
  // while an input with a unit takes the digits of the base, "30". Without a unit the input shows
  // "30min".
  if (const std::optional<std::pair<QString, QString>> parts = compositeParts(value)) {
    {
      const QString base = parts->first.trimmed();
      const QString status = parts->second.trimmed();
      if (isSwitchType(type))
        value = status;
      else
        value = hasUnit ? digitsOnly(base) : base;
    }
  }
  if (type == QLatin1String("radio") || type == QLatin1String("select")) return shownChoice(param, value, language);
  // The strict ticksOf is used here, so a reply with an unknown code gives no value, and
  // parseReply leaves the field out instead of showing a raw code.
  if (type == QLatin1String("checkbox")) return ticksOf(param, value, language);
  if (isSwitchType(type)) return Json(shownSwitch(param, value).toStdString());
  // A composite base has already been reduced to digits above; doing it again changes nothing, and
  // a plain value such as "30min" gets it here.
  return Json((hasUnit ? digitsOnly(value) : value).toStdString());
}

}  // namespace

bool isSwitchType(const QString& type) { return type == QLatin1String("switch") || type == QLatin1String("boolean"); }

// "1", "on" and "true" count as on, in any case and with blanks around them; all other text, the
// empty one included, is off.
QString switchState(const QString& value) {
  const QString upper = value.trimmed().toUpper();
  const bool on = upper == QLatin1String("1") || upper == QLatin1String("ON") || upper == QLatin1String("TRUE");
  return on ? QStringLiteral("true") : QStringLiteral("false");
}

QString choiceText(const QString& name, const LanguageProvider* language) { return translateOrKey(language, name); }

// Turns shown texts into codes and keeps the item form and the shape of the values: with Low as
// code 1 and High as code 3, "Low" becomes "1" and ["Low","High"] becomes ["1","3"], not yet
// joined. shownTerms is the way back.
Json deviceTerms(const Json& values, const QList<InstructionDetailVO>& instructions, const LanguageProvider* language) {
  return convertedByParam(values, instructions, [language](const InstructionParamVO& param, const Json& value) {
    const QString type = param.type.value_or(QString());
    if (isChoiceType(type) && value.is_string())
      return std::optional<Json>(choiceCode(param, valueText(value), language).toStdString());
    // Other types, and a check box whose value is not a list, are copied unchanged.
    if (type != QLatin1String("checkbox") || !value.is_array()) return std::optional<Json>(value);
    Json codes = Json::array();
    for (const Json& element : value) codes.push_back(choiceCode(param, valueText(element), language).toStdString());
    return std::optional<Json>(codes);
  });
}

Json shownTerms(const Json& values, const QList<InstructionDetailVO>& instructions, const LanguageProvider* language) {
  return convertedByParam(values, instructions, [language](const InstructionParamVO& param, const Json& value) {
    const QString type = param.type.value_or(QString());
    // An option without a name makes shownChoice return nullopt, and convertedByParam then removes
    // the item from the table.
    if (isChoiceType(type) && value.is_string()) return shownChoice(param, valueText(value), language);
    // An empty list means no ticks and must stay a list: as text it would be "", which
    // checkboxValue hands back as a string when no option has an empty code.
    if (type != QLatin1String("checkbox") || (value.is_array() && value.empty())) return std::optional<Json>(value);
    // A list is joined first and split again by checkboxValue, so ["1","3"] and "1,3" lead to the
    // same result.
    return std::optional<Json>(checkboxValue(param, valueText(value), language));
  });
}

// Strings come without quotes, numbers and booleans as JSON writes them, and lists are joined by
// "," at any depth: [1,[2,3]] gives "1,2,3". A null gives the same text as the string "null", so a
// caller that must tell them apart has to test is_null first.
QString valueText(const Json& value) {
  if (value.is_string()) return json::toQString(value.get<std::string>());
  if (value.is_null()) return QStringLiteral("null");
  if (value.is_array()) {
    QStringList pieces;
    for (const Json& element : value) pieces << valueText(element);
    return pieces.join(QLatin1Char(','));
  }
  return json::dump(value);
}

// Fills the template in two steps: the values are first laid out by position, a parameter of sort
// n going to placeholder n - 1, then the template is walked once from left to right. With sort 1 =
// "1" and sort 2 = "30", "S,{0},{1}#" becomes "S,1,30#". The keys of parameters are bare parameter
// ids, not item keys. Gaps are reported in missing and empty, and the caller has to check
// isComplete before using the text.
FilledCommand fillTemplate(const QString& templateText, const InstructionDetailVO& instruction, const Json& parameters,
                           const LanguageProvider* language) {
  diag(QStringLiteral("Parameter replacement process:"));
  diag(QStringLiteral("  - Command template: ") + templateText);
  diag(QStringLiteral("  - Available parameters: ") + json::dump(parameters));
  const QList<InstructionParamVO> params = instruction.params.value_or(QList<InstructionParamVO>());
  // A parameter without an id, an absent key and a null all come back as nullptr. The pointer
  // leads into parameters and is valid as long as that table is unchanged.
  const auto valueOf = [&parameters](const InstructionParamVO& param) -> const Json* {
    if (!param.id || !parameters.is_object()) return nullptr;
    const auto found = parameters.find(QString::number(*param.id).toStdString());
    return found == parameters.end() || found->is_null() ? nullptr : &*found;
  };
  bool switchedOff = false;
  if (!params.isEmpty()) {
    // The parameter of sort 1 decides whether the command switches off, wherever it stands in the
    // list; the first listed one stands in when no parameter has sort 1.
    const auto bySortOne =
        std::find_if(params.begin(), params.end(), [](const InstructionParamVO& p) { return p.sort == 1; });
    const InstructionParamVO& first = bySortOne != params.end() ? *bySortOne : params.first();
    // The value is the command's: off when it is the switch's off choice or says off itself.
    if (const Json* value = valueOf(first); value && isSwitchType(first.type.value_or(QString())))
      switchedOff = switch_choices::readState(first, valueText(*value)) == false;
  }
  if (switchedOff)
    diag(QStringLiteral("  - Detected first parameter is switch with OFF value, will ignore subsequent parameters"));

  QMap<qint64, QString> byIndex;
  QMap<qint64, bool> needsValueAt;
  bool firstTaken = true;
  for (const InstructionParamVO& param : params) {
    const Json* value = valueOf(param);
    if (!value) continue;
    // A parameter without a sort lands at index -1, which no placeholder asks for, as numbers
    // below 0 are turned away further down.
    const qint64 sort = param.sort.value_or(0);
    if (switchedOff && sort != 1) continue;
    const QString text = value->is_array() && param.type == QLatin1String("checkbox")
                             ? checkboxCommandText(*value, param, language)
                             : valueText(*value);
    // Of two parameters with the same sort, the later one with a value takes the position.
    byIndex.insert(sort - 1, text);
    needsValueAt.insert(sort - 1, InstructionConfigBridge::needsValue(param));
    if (firstTaken) {
      diag(QStringLiteral("  - Mapping parameter position: sort value=%1, template index=%2, parameter ID=%3, value=%4")
               .arg(sort)
               .arg(sort - 1)
               .arg(*param.id)
               .arg(text));
      firstTaken = false;
    }
  }

  FilledCommand filled;
  // Where the template text not yet copied begins. The result is built up beside the template
  // rather than replaced in place, so a value that itself contains "{1}" is not taken for a
  // placeholder.
  qsizetype literalFrom = 0;
  for (const command_template::Placeholder& slot : command_template::placeholders(templateText)) {
    QString literal = templateText.mid(literalFrom, slot.start - literalFrom);
    literalFrom = slot.end;
    const QString whole = templateText.sliced(slot.start, slot.end - slot.start);
    const QString digits = slot.digits(templateText).toString();
    const bool isNumber = slot.number >= 0;
    const qint64 index = slot.number;
    // Once switched off, just {0} is filled. With "0" as its value, "S,{0},{1},{2}#" loses ",{1}"
    // and ",{2}" and becomes "S,0#".
    if (switchedOff && !(isNumber && index == 0)) {
      // Only a character of the template goes with it, never one of a value filled in before.
      literal.chop(1);
      filled.text += literal;
      diag(QStringLiteral("  - Skipping index placeholder ") + whole +
           QStringLiteral(" because first parameter is OFF"));
      continue;
    }
    filled.text += literal;
    if (!isNumber || !byIndex.contains(index)) {
      diag(QStringLiteral("  - Warning: Index ") + digits + QStringLiteral(" has no corresponding parameter value"));
      // A number too large for 64 bits is recorded as -1. The placeholder itself stays in the
      // text, so the log line at the end shows where the value was lacking.
      filled.missing << (isNumber ? index : -1);
      filled.text += whole;
      continue;
    }
    const QString value = byIndex.value(index);
    // An empty value is filled in either way; it makes the command incomplete when the parameter
    // needs a value.
    if (value.isEmpty() && needsValueAt.value(index)) {
      diag(QStringLiteral("  - Warning: Index ") + digits + QStringLiteral(" needs a value but is empty"));
      filled.empty << index;
    }
    filled.text += value;
  }
  // The rest after the last placeholder, or the whole template when it has none.
  filled.text += templateText.mid(literalFrom);
  if (switchedOff) {
    // Clears separators that dropped placeholders leave behind: "S,{0},{1},#" has become "S,0,#"
    // and ends as "S,0#". Runs have to shrink first, because ",,#" would otherwise keep one comma
    // before the "#".
    static const QRegularExpression commaRun(QStringLiteral(",+"));
    filled.text.replace(commaRun, QStringLiteral(","));
    filled.text.replace(QStringLiteral(",#"), QStringLiteral("#"));
    if (filled.text.endsWith(QLatin1Char(','))) filled.text.chop(1);
  }
  if (!filled.isComplete()) {
    diag(QStringLiteral("  - Command not generated: placeholders without a value in ") + filled.text);
  } else {
    diag(QStringLiteral("  - Final command content: ") + filled.text);
  }
  return filled;
}

// Reduces a raw reply to its content: what precedes the first "#", with ".." taken as the mark of
// a line end. "..OK..#" is cut to "..OK..", splits into "", "OK" and "", and gives "OK"; "OK..#"
// has two pieces and gives the first.
QString cleanResponseText(const QString& text) {
  QString cleaned = text;
  const qsizetype hash = cleaned.indexOf(QLatin1Char('#'));
  if (hash >= 0) cleaned.truncate(hash);
  cleaned = cleaned.trimmed();
  const QString lineEnd = QStringLiteral("..");
  if (cleaned.contains(lineEnd)) {
    const QStringList pieces = cleaned.split(lineEnd);
    if (pieces.size() > 2) {
      // With two or more marks the content is looked for behind the first one, and blank pieces
      // are passed over.
      const auto filled =
          std::find_if(pieces.begin() + 1, pieces.end(), [](const QString& p) { return !p.trimmed().isEmpty(); });
      if (filled != pieces.end()) cleaned = *filled;
    } else {
      cleaned = pieces.first();
    }
    // Matters when every piece after the first was blank and cleaned is still unsplit: "A...."
    // becomes "A". A piece taken from the split holds no ".." any more.
    cleaned.remove(lineEnd);
  }
  cleaned.remove(QLatin1Char('\r'));
  cleaned.remove(QLatin1Char('\n'));
  return cleaned;
}

// The id goes before the query command's text, so a reply stored under the id wins when both keys
// are present. An empty reply that is present is returned as such; nullopt means that none was
// stored.
std::optional<QString> ownReply(const QMap<QString, QString>& replies, const InstructionDetailVO& instruction) {
  const QString id = idText(instruction.id);
  if (replies.contains(id)) return replies.value(id);
  const QString queryCmd = instruction.queryCmd.value_or(QString());
  if (!queryCmd.isEmpty() && replies.contains(queryCmd)) return replies.value(queryCmd);
  return std::nullopt;
}

// Cuts the reply into parts, puts them in the order of the placeholder numbers, then gives each
// reply field the part at its sort - 1 and converts it for the parameter it belongs to. On an
// error the values stay empty; a single field that cannot be converted is left out and the rest
// are still read. The resulting keys are bare parameter ids.
ParsedReply parseReply(const QString& reply, const InstructionDetailVO& instruction, const LanguageProvider* language) {
  ParsedReply parsed;
  const QString format = instruction.resultContent.value_or(QString());
  if (!instruction.resultParamVOS || instruction.resultParamVOS->isEmpty()) {
    diag(QStringLiteral("Instruction ") + idText(instruction.id) + QStringLiteral(" has no reply fields"));
    return parsed;
  }
  const QSet<qint64> boxes = checkbox_ticks::replyParts(instruction);
  // slotNumbers and spanning run in parallel, one entry per placeholder in the order of the
  // format; the error text further down relies on that order too.
  QList<qint64> slotNumbers;
  QList<bool> spanning;
  for (const command_template::Placeholder& slot : command_template::placeholders(format)) {
    slotNumbers << slot.number;
    spanning << boxes.contains(slot.number);
  }
  QStringList parts = reply_format::parts(reply, instruction, &parsed.error, spanning);
  if (!parsed.error.isEmpty()) return parsed;
  // The first part from which on the reply cannot tell its values apart: the ticks of two check boxes, each
  // written joined by ",", among ","-separated values. Those values are not read, never read shifted.
  qsizetype untold = -1;
  // A format without placeholders leaves the parts in reply order, so a part's position is its
  // index and boxes is compared with that directly.
  if (slotNumbers.isEmpty()) {
    untold = checkbox_ticks::spanOverSeparator(parts, instruction, boxes);
  } else {
    untold = checkbox_ticks::untoldFrom(parts, spanning);
  }
  // Holds indexes as they are after the reordering below, since the field loop looks them up that
  // way: for "{2},{1}" and untold = 1 it holds 1, the number of the second placeholder. Positions
  // beyond the placeholders add -1, which no field index equals.
  QSet<qint64> unreadable;
  for (qsizetype i = untold; untold >= 0 && i < qMax(parts.size(), slotNumbers.size()); ++i)
    unreadable.insert(slotNumbers.isEmpty() ? i : slotNumbers.value(i, -1));
  if (!unreadable.isEmpty())
    diag(QStringLiteral("Reply of instruction %1 cannot tell the ticks of its check boxes apart: %2")
             .arg(idText(instruction.id), reply.left(200)));
  if (!slotNumbers.isEmpty()) {
    // Too few parts is an error, because it is unclear which value is lacking; surplus parts at
    // the end are ignored.
    if (parts.size() < slotNumbers.size()) {
      parsed.error = QStringLiteral("reply \"%1\" has %2 parts for %3 placeholders of \"%4\"")
                         .arg(reply)
                         .arg(parts.size())
                         .arg(slotNumbers.size())
                         .arg(format);
      return parsed;
    }
    // A format may number its placeholders from 1, leaving slot 0 empty; a number beyond the reply's parts names
    // no part of it, and making that many slots would exhaust the memory.
    const auto beyond = std::find_if(slotNumbers.begin(), slotNumbers.end(),
                                     [&parts](qint64 number) { return number < 0 || number > parts.size(); });
    // This check must come before the reordering, which uses the numbers as list indexes and the
    // largest one as the list's size.
    if (beyond != slotNumbers.end()) {
      parsed.error =
          QStringLiteral("placeholder %1 of \"%2\" lies beyond the %3 parts of the reply")
              .arg(command_template::placeholders(format)[beyond - slotNumbers.begin()].digits(format).toString(),
                   format, QString::number(parts.size()));
      return parsed;
    }
    // For "{1},{0}" the reply "30,1" is cut into "30" and "1" and reordered to "1", "30". A
    // position that no placeholder names stays empty, and a number used twice keeps the later
    // part.
    QStringList reordered(*std::max_element(slotNumbers.begin(), slotNumbers.end()) + 1);
    for (int i = 0; i < slotNumbers.size(); ++i) reordered[slotNumbers[i]] = parts[i];
    parts = reordered;
  }
  const QList<InstructionParamVO> params = instruction.params.value_or(QList<InstructionParamVO>());
  const QList<ResultParamVO> fields = *instruction.resultParamVOS;
  for (const ResultParamVO& field : fields) {
    // Sorts count from 1 and parts from 0; a field without a sort gives -1 and is skipped.
    const qint64 index = field.sort.value_or(0) - 1;
    if (index < 0 || index >= parts.size()) {
      diag(QStringLiteral("Reply field index %1 outside the %2 parts").arg(index).arg(parts.size()));
      continue;
    }
    // Fields that share an id all go to the parameter of the first of them. The search cannot
    // fail, since field itself is in the list, so firstWithId may be dereferenced.
    const auto firstWithId =
        std::find_if(fields.begin(), fields.end(), [&](const ResultParamVO& f) { return f.id == field.id; });
    const auto param = std::find_if(params.begin(), params.end(),
                                    [&](const InstructionParamVO& p) { return p.sort == firstWithId->sort; });
    // A part that cannot be told apart is left out altogether, so the form receives no value for
    // it instead of a shifted one.
    if (param == params.end() || !param->id || unreadable.contains(index)) continue;
    const QString value = parts[index];
    // An empty check box is one without ticks.
    if (value.isEmpty() && param->type != QLatin1String("input") && param->type != QLatin1String("checkbox")) continue;
    const std::optional<Json> converted = formValue(*param, value, language);
    if (!converted) {
      diag(QStringLiteral("Warning: Parameter %1 failed to generate valid UI value").arg(*param->id));
      continue;
    }
    parsed.values[QString::number(*param->id).toStdString()] = *converted;
  }
  return parsed;
}

// Defaults run through the same option lookups as device values but are not split as
// "base(status)" or reduced to digits. Check boxes use the tolerant checkboxValue, so a default
// with an unknown code is still shown. A parameter without a default counts as having an empty
// one.
Json defaultValues(const InstructionDetailVO& instruction, const LanguageProvider* language) {
  Json values = Json::object();
  for (const InstructionParamVO& param : instruction.params.value_or(QList<InstructionParamVO>())) {
    if (!param.id) continue;
    const QString value = param.defaultVal.value_or(QString());
    const QString type = param.type.value_or(QString());
    std::optional<Json> shown;
    if (type == QLatin1String("radio") || type == QLatin1String("select")) {
      shown = shownChoice(param, value, language);
    } else if (type == QLatin1String("checkbox")) {
      shown = checkboxValue(param, value, language);
    } else if (isSwitchType(type)) {
      shown = Json(shownSwitch(param, value).toStdString());
    } else {
      shown = Json(value.toStdString());
    }
    // A choice whose default points to an option without a name gets no entry at all.
    if (!shown) continue;
    diag(QStringLiteral("Storing default UI value: ") + QString::number(*param.id) + QStringLiteral(" = ") +
         valueText(*shown));
    values[QString::number(*param.id).toStdString()] = *shown;
  }
  return values;
}

// ---- Item form

QString itemKey(const std::optional<qint64>& instructionId, qint64 paramId) {
  return QStringLiteral("cmd_") + idText(instructionId) + QLatin1Char('_') + QString::number(paramId);
}

// values must still be keyed by bare parameter id, because the prefix is added without a look at
// the key: for instruction 12, "7" becomes "cmd_12_7", but "cmd_12_7" would become
// "cmd_12_cmd_12_7". toItemForm is the one that checks first.
Json inItemForm(const Json& values, const InstructionDetailVO& instruction) {
  Json converted = Json::object();
  for (auto it = values.begin(); it != values.end(); ++it) {
    const QString key = QStringLiteral("cmd_") + idText(instruction.id) + QLatin1Char('_') + json::toQString(it.key());
    converted[key.toStdString()] = it.value();
  }
  return converted;
}

// A single key starting with "cmd_" marks the whole table as being in item form already, and it is
// returned as it is, so tables of mixed keys are not converted.
Json toItemForm(const Json& values, const QList<InstructionDetailVO>& instructions) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (json::toQString(it.key()).startsWith(QLatin1String("cmd_"))) return values;
  }
  Json converted = Json::object();
  for (const InstructionDetailVO& instruction : instructions) {
    for (const InstructionParamVO& param : instruction.params.value_or(QList<InstructionParamVO>())) {
      if (!param.id) continue;
      const std::string paramKey = QString::number(*param.id).toStdString();
      if (!values.contains(paramKey)) continue;
      // A bare id says nothing of its instruction, so a parameter id used by two instructions
      // passes its value to both.
      converted[itemKey(instruction.id, *param.id).toStdString()] = values.at(paramKey);
    }
  }
  // When no key belongs to a listed parameter the original table is returned; otherwise keys that
  // match none are dropped.
  return converted.empty() ? values : converted;
}

// ---- Form values into command texts

namespace {

// "gui_commandMissingValue" naming the instruction and the fields of its placeholders without a value.
QString missingFieldsText(const InstructionDetailVO& instruction, const QList<qint64>& missing,
                          const LanguageProvider* language) {
  QStringList fields;
  for (const qint64 index : missing) {
    // Stands in when no parameter has the matching sort: index 2 is then named "{2}".
    QString field = QStringLiteral("{%1}").arg(index);
    for (const InstructionParamVO& param : instruction.params.value_or(QList<InstructionParamVO>())) {
      if (param.sort.value_or(0) - 1 != index) continue;
      field = translateOrKey(language, param.name.value_or(QStringLiteral("unnamed_instruction")));
      break;
    }
    // A placeholder that occurs twice in the template is named once.
    if (!fields.contains(field)) fields << field;
  }
  const QString name = translateOrKey(language, instruction.name.value_or(idText(instruction.id)));
  return translateOrKey(language, QStringLiteral("gui_commandMissingValue"), {name, fields.join(QStringLiteral(", "))});
}

}  // namespace

// Builds one command per entry from InstructionConfigBridge and sets aside those with a gap, so
// one incomplete instruction does not hold back the others. Callers have to look at incomplete as
// well as commands. Without a language no entries are made and the result is empty.
GeneratedCommands generateCommands(const Json& values, const QList<InstructionDetailVO>& instructions,
                                   const LanguageProvider* language) {
  diag(QStringLiteral("==================== Starting command generation ===================="));
  diag(QStringLiteral("Original form values: ") + json::dump(values));
  QList<InstructionCommandParams> entries;
  if (language) {
    entries = InstructionConfigBridge::convertConfigValuesToCommandParams(toItemForm(values, instructions),
                                                                          instructions, *language);
  }
  GeneratedCommands generated;
  for (const InstructionCommandParams& entry : entries) {
    const InstructionDetailVO& instruction = entry.instruction;
    diag(QStringLiteral("处理命令: 指令ID=") + idText(instruction.id) + QStringLiteral(", 指令下发模板=") +
         entry.templateText + QStringLiteral(",预期响应模板") +
         instruction.resultContent.value_or(QStringLiteral("null")) + QStringLiteral(", 参数=") +
         json::dump(entry.values));
    const FilledCommand filled = fillTemplate(entry.templateText, instruction, entry.values, language);
    // A command missing a value would shift the device's reading of the others, and an empty one would wipe
    // the device's setting: it is not generated.
    if (!filled.isComplete()) {
      // Both kinds of gap are merged and sorted, so the message names the fields in placeholder
      // order.
      QList<qint64> unfilled = filled.missing + filled.empty;
      std::sort(unfilled.begin(), unfilled.end());
      generated.incomplete << missingFieldsText(instruction, unfilled, language);
      // Added together with the message above, so the two lists stay in step.
      generated.incompleteIds << instruction.id.value_or(0);
      continue;
    }
    GeneratedCommand command;
    command.commandContent = filled.text;
    command.commandKey = QStringLiteral("cmd_") + idText(instruction.id);
    command.commandId = instruction.id.value_or(0);
    command.responseFormat = instruction.resultContent;
    command.isQueryCommand = instruction.queryCmd && !instruction.queryCmd->isEmpty();
    command.isNeedResponse = instruction.waitRespond == 1;
    command.executeFlags = QStringList{instruction.executeFlag.value_or(QStringLiteral("OK"))};
    command.showQueryCmd = instruction.showQueryCmd == 1;
    command.sort = instruction.sort.value_or(0);
    generated.commands << command;
  }
  if (generated.commands.isEmpty()) diag(QStringLiteral("Warning: No commands generated"));
  return generated;
}

// Matches on commandKey, so the key built here must keep the spelling generateCommands uses,
// "cmd_" plus the id. An instruction ends up in the result when, for instance, its command was
// incomplete.
QStringList queriedWithoutCommand(const QList<GeneratedCommand>& commands,
                                  const QList<InstructionDetailVO>& instructions) {
  QStringList keys;
  for (const InstructionDetailVO& instruction : instructions) {
    if (instruction.showQueryCmd != 1 || !instruction.id) continue;
    const QString key = QStringLiteral("cmd_") + QString::number(*instruction.id);
    const auto has = [&key](const GeneratedCommand& command) { return command.commandKey == key; };
    if (std::none_of(commands.begin(), commands.end(), has)) keys << key;
  }
  return keys;
}

// The command key serves as the name too. The reply format, the numeric id and the two query flags
// of the generated command are not carried over.
CommandConfig configCommandOf(const GeneratedCommand& generated, const QString& configType,
                              std::optional<qint64> typeId) {
  CommandConfig command;
  command.name = generated.commandKey;
  command.command = generated.commandContent;
  command.description = generated.commandKey + QStringLiteral(" auto generated");
  command.commandKey = generated.commandKey;
  command.isConfigCommand = true;
  command.configType = configType;
  command.configTypeId = typeId;
  command.sort = generated.sort;
  command.isNeedResponse = generated.isNeedResponse;
  command.executeFlags = generated.executeFlags;
  return command;
}

// Takes the defaults as stored, codes included, without turning them into shown texts as
// defaultValues does. A missing default becomes an empty text, and fillTemplate then decides
// whether the command can do without it.
Json defaultCommandValues(const QList<InstructionDetailVO>& instructions) {
  Json defaults = Json::object();
  for (const InstructionDetailVO& instruction : instructions) {
    for (const InstructionParamVO& param : instruction.params.value_or(QList<InstructionParamVO>())) {
      if (!param.id) continue;
      defaults[itemKey(instruction.id, *param.id).toStdString()] = param.defaultVal.value_or(QString()).toStdString();
    }
  }
  return defaults;
}

// Runs through the types in ascending id, as QMap orders its keys. Commands that are incomplete
// with their defaults are left out, since just the commands list is read.
CommandList defaultConfigCommands(const QMap<qint64, QList<InstructionDetailVO>>& instructionsByType,
                                  const LanguageProvider* language, const QString& configType) {
  CommandList commands;
  for (auto type = instructionsByType.cbegin(); type != instructionsByType.cend(); ++type) {
    // The loop walks a member of a temporary, which stays alive because the range is bound
    // directly to that member; going through another function call on it could end its life before
    // the first pass.
    for (const GeneratedCommand& generated : generateCommands(defaultCommandValues(*type), *type, language).commands)
      commands << configCommandOf(generated, configType, type.key());
  }
  return commands;
}

// ---- Stored command texts into form values

Json shownFileValues(const Json& values, const QList<InstructionDetailVO>& instructions,
                     const LanguageProvider* language) {
  // An item can end in three ways: null in values stays null, a value present is converted, and an
  // absent one takes its default or, for choices and check boxes, gets no entry.
  Json shownValues = Json::object();
  for (const InstructionDetailVO& instruction : instructions) {
    for (const InstructionParamVO& param : instruction.params.value_or(QList<InstructionParamVO>())) {
      if (!param.id) continue;
      const QString key = itemKey(instruction.id, *param.id);
      const std::string stdKey = key.toStdString();
      if (values.contains(stdKey) && values.at(stdKey).is_null()) {
        // The stored command cannot tell this value: the item shows it not read, never a default.
        shownValues[stdKey] = nullptr;
        continue;
      }
      // Empty optional and empty text differ from here on: the first means the file does not cover
      // the parameter, the second that it holds an empty value.
      std::optional<QString> v =
          values.contains(stdKey) ? std::optional<QString>(valueText(values.at(stdKey))) : std::nullopt;
      const QString type = param.type.value_or(QString());
      diag(QStringLiteral("Parsing command: ") + key + QStringLiteral(", type: ") + type +
           QStringLiteral(", response value: ") + v.value_or(QStringLiteral("null")));
      std::optional<Json> shown;
      const QList<ParamItemVO> options = param.paramItemVO.value_or(QList<ParamItemVO>());
      if (type == QLatin1String("radio") || type == QLatin1String("select")) {
        // An empty stored choice is shown as the first option. v then holds a shown text instead
        // of a code, and shownChoice returns it unchanged as long as no option has that text as
        // its code.
        if (v && v->isEmpty() && !options.isEmpty()) v = choiceText(options.first().name.value_or(QString()), language);
        if (v) shown = shownChoice(param, *v, language).value_or(Json(v->toStdString()));
      } else if (type == QLatin1String("checkbox")) {
        // Ticks a choice names; a piece no choice has leaves the check box not read.
        if (v) shown = ticksOf(param, *v, language).value_or(Json());
      } else if (isSwitchType(type)) {
        shown = Json(shownSwitch(param, v.value_or(param.defaultVal.value_or(QString()))).toStdString());
      } else {
        // A parameter the file does not cover shows its default, or nothing when it has none.
        shown = Json(v.value_or(param.defaultVal.value_or(QString())).toStdString());
      }
      // shown is still empty here for a choice or check box that the file does not cover; the
      // other types have fallen back to a default or an empty text.
      if (shown) shownValues[stdKey] = *shown;
    }
  }
  return shownValues;
}

// ---- Device replies into form values

RepliesRead parseReplies(const QMap<QString, QString>& replies, const QList<InstructionDetailVO>& instructions,
                         const LanguageProvider* language) {
  // Gathers the values of all instructions into one table in item form. A failed reply sets
  // parseFailed and contributes nothing, while the other instructions' values are kept, so a
  // caller can receive values and a failure together.
  RepliesRead read;
  for (const InstructionDetailVO& instruction : instructions) {
    if (instruction.showQueryCmd != 1) {
      // An instruction that is not queried has no reply to wait for, so its defaults fill the
      // form.
      read.values.update(inItemForm(defaultValues(instruction, language), instruction));
      continue;
    }
    const std::optional<QString> reply = ownReply(replies, instruction);
    if (!reply) {
      diag(QStringLiteral("No response found for instruction ") + idText(instruction.id) +
           QStringLiteral(", available keys: ") + replies.keys().join(QStringLiteral(", ")));
      // A missing reply is logged but does not set parseFailed; its items are simply absent from
      // the table.
      continue;
    }
    ParsedReply parsed;
    // An exception from one reply is turned into a parse error like the others, so it cannot cost
    // the values of the remaining instructions.
    try {
      parsed = parseReply(*reply, instruction, language);
    } catch (const std::exception& error) {
      parsed.error = QString::fromUtf8(error.what()) + QStringLiteral(" (") + QString::fromUtf8(typeid(error).name()) +
                     QLatin1Char(')');
    }
    if (!parsed.error.isEmpty()) {
      diag(QStringLiteral("Failed to parse response of instruction ") + idText(instruction.id) + QStringLiteral(": ") +
           parsed.error);
      read.parseFailed = true;
      continue;
    }
    if (parsed.values.empty())
      diag(QStringLiteral("Instruction ") + idText(instruction.id) + QStringLiteral(" yielded no value"));
    read.values.update(inItemForm(parsed.values, instruction));
  }
  return read;
}

}  // namespace config_codec
