#include "core/config/reply_format.h"

#include <QRegularExpression>

#include "core/app/diagnostics.h"
#include "core/config/command_template.h"

namespace reply_format {
namespace {

// Marks the start of a line for the matcher: no line holds it.
constexpr QChar kLineStart = QLatin1Char('\n');

// A value that runs on over "," as far as the rest of the format lets it.
constexpr QLatin1String kSpanExpression("(.*)");

bool isKeySeparator(QChar c) { return c == QLatin1Char(':') || c == QLatin1Char(',') || c == QLatin1Char(';'); }

// The regular expression text of a reply format: each placeholder a value group, an optional separator after a
// key that does not end with one, a value of the line separator running to the line's end. A spanning value (a
// check box's ticks, written joined by ",") may hold ","; literal escapes the format's own text.
QString expressionOf(const QString& format, const QString& split, const QList<bool>& spanning = {},
                     bool literal = false) {
  const QList<command_template::Placeholder> placeholderList = command_template::placeholders(format);
  const auto text = [literal](QStringView piece) {
    return literal ? QRegularExpression::escape(piece.toString()) : piece.toString();
  };
  QString expression;
  qsizetype literalFrom = 0;
  for (qsizetype i = 0; i < placeholderList.size(); ++i) {
    const QStringView piece = QStringView(format).sliced(literalFrom, placeholderList[i].start - literalFrom);
    expression += text(piece);
    if (i == 0 && !piece.isEmpty() && !isKeySeparator(piece.back()))
      expression += command_template::kOptionalSeparatorExpression;
    expression += i < spanning.size() && spanning[i] ? kSpanExpression : command_template::kSlotExpression;
    literalFrom = placeholderList[i].end;
  }
  expression += text(QStringView(format).sliced(literalFrom));
  if (split == QLatin1String("\\r\\n"))
    expression.replace(command_template::kSlotExpression, command_template::kLineSlotExpression);
  return expression;
}

// The format as literal text and values, whatever characters it holds.
command_template::Pattern literalPatternOf(const QString& format, const QString& split) {
  command_template::Pattern pattern;
  pattern.slotStop = split == QLatin1String("\\r\\n") ? QLatin1Char('\n') : QLatin1Char(',');
  qsizetype literalFrom = 0;
  bool first = true;
  for (const command_template::Placeholder& slot : command_template::placeholders(format)) {
    const QString literal = format.mid(literalFrom, slot.start - literalFrom);
    if (!literal.isEmpty()) pattern.pieces.append({command_template::Piece::literal, literal});
    if (first && !literal.isEmpty() && !isKeySeparator(literal.back()))
      pattern.pieces.append({command_template::Piece::optionalSeparator, QString()});
    first = false;
    pattern.pieces.append({command_template::Piece::slot, QString()});
    literalFrom = slot.end;
  }
  if (literalFrom < format.size()) pattern.pieces.append({command_template::Piece::literal, format.mid(literalFrom)});
  return pattern;
}

// The values of the first line that the pattern matches from the line's start (never across lines).
std::optional<QStringList> firstLineMatching(command_template::Pattern pattern, const QStringList& lines,
                                             QString* error) {
  const QString key = !pattern.pieces.isEmpty() && pattern.pieces.front().kind == command_template::Piece::literal
                          ? pattern.pieces.front().text
                          : QString();
  if (key.isEmpty()) {
    pattern.pieces.prepend({command_template::Piece::literal, QString(kLineStart)});
  } else {
    pattern.pieces.front().text.prepend(kLineStart);
  }
  qsizetype length = 0;
  for (const QString& line : lines) length += line.size() + 1;
  // One bound for all lines together, as for one match over the whole reply.
  qint64 work = command_template::workBound(pattern, length);
  for (const QString& line : lines) {
    if (!line.startsWith(key)) continue;
    const command_template::Match found = command_template::match(pattern, kLineStart + line, &work);
    if (found.outcome == command_template::Outcome::tooComplex) {
      *error = QStringLiteral("the reply format is too complex to read a reply of %1 characters").arg(length);
      return std::nullopt;
    }
    if (found.outcome == command_template::Outcome::matched) return found.values;
  }
  return std::nullopt;
}

// The value groups of the first line that the regular expression matches from the line's start; characters of a
// regular expression in the format keep their meaning, its values never run into the next line.
std::optional<QStringList> firstLineMatchingExpression(QString expression, const QStringList& lines) {
  expression.replace(command_template::kSlotExpression, QStringLiteral("([^,\\n]*)"));
  const QString text = lines.join(kLineStart);
  // The engine's own limit bounds the work.
  const qint64 limit = 100000 + 32 * (expression.size() + text.size());
  const QRegularExpression anchored(QStringLiteral("(*LIMIT_MATCH=%1)^(?:").arg(limit) + expression + QLatin1Char(')'),
                                    QRegularExpression::MultilineOption);
  const QRegularExpressionMatch match = anchored.match(text);
  if (!match.hasMatch()) return std::nullopt;
  QStringList groups;
  for (int group = 1; group <= anchored.captureCount(); ++group) groups << match.captured(group);
  return groups;
}

// A reply without a reply format: its one line cut at the separator (after the query's command word, or after the
// format's text before its first ",").
QStringList splitLine(QString line, const InstructionDetailVO& instruction, const QString& format,
                      const QString& split) {
  const QString head = instruction.queryCmd.value_or(QString())
                           .section(QLatin1Char(','), 0, 0)
                           .section(QLatin1Char(':'), 0, 0)
                           .trimmed();
  const QString prefix = format.contains(QLatin1Char(',')) ? format.section(QLatin1Char(','), 0, 0) : QString();
  const qsizetype splitAt = line.indexOf(split);
  if (line.startsWith(head) && splitAt > 0) {
    line = line.mid(splitAt + 1);
  } else if (!prefix.isEmpty() && line.startsWith(prefix) && line.size() > prefix.size()) {
    line = line.mid(prefix.size());
    if (!split.isEmpty() && line.front() == split.front()) line.remove(0, 1);
  }
  return line.split(split);
}

bool isAnswerWord(QStringView line, const QStringList& words) {
  for (const QString& word : words) {
    if (line.compare(word, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

}  // namespace

QStringList answerLines(const QString& reply, const InstructionDetailVO& instruction) {
  QStringList notAnswers{QStringLiteral("OK"), QStringLiteral("ERROR"), QStringLiteral("FAIL")};
  const QString flag = instruction.executeFlag.value_or(QString()).trimmed();
  if (!flag.isEmpty()) notAnswers << flag;
  const QString query = instruction.queryCmd.value_or(QString()).trimmed();
  if (!query.isEmpty()) notAnswers << query << QString(query).remove(QLatin1Char('#')).trimmed();
  QStringList lines;
  qsizetype start = 0;
  const auto take = [&](qsizetype end) {
    QStringView line = QStringView(reply).sliced(start, end - start).trimmed();
    while (!line.isEmpty() && line.front() == QLatin1Char('.')) line = line.sliced(1).trimmed();
    if (!line.isEmpty() && !isAnswerWord(line, notAnswers)) lines << line.toString();
  };
  for (qsizetype at = 0; at < reply.size(); ++at) {
    const QChar c = reply[at];
    const bool maskedPair = c == QLatin1Char('.') && at + 1 < reply.size() && reply[at + 1] == QLatin1Char('.');
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n') && c != QLatin1Char('#') && !maskedPair) continue;
    take(at);
    if (maskedPair) ++at;
    start = at + 1;
  }
  take(reply.size());
  return lines;
}

QStringList parts(const QString& reply, const InstructionDetailVO& instruction, QString* error,
                  const QList<bool>& spanning) {
  const QString format = instruction.resultContent.value_or(QString()).trimmed();
  const QString split = instruction.resultSplit.value_or(QStringLiteral(","));
  const QStringList lines = answerLines(reply, instruction);
  const QList<command_template::Placeholder> placeholderList = command_template::placeholders(format);
  const bool keyed = !placeholderList.isEmpty() && placeholderList.front().start > 0;
  // Without a key before the values, one answer line is the most that can be told apart.
  if (!keyed && lines.size() != 1) {
    *error = QStringLiteral("the reply \"%1\" has %2 answer lines and its format \"%3\" no key to tell its own")
                 .arg(reply.left(200))
                 .arg(lines.size())
                 .arg(format);
    return {};
  }
  if (placeholderList.isEmpty()) return splitLine(lines.front(), instruction, format, split);
  const QString expression = expressionOf(format, split);
  std::optional<QStringList> values;
  if (split != QLatin1String("\\r\\n") && spanning.contains(true)) {
    // A spanning value needs the expression engine; a format that is no expression is read as plain text.
    const bool valid = QRegularExpression(expression).isValid();
    values = firstLineMatchingExpression(expressionOf(format, split, spanning, !valid), lines);
  } else if (const std::optional<command_template::Pattern> plain = command_template::fromExpression(expression)) {
    values = firstLineMatching(*plain, lines, error);
  } else if (QRegularExpression(expression).isValid()) {
    values = firstLineMatchingExpression(expression, lines);
  } else {
    diag(QStringLiteral("Reply format read as plain text, it is no regular expression: ") + format);
    values = firstLineMatching(literalPatternOf(format, split), lines, error);
  }
  if (!error->isEmpty()) return {};
  if (!values) {
    *error = QStringLiteral("no line of the reply \"%1\" is in the format \"%2\"").arg(reply.left(200), format);
    return {};
  }
  QStringList cut;
  for (const QString& value : *values) cut << value.trimmed();
  return cut;
}

}  // namespace reply_format
