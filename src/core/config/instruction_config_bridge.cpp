/*
 * Turns instruction records into the sections and items of a configuration form, and the values of
 * that form back into parameters for command templates. On the way to the form, instructions and
 * choices are put in sort order, texts go through the language provider, and each item gets an id
 * made of "cmd", the instruction id and the parameter id. On the way back that id is what ties a
 * value to its instruction and parameter, and the parameter's type decides how display text
 * becomes a command value. Both directions must therefore build and split the id alike, and the
 * way back needs the same instructions and the same language.
 */
#include "core/config/instruction_config_bridge.h"

#include <QRegularExpression>
#include <algorithm>
#include <exception>
#include <typeinfo>

#include "core/api/language_provider.h"
#include "core/app/diagnostics.h"
#include "core/config/config_form_rules.h"
#include "core/config/switch_choices.h"

namespace {

// An absent value becomes JSON null rather than a missing key, so the extras built below have the
// same keys for every instruction. QString gets its own branch because it goes into the Json as a
// std::string.
template <typename T>
Json orNull(const std::optional<T>& value) {
  if (!value) return nullptr;
  if constexpr (std::is_same_v<T, QString>) {
    return value->toStdString();
  } else {
    return *value;
  }
}

// The word "null" also ends up in item ids: an instruction without an id gives the prefix
// "cmd_null_" both when the form is built and when its values are read back.
QString optionalText(const std::optional<qint64>& value) {
  return value ? QString::number(*value) : QStringLiteral("null");
}

// Works on its own copy, so the caller's list keeps its order. A missing sort counts as 0 and ties
// stay in their given order: sorts 2, none, 1 come out as none, 1, 2.
template <typename T>
QList<T> sortedBySort(QList<T> list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const T& a, const T& b) { return a.sort.value_or(0) < b.sort.value_or(0); });
  return list;
}

// Keeps "no list given" (null) apart from "a list without fields" (an empty array).
Json resultParamsJson(const InstructionDetailVO& instruction) {
  if (!instruction.resultParamVOS) return nullptr;
  Json list = Json::array();
  for (const ResultParamVO& field : *instruction.resultParamVOS) list.push_back(field.toJson());
  return list;
}

// The instruction keys every choice or text item carries, up to "resultSplit".
Json commonExtra(const InstructionDetailVO& instruction, const InstructionParamVO& param) {
  Json extra = Json::object();
  extra["instructionId"] = orNull(instruction.id);
  extra["paramId"] = orNull(param.id);
  extra["queryCmd"] = orNull(instruction.queryCmd);
  extra["content"] = orNull(instruction.content);
  extra["waitRespond"] = orNull(instruction.waitRespond);
  extra["resultContent"] = orNull(instruction.resultContent);
  extra["resultSplit"] = orNull(instruction.resultSplit);
  return extra;
}

Json choiceExtra(const InstructionDetailVO& instruction, const InstructionParamVO& param,
                 const QList<ParamItemVO>& choices) {
  Json extra = commonExtra(instruction, param);
  extra["enabledFlag"] = orNull(param.enabledFlag);
  extra["executeFlag"] = orNull(param.executeFlag);
  extra["resultParamVOS"] = resultParamsJson(instruction);
  extra["showQueryCmd"] = orNull(instruction.showQueryCmd);
  Json sorted = Json::array();
  for (const ParamItemVO& choice : choices) {
    sorted.push_back({{"name", orNull(choice.name)}, {"sort", orNull(choice.sort)}, {"value", orNull(choice.value)}});
  }
  // The caller fills the item's options from this same sorted list, so entry n here describes
  // option n of the form.
  extra["sortedItems"] = sorted;
  return extra;
}

Json textExtra(const InstructionDetailVO& instruction, const InstructionParamVO& param) {
  Json extra = commonExtra(instruction, param);
  // The same value as "waitRespond" from commonExtra, under a second key that only text items
  // carry.
  extra["isNeedResponse"] = orNull(instruction.waitRespond);
  extra["enabledFlag"] = orNull(param.enabledFlag);
  extra["executeFlag"] = orNull(param.executeFlag);
  extra["resultParamVOS"] = resultParamsJson(instruction);
  extra["showQueryCmd"] = orNull(instruction.showQueryCmd);
  return extra;
}

// When translate gives the message back unchanged, the tooltip stays empty, so a bare translation
// key is not shown as help text.
QString tooltipOf(const InstructionParamVO& param, const LanguageProvider& language) {
  if (!param.msg || param.msg->isEmpty()) return QString();
  const QString text = language.translate(*param.msg);
  return text == *param.msg ? QString() : text;
}

