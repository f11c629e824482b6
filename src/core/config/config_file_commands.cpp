#include "core/config/config_file_commands.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <limits>
#include <tuple>

#include "core/app/diagnostics.h"
#include "core/config/checkbox_ticks.h"
#include "core/config/command_template.h"

namespace config_file_commands {
namespace {

// The command word of a text: what comes before its first ",", "#" or placeholder, without blanks, in capitals.
QString commandWord(const QString& text) {
  qsizetype at = 0;
  while (at < text.size() && text[at] != QLatin1Char(',') && text[at] != QLatin1Char('#') &&
         text[at] != QLatin1Char('{'))
    ++at;
  return text.left(at).trimmed().toUpper();
}

// The text fits the instruction's template. Taken by its text alone, it must also give a value: a bare "TIMER#"
// fits "TIMER,{0},{1}#" once normalized, but sets nothing.
bool fits(const InstructionDetailVO& instruction, const QString& command, bool byText) {
  if (instruction.id.value_or(0) == 0) return false;
  const std::optional<QStringList> values = templateValues(instruction.content.value_or(QString()), command,
                                                           checkbox_ticks::templatePlaceholders(instruction));
  if (!values) return false;
  return !byText || std::any_of(values->cbegin(), values->cend(), [](const QString& v) { return !v.isEmpty(); });
}

// The order an apply sends a file's configuration commands in: by "sort", those without one last, APN commands
// after all others, the file's order among equals.
QList<qsizetype> applyOrder(const CommandList& commands) {
  QList<qsizetype> order;
  for (qsizetype i = 0; i < commands.size(); ++i) order << i;
  const auto rank = [&commands](qsizetype i) {
    const CommandConfig& c = commands[i];
    return std::make_tuple(c.command.toUpper().contains(QLatin1String("APN")), !c.sort.has_value(), c.sort.value_or(0));
  };
  std::stable_sort(order.begin(), order.end(), [&rank](qsizetype a, qsizetype b) { return rank(a) < rank(b); });
  return order;
}

// The groups of a whole text in a template's expression (literals escaped, any letter case), under the engine's
// limit on the same scale as the text; nullopt when it does not match within it.
std::optional<QStringList> spannedValues(const QString& expression, const QString& text) {
  const qint64 limit = 100000 + 32 * (expression.size() + text.size());
  const QRegularExpression whole(QStringLiteral("(*LIMIT_MATCH=%1)^(?:").arg(limit) + expression + QStringLiteral(")$"),
                                 QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = whole.match(text);
  if (!match.hasMatch()) return std::nullopt;
  QStringList values;
  for (int group = 1; group <= whole.captureCount(); ++group) values << match.captured(group);
  return values;
}

}  // namespace

QString normalizeCommand(const QString& templateText, const QString& command) {
  QString trailing;
  const QList<command_template::Placeholder> placeholderList = command_template::placeholders(templateText);
  const qsizetype lastSlotEnd = placeholderList.isEmpty() ? -1 : placeholderList.back().end;
  if (lastSlotEnd >= 0 && lastSlotEnd < templateText.size()) {
    trailing = templateText.mid(lastSlotEnd);
  } else {
    // The characters at the end that are no ",", "{" or "}".
    qsizetype from = templateText.size();
    while (from > 0 && templateText[from - 1] != QLatin1Char(',') && templateText[from - 1] != QLatin1Char('{') &&
           templateText[from - 1] != QLatin1Char('}'))
      --from;
    trailing = templateText.mid(from);
  }
  QString text = command;
  if (!trailing.isEmpty() && text.endsWith(trailing)) text.chop(trailing.size());
  const qsizetype missing = templateText.count(QLatin1Char(',')) - text.count(QLatin1Char(','));
  if (missing > 0) text += QString(missing, QLatin1Char(','));
  return text + trailing;
}

std::optional<QStringList> templateValues(const QString& templateText, const QString& command,
                                          const QList<bool>& spanning) {
  // The template's literal pieces as they stand, each placeholder a slot as short as it can be (within a line),
  // the whole text covered.
  const QList<command_template::Placeholder> placeholderList = command_template::placeholders(templateText);
  if (placeholderList.isEmpty()) return std::nullopt;
  command_template::Pattern pattern;
  pattern.slotStop = QLatin1Char('\n');
  pattern.lazy = true;
  pattern.whole = true;
  // A device reads "timer,60#" as it reads "TIMER,60#".
  pattern.literalCase = Qt::CaseInsensitive;
  qsizetype literalFrom = 0;
  for (const command_template::Placeholder& slot : placeholderList) {
    if (slot.start > literalFrom)
      pattern.pieces.append(
          {command_template::Piece::literal, templateText.mid(literalFrom, slot.start - literalFrom)});
    pattern.pieces.append({command_template::Piece::slot, QString()});
    literalFrom = slot.end;
  }
  if (literalFrom < templateText.size())
    pattern.pieces.append({command_template::Piece::literal, templateText.mid(literalFrom)});
  // A check box's ticks are written joined by ",": its value runs over "," where the other values (which never
  // hold one then) leave them over.
  QString expression;
  if (spanning.contains(true)) {
    literalFrom = 0;
    for (qsizetype i = 0; i < placeholderList.size(); ++i) {
      expression += QRegularExpression::escape(templateText.mid(literalFrom, placeholderList[i].start - literalFrom));
      expression += i < spanning.size() && spanning[i] ? QStringLiteral("(.*)") : QStringLiteral("([^,\\n]*)");
      literalFrom = placeholderList[i].end;
    }
    expression += QRegularExpression::escape(templateText.mid(literalFrom));
  }
  const auto valuesIn = [&pattern, &expression](const QString& text) -> std::optional<QStringList> {
    if (!expression.isEmpty()) return spannedValues(expression, text);
    command_template::Match found = command_template::match(pattern, text);
    if (found.outcome == command_template::Outcome::tooComplex)
      consoleLine(QStringLiteral("Command too complex to read against its template, skipping"));
    if (found.outcome != command_template::Outcome::matched) return std::nullopt;
    return found.values;
  };
  std::optional<QStringList> values = valuesIn(command);
  if (!values) {
    const QStringList templateParts = templateText.split(QLatin1Char(','));
    QStringList parts = command.split(QLatin1Char(','));
    if (templateParts.size() >= 2 && parts.size() >= 2 && parts[1].trimmed().toUpper() == QLatin1String("OFF")) {
      while (parts.size() < templateParts.size()) parts << QString();
      values = valuesIn(parts.join(QLatin1Char(',')));
    }
  }
  if (!values) values = valuesIn(normalizeCommand(templateText, command));
  return values;
}

InstructionIndex::InstructionIndex(const InstructionsByType& instructions) {
  for (auto type = instructions.cbegin(); type != instructions.cend(); ++type) {
    for (const InstructionDetailVO& instruction : *type) {
      if (instruction.id && !m_byId.contains(*instruction.id)) m_byId.insert(*instruction.id, &instruction);
      const QString templateText = instruction.content.value_or(QString());
      m_byWord[commandWord(templateText)].append({&instruction, templateText.count(QLatin1Char(','))});
    }
  }
}

const InstructionDetailVO* InstructionIndex::instructionOf(const CommandConfig& command) const {
  static const QRegularExpression instructionId(QStringLiteral("cmd_(\\d+)"));
  const QRegularExpressionMatch named = instructionId.match(command.name);
  if (named.hasMatch()) {
    const InstructionDetailVO* instruction = m_byId.value(named.captured(1).toLongLong(), nullptr);
    if (instruction && fits(*instruction, command.command, false)) return instruction;
  }
  const QString word = commandWord(command.command);
  if (word.isEmpty()) return nullptr;
  const qsizetype commas = command.command.count(QLatin1Char(','));
  const InstructionDetailVO* loose = nullptr;
  for (const auto& [instruction, templateCommas] : m_byWord.value(word)) {
    if (!fits(*instruction, command.command, true)) continue;
    if (templateCommas == commas) return instruction;
    if (!loose) loose = instruction;
  }
  return loose;
}

const InstructionDetailVO* instructionOf(const CommandConfig& command, const InstructionsByType& instructions) {
  return InstructionIndex(instructions).instructionOf(command);
}

FileValues readCommands(const CommandList& commands, const InstructionsByType& instructions) {
  FileValues read;
  const InstructionIndex index(instructions);
  QList<const InstructionDetailVO*> setting(commands.size(), nullptr);
  for (qsizetype i = 0; i < commands.size(); ++i) setting[i] = index.instructionOf(commands[i]);
  const QList<qsizetype> order = applyOrder(commands);
  // The form shows, of each instruction, the copy sent last; every other copy is sent before it and shown nowhere.
  QList<bool> shown(commands.size(), false);
  QSet<const InstructionDetailVO*> taken;
  for (auto it = order.crbegin(); it != order.crend(); ++it) {
    if (setting[*it] && !taken.contains(setting[*it])) {
      taken.insert(setting[*it]);
      shown[*it] = true;
    }
  }
  for (qsizetype i = 0; i < commands.size(); ++i) {
    if (shown[i]) continue;
    consoleLine(QStringLiteral("Command not shown in the form, kept in the file: ") + commands[i].name +
                QStringLiteral(" = ") + commands[i].command);
    read.unshown << commands[i];
  }
  for (const qsizetype i : order) {
    const InstructionDetailVO* instruction = setting[i];
    if (!instruction || !shown[i]) continue;
    const QString templateText = instruction->content.value_or(QString());
    consoleLine(QStringLiteral("Command template: ") + templateText + QStringLiteral(", Actual command: ") +
                commands[i].command);
    const QList<bool> spanning = checkbox_ticks::templatePlaceholders(*instruction);
    const QStringList values = *templateValues(templateText, commands[i].command, spanning);
    const QList<command_template::Placeholder> placeholderList = command_template::placeholders(templateText);
    // Ticks of two check boxes, each joined by ",": which ticks are whose cannot be told, nor the values after
    // them. They stay not read (null), never read shifted.
    qsizetype untold = checkbox_ticks::untoldFrom(values, spanning);
    if (untold < 0) untold = values.size();
    if (untold < values.size())
      consoleLine(QStringLiteral("Check boxes of the command cannot be told apart, not read: ") + commands[i].command);
    // Placeholder N holds the value of the parameter whose sort is N + 1, as filling the template put it there
    // (of two with one sort, the later one's); without such a parameter its key is its own number.
    QHash<qint64, qint64> paramBySort;
    for (const InstructionParamVO& param : instruction->params.value_or(QList<InstructionParamVO>())) {
      if (param.id && param.sort) paramBySort.insert(*param.sort, *param.id);
    }
    const QString prefix = QStringLiteral("cmd_") + QString::number(*instruction->id) + QLatin1Char('_');
    for (qsizetype j = 0; j < values.size(); ++j) {
      const command_template::Placeholder& slot = placeholderList[j];
      const auto param = slot.number >= 0 && slot.number < std::numeric_limits<qint64>::max()
                             ? paramBySort.constFind(slot.number + 1)
                             : paramBySort.constEnd();
      const QString paramName =
          param != paramBySort.constEnd() ? QString::number(*param) : slot.digits(templateText).toString();
      read.values[(prefix + paramName).toStdString()] = j >= untold ? Json() : Json(values[j].toStdString());
    }
  }
  return read;
}

}  // namespace config_file_commands
