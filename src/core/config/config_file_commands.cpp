#include "core/config/config_file_commands.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <tuple>

#include "core/app/diagnostics.h"

namespace config_file_commands {
namespace {

const QRegularExpression& anyPlaceholder() {
  static const QRegularExpression placeholder(QStringLiteral("\\{([^\\}]+)\\}"));
  return placeholder;
}

// The command word of a text: what comes before its first ",", "#" or placeholder, without blanks, in capitals.
QString commandWord(const QString& text) {
  static const QRegularExpression end(QStringLiteral("[,#{]"));
  const qsizetype at = text.indexOf(end);
  return (at < 0 ? text : text.left(at)).trimmed().toUpper();
}

// The placeholders' inner texts of a template, in order.
QStringList placeholderNames(const QString& templateText) {
  QStringList names;
  for (QRegularExpressionMatchIterator it = anyPlaceholder().globalMatch(templateText); it.hasNext();)
    names << it.next().captured(1);
  return names;
}

const InstructionDetailVO* findById(const InstructionsByType& instructions, qint64 id) {
  for (auto type = instructions.cbegin(); type != instructions.cend(); ++type) {
    const auto found =
        std::find_if(type->cbegin(), type->cend(), [id](const InstructionDetailVO& i) { return i.id == id; });
    if (found != type->cend()) return &*found;
  }
  return nullptr;
}

// The text fits the instruction's template. Taken by its text alone, it must also give a value: a bare "TIMER#"
// fits "TIMER,{0},{1}#" once normalized, but sets nothing.
bool fits(const InstructionDetailVO& instruction, const QString& command, bool byText) {
  if (instruction.id.value_or(0) == 0) return false;
  const std::optional<QStringList> values = templateValues(instruction.content.value_or(QString()), command);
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

}  // namespace

QString normalizeCommand(const QString& templateText, const QString& command) {
  QString trailing;
  const qsizetype lastBrace = templateText.lastIndexOf(QLatin1Char('}'));
  if (lastBrace >= 0 && lastBrace + 1 < templateText.size()) {
    trailing = templateText.mid(lastBrace + 1);
  } else {
    static const QRegularExpression tail(QStringLiteral("[^,{}]+$"));
    trailing = tail.match(templateText).captured(0);
  }
  QString text = command;
  if (!trailing.isEmpty() && text.endsWith(trailing)) text.chop(trailing.size());
  const qsizetype missing = templateText.count(QLatin1Char(',')) - text.count(QLatin1Char(','));
  if (missing > 0) text += QString(missing, QLatin1Char(','));
  return text + trailing;
}

std::optional<QStringList> templateValues(const QString& templateText, const QString& command) {
  // The template's literal pieces escaped, each placeholder a lazy group, the whole text anchored.
  QString pattern;
  qsizetype literalFrom = 0;
  int placeholders = 0;
  for (QRegularExpressionMatchIterator it = anyPlaceholder().globalMatch(templateText); it.hasNext();) {
    const QRegularExpressionMatch slot = it.next();
    pattern += QRegularExpression::escape(templateText.mid(literalFrom, slot.capturedStart() - literalFrom)) +
               QStringLiteral("(.*?)");
    literalFrom = slot.capturedEnd();
    ++placeholders;
  }
  if (placeholders == 0) return std::nullopt;
  pattern += QRegularExpression::escape(templateText.mid(literalFrom));
  // A device reads "timer,60#" as it reads "TIMER,60#".
  const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern),
                                      QRegularExpression::CaseInsensitiveOption);
  QRegularExpressionMatch match = expression.match(command);
  if (!match.hasMatch()) {
    const QStringList templateParts = templateText.split(QLatin1Char(','));
    QStringList parts = command.split(QLatin1Char(','));
    if (templateParts.size() >= 2 && parts.size() >= 2 && parts[1].trimmed().toUpper() == QLatin1String("OFF")) {
      while (parts.size() < templateParts.size()) parts << QString();
      match = expression.match(parts.join(QLatin1Char(',')));
    }
  }
  if (!match.hasMatch()) match = expression.match(normalizeCommand(templateText, command));
  if (!match.hasMatch()) return std::nullopt;
  QStringList values;
  for (int j = 1; j <= placeholders; ++j) values << match.captured(j);
  return values;
}

const InstructionDetailVO* instructionOf(const CommandConfig& command, const InstructionsByType& instructions) {
  static const QRegularExpression instructionId(QStringLiteral("cmd_(\\d+)"));
  const QRegularExpressionMatch named = instructionId.match(command.name);
  if (named.hasMatch()) {
    const InstructionDetailVO* instruction = findById(instructions, named.captured(1).toLongLong());
    if (instruction && fits(*instruction, command.command, false)) return instruction;
  }
  const QString word = commandWord(command.command);
  if (word.isEmpty()) return nullptr;
  const qsizetype commas = command.command.count(QLatin1Char(','));
  const InstructionDetailVO* loose = nullptr;
  for (auto type = instructions.cbegin(); type != instructions.cend(); ++type) {
    for (const InstructionDetailVO& instruction : *type) {
      const QString templateText = instruction.content.value_or(QString());
      if (commandWord(templateText) != word || !fits(instruction, command.command, true)) continue;
      if (templateText.count(QLatin1Char(',')) == commas) return &instruction;
      if (!loose) loose = &instruction;
    }
  }
  return loose;
}

FileValues readCommands(const CommandList& commands, const InstructionsByType& instructions) {
  FileValues read;
  QList<const InstructionDetailVO*> setting(commands.size(), nullptr);
  for (qsizetype i = 0; i < commands.size(); ++i) setting[i] = instructionOf(commands[i], instructions);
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
    const QStringList values = *templateValues(templateText, commands[i].command);
    const QStringList names = placeholderNames(templateText);
    // Placeholder j belongs to parameter j of the list, whatever the parameters' sorts say.
    const QList<InstructionParamVO> params = instruction->params.value_or(QList<InstructionParamVO>());
    const QString prefix = QStringLiteral("cmd_") + QString::number(*instruction->id) + QLatin1Char('_');
    for (int j = 0; j < values.size(); ++j) {
      const QString paramName = j < params.size() && params[j].id ? QString::number(*params[j].id) : names.value(j);
      read.values[(prefix + paramName).toStdString()] = values[j].toStdString();
    }
  }
  return read;
}

}  // namespace config_file_commands