// A switch value as the command wants it: the value of the choice that means the state (switch_choices).
Json switchValue(const Json& value, const InstructionParamVO& param) {
  if (value.is_string()) {
    const QString text = json::toQString(value.get<std::string>());
    // The comparison is case-sensitive: exactly "ON" or "OFF" passes through unmapped, while "on"
    // goes on to the test below and counts as off.
    if (text == QLatin1String("ON") || text == QLatin1String("OFF")) {
      diag(QStringLiteral("Using special switch value directly: ") + text);
      return value;
    }
  }
  // Off is the fallback: besides a true boolean, only the text "true" in any letter case turns the
  // switch on, and a number or other text leaves it off.
  bool on = false;
  if (value.is_boolean()) {
    on = value.get<bool>();
  } else if (value.is_string()) {
    on = json::toQString(value.get<std::string>()).toLower() == QLatin1String("true");
  }
  const ParamItemVO* choice = switch_choices::choiceFor(param, on);
  // Without a choice for this state the form's value goes into the command as it came, still a
  // boolean if it was one.
  if (!choice) return value;
  const QString text = choice->value.value_or(QString());
  // A "#" marks a choice that holds a whole command. It is returned unchanged and does not go
  // through switch_choices::commandText.
  if (text.contains(QLatin1Char('#'))) {
    diag(QStringLiteral("Switch value contains complete command: ") +
         (on ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" -> ") + text);
    return text.toStdString();
  }
  const QString result = switch_choices::commandText(*choice);
  diag(QStringLiteral("开关状态 ") + (on ? QStringLiteral("开") : QStringLiteral("关")) +
       QStringLiteral(" 映射到命令参数: ") + result);
  return result.toStdString();
}

// A radio or drop-down value (the chosen option's display text) as the choice's command value.
Json choiceValue(const Json& value, const InstructionParamVO& param, const LanguageProvider& language) {
  if (!value.is_string() || !param.paramItemVO) return value;
  const QString text = json::toQString(value.get<std::string>());
  for (const ParamItemVO& choice : *param.paramItemVO) {
    const QString name = choice.name.value_or(QString());
    // The text the choice shows (its name's translation, or the name itself); an empty one names no choice.
    const QString shown = language.translateOrKey(name);
    // Both the untranslated name and the shown text are accepted, because the default value from
    // the server may be either. The first choice that fits wins.
    if (name != text && (shown.isEmpty() || shown != text)) continue;
    // A choice without a value is sent as its sort number: with sort 2 the command gets "2", and
    // without a sort it gets "0".
    const QString result = choice.value ? *choice.value : QString::number(choice.sort.value_or(0));
    diag(QStringLiteral("Single selection/dropdown value mapping: ") + optionalText(param.id) + QStringLiteral(" -> ") +
         result);
    return result.toStdString();
  }
  // Text that fits no choice is passed on unchanged, for example a default value that is already
  // the command value.
  return value;
}

// "20(on)" → "20": the text before the last bracketed part, trimmed.
Json plainValue(const Json& value) {
  if (!value.is_string()) return value;
  const QString text = json::toQString(value.get<std::string>());
  if (!text.contains(QLatin1Char('(')) || !text.contains(QLatin1Char(')'))) return value;
  // The first group is greedy, so only the last bracketed part is split off: "a(b)(c)" gives
  // "a(b)". Anything after the last closing bracket is dropped too, and text such as ")(" does not
  // match and stays whole.
  static const QRegularExpression pattern(QStringLiteral("(.*)\\((.*)\\)"));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return value;
  const QString base = match.captured(1).trimmed();
  diag(QStringLiteral("Extracted value from bracketed text: ") + base + QStringLiteral(", note: ") +
       match.captured(2).trimmed());
  return base.toStdString();
}

// Checkbox, input and unlisted types all take the plainValue path, so a checkbox value is not
// mapped through its choices.
Json commandValue(const Json& value, const InstructionParamVO& param, const LanguageProvider& language) {
  const QString type = param.type.value_or(QString());
  if (type == QLatin1String("switch") || type == QLatin1String("boolean")) return switchValue(value, param);
  if (type == QLatin1String("radio") || type == QLatin1String("select")) return choiceValue(value, param, language);
  return plainValue(value);
}

}  // namespace

