#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// Command templates and expected reply formats: where their placeholders are, and the matching of a text against a
// pattern of literal pieces and value values at a cost bounded by the lengths of both. Every reader and writer of a
// template takes its placeholders from here, so a command sent reads back as it was filled.
namespace command_template {

// A placeholder is "{" one or more decimal digits "}"; any other brace is literal text.
struct Placeholder {
  qsizetype start = 0;  // the "{"
  qsizetype end = 0;    // just after the "}"
  qint64 number = -1;   // -1 when the digits do not fit in 64 bits
  QStringView digits(QStringView text) const { return text.sliced(start + 1, end - start - 2); }
};
// The placeholders of text, in order.
QList<Placeholder> placeholders(QStringView text);

struct Piece {
  // optionalSeparator: one ",", ":" or ";" when the text holds one there, else nothing.
  enum Kind { literal, slot, optionalSeparator };
  Kind kind = literal;
  QString text;  // a literal's
};

struct Pattern {
  QList<Piece> pieces;
  QChar slotStop;      // a slot never holds this character
  bool lazy = false;   // values take as little as they can; else as much as they can
  bool whole = false;  // the pattern covers the whole text; else its first match anywhere in it
  Qt::CaseSensitivity literalCase = Qt::CaseSensitive;
};

enum class Outcome { matched, noMatch, tooComplex };
struct Match {
  Outcome outcome = Outcome::noMatch;
  QStringList values;
};

// The regular expression texts a reply format's value groups and its optional separator become (a value runs to
// the next "," or, with the line separator, to the line's end).
inline constexpr QLatin1String kSlotExpression("([^,]*)");
inline constexpr QLatin1String kLineSlotExpression("([^\n]*)");
inline constexpr QLatin1String kOptionalSeparatorExpression("[,:;]?");

// The pattern of a regular expression text made only of literal characters, those value groups and the optional
// separator; nullopt when it holds anything else of a regular expression.
std::optional<Pattern> fromExpression(const QString& expression);

// The match a backtracking regular expression of the same shape finds (the leftmost start; each slot, in order,
// as long as it can be when greedy, as short as it can be when lazy). tooComplex once the work would exceed a
// bound proportional to the pattern's and the text's lengths (workBound): such a text is not read. work, when
// given, is the work allowed instead, and what is left of it afterwards, so that the matches of one pattern
// against several pieces of one text share the bound of the whole text.
Match match(const Pattern& pattern, QStringView text, qint64* work = nullptr);
qint64 workBound(const Pattern& pattern, qsizetype textLength);

}  // namespace command_template