QString InstructionConfigBridge::rangeHint(const QList<DataRangeVO>& ranges) {
  QString hint;
  for (const DataRangeVO& range : ranges) {
    const QString min = range.minValue.value_or(QString());
    const QString max = range.maxValue.value_or(QString());
    // A range with equal ends is written as one number. The ranges 1 to 5 and 10 to 10 give
    // "1~5/10/", and the last slash is cut below to leave "1~5/10".
    hint += (range.minValue == range.maxValue ? max : min + QLatin1Char('~') + max) + QLatin1Char('/');
  }
  if (hint.endsWith(QLatin1Char('/'))) hint.chop(1);
  return hint;
}

// A choice parameter needs a value only when there is something to choose from. An input needs one
// when it has a unit or when its range hint is numeric; switches, checkboxes and other types never
// do.
bool InstructionConfigBridge::needsValue(const InstructionParamVO& param) {
  const QString type = param.type.value_or(QString());
  if (type == QLatin1String("radio") || type == QLatin1String("select")) {
    return param.paramItemVO && !param.paramItemVO->isEmpty();
  }
  if (type != QLatin1String("input")) return false;
  if (!param.unit.value_or(QString()).isEmpty()) return true;
  return ConfigFormRules::isNumericRange(rangeHint(param.dataRangeVO.value_or(QList<DataRangeVO>())));
}

QList<ConfigSection> InstructionConfigBridge::convertToConfigSections(const QList<InstructionDetailVO>& instructions,
                                                                      const LanguageProvider& language) {
  const QList<InstructionDetailVO> sorted = sortedBySort(instructions);
  diag(QStringLiteral("Number of instruction details after sorting: %1").arg(sorted.size()));
  QList<ConfigSection> sections;
  sections.reserve(sorted.size());
  for (const InstructionDetailVO& instruction : sorted) {
    diag(QStringLiteral("Processing instruction: ") + optionalText(instruction.id) + QStringLiteral(", sort value: ") +
         optionalText(instruction.sort));
    ConfigSection section;
    // A section is added even when its instruction has no parameters, so the result has one
    // section for each instruction, in sorted order.
    section.items = convertInstructionsToConfigItem(instruction, language);
    // The server names its instructions by translation keys or in plain text; plain text shows as it is.
    section.title = language.translateOrKey(instruction.name.value_or(QString()));
    section.description = language.translateOrKey(instruction.msg.value_or(QString()));
    diag(QStringLiteral("Adding configuration section: %1, containing %2 configuration items")
             .arg(section.title)
             .arg(section.items.size()));
    sections << section;
  }
  diag(QStringLiteral("Conversion completed, generated %1 configuration sections").arg(sections.size()));
  return sections;
}

QList<ConfigItem> InstructionConfigBridge::convertInstructionsToConfigItem(const InstructionDetailVO& instruction,
                                                                           const LanguageProvider& language) {
  QList<ConfigItem> items;
  if (!instruction.params) return items;
  const QString idPrefix = QStringLiteral("cmd_") + optionalText(instruction.id) + QLatin1Char('_');
  for (const InstructionParamVO& param : *instruction.params) {
    ConfigItem item;
    item.label =
        param.name ? language.translateOrKey(*param.name) : language.translate(QStringLiteral("unnamed_instruction"));
    // convertConfigValuesToCommandParams splits this id at the underscores and expects three
    // pieces. Instruction 12 with parameter 34 gives "cmd_12_34"; changing the form here means
    // changing the split there.
    item.id = idPrefix + QString::number(param.id.value_or(0));
    item.tooltip = tooltipOf(param, language);
    const QString type = param.type.value_or(QString());
    const QString defaultValue = param.defaultVal.value_or(QString());
    if (type == QLatin1String("switch") || type == QLatin1String("boolean")) {
      item.type = ConfigItemType::toggleSwitch;
      // Only a switch falls back to "false"; the other types handled below fall back to empty
      // text. A switch also gets no extra.
      item.value = param.defaultVal.value_or(QStringLiteral("false"));
    } else if (type == QLatin1String("radio") || type == QLatin1String("select") || type == QLatin1String("checkbox")) {
      item.type = type == QLatin1String("radio")    ? ConfigItemType::radio
                  : type == QLatin1String("select") ? ConfigItemType::dropdown
                                                    : ConfigItemType::checkbox;
      if (item.type == ConfigItemType::dropdown) item.unit = language.translateOrKey(param.unit.value_or(QString()));
      // With no choices the item is still listed, but its options, value and extra stay unset.
      // needsValue gives false for such a radio or select.
      if (param.paramItemVO && !param.paramItemVO->isEmpty()) {
        const QList<ParamItemVO> choices = sortedBySort(*param.paramItemVO);
        for (const ParamItemVO& choice : choices)
          item.options << language.translateOrKey(choice.name.value_or(QString()));
        item.value = defaultValue;
        item.extra = choiceExtra(instruction, param, choices);
      }
    } else if (type == QLatin1String("input")) {
      const bool hasUnit = param.unit && !param.unit->isEmpty();
      item.type = hasUnit ? ConfigItemType::unitInput : ConfigItemType::input;
      if (hasUnit) item.unit = language.translateOrKey(*param.unit);
      item.rangeHint = rangeHint(param.dataRangeVO.value_or(QList<DataRangeVO>()));
      item.value = defaultValue;
      item.extra = textExtra(instruction, param);
    }
    // An item of an unlisted type is added as well, with just its label, id and tooltip filled in.
    items << item;
  }
  return items;
}

QList<InstructionCommandParams> InstructionConfigBridge::convertConfigValuesToCommandParams(
    const Json& values, const QList<InstructionDetailVO>& instructions, const LanguageProvider& language) {
  QList<InstructionCommandParams> result;
  diag(QStringLiteral("Original form configuration values: ") + json::dump(values));
  try {
    for (const InstructionDetailVO& instruction : instructions) {
      // Without a template or parameters there is no command to fill, so the instruction is
      // skipped before its values are searched.
      if (!instruction.content || !instruction.params || instruction.params->isEmpty()) continue;
      // The closing underscore keeps ids apart: "cmd_1_" does not match the key "cmd_12_3".
      const QString prefix = QStringLiteral("cmd_") + optionalText(instruction.id) + QLatin1Char('_');
      QStringList keys;
      for (auto it = values.begin(); it != values.end(); ++it) {
        const QString key = json::toQString(it.key());
        if (key.startsWith(prefix)) keys << key;
      }
      if (keys.isEmpty()) {
        diag(QStringLiteral("没有找到与指令 ") + language.translate(instruction.name.value_or(QString())) +
             QStringLiteral(" (ID: ") + optionalText(instruction.id) + QStringLiteral(") 相关的配置值"));
        continue;
      }
      diag(QStringLiteral("Found instruction-related configuration keys: ") + keys.join(QStringLiteral(", ")));
      Json commandValues = Json::object();
      for (const QString& key : keys) {
        // "cmd_12_34" splits into "cmd", "12" and "34", and the last piece is compared with the
        // parameter ids as text. Keys with more or fewer pieces, or naming a parameter the
        // instruction does not have, are passed over.
        const QStringList pieces = key.split(QLatin1Char('_'));
        if (pieces.size() != 3) continue;
        const auto param =
            std::find_if(instruction.params->begin(), instruction.params->end(),
                         [&](const InstructionParamVO& p) { return p.id && QString::number(*p.id) == pieces[2]; });
        if (param == instruction.params->end()) continue;
        // An item without a value gives none: its placeholder stays empty and the command is not generated.
        if (values.at(key.toStdString()).is_null()) continue;
        // Values are stored under the parameter id alone, so "cmd_12_34" ends up under "34".
        commandValues[pieces[2].toStdString()] = commandValue(values.at(key.toStdString()), *param, language);
      }
      // Reached with nothing when each key was passed over or had a null value; the instruction
      // then adds no entry.
      if (commandValues.empty()) continue;
      diag(QStringLiteral("Adding command parameter: ") + *instruction.content + QStringLiteral(" -> ") +
           json::dump(commandValues));
      InstructionCommandParams entry{*instruction.content, instruction, commandValues};
      // The template text is unique in the result. A later instruction with the same template
      // replaces the earlier entry whole, values included, but keeps its place in the list.
      const auto same = std::find_if(result.begin(), result.end(), [&](const InstructionCommandParams& e) {
        return e.templateText == entry.templateText;
      });
      if (same != result.end()) {
        *same = entry;
      } else {
        result << entry;
      }
    }
  } catch (const std::exception& error) {
    // An exception ends the whole conversion, not just the current instruction. The entries
    // finished before it are still returned, so the caller may get a shorter list and learns of
    // the failure only from the diagnostics.
    diag(QStringLiteral("Error converting configuration value to command parameter: ") +
         QString::fromUtf8(error.what()));
    diag(QStringLiteral("Error stack: ") + QString::fromUtf8(typeid(error).name()));
  }
  return result;
}
