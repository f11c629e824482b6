#include "core/config/command_template.h"

#include <limits>
#include <optional>
#include <vector>

namespace command_template {

QList<Placeholder> placeholders(QStringView text) {
  QList<Placeholder> found;
  const qsizetype size = text.size();
  qsizetype at = 0;
  while (at < size) {
    if (text[at] != QLatin1Char('{')) {
      ++at;
      continue;
    }
    qsizetype end = at + 1;
    qint64 number = 0;
    while (end < size && text[end] >= QLatin1Char('0') && text[end] <= QLatin1Char('9')) {
      const int digit = text[end].unicode() - '0';
      number = number < 0 || number > (std::numeric_limits<qint64>::max() - digit) / 10 ? -1 : number * 10 + digit;
      ++end;
    }
    if (end == at + 1 || end >= size || text[end] != QLatin1Char('}')) {
      // Not a placeholder; a "{" among the digits' successors may still start one.
      at = end > at + 1 ? end : at + 1;
      continue;
    }
    found.append({at, end + 1, number});
    at = end + 1;
  }
  return found;
}

std::optional<Pattern> fromExpression(const QString& expression) {
  static const QString special = QStringLiteral("\\^$.|?*+()[]{}");
  Pattern plain;
  plain.slotStop = QLatin1Char(',');
  QString literal;
  const auto flush = [&]() {
    if (literal.isEmpty()) return;
    plain.pieces.append({Piece::literal, literal});
    literal.clear();
  };
  for (qsizetype at = 0; at < expression.size();) {
    const QStringView rest = QStringView(expression).sliced(at);
    if (rest.startsWith(kSlotExpression) || rest.startsWith(kLineSlotExpression)) {
      flush();
      if (rest.startsWith(kLineSlotExpression)) plain.slotStop = QLatin1Char('\n');
      plain.pieces.append({Piece::slot, QString()});
      at += kSlotExpression.size();
    } else if (rest.startsWith(kOptionalSeparatorExpression)) {
      flush();
      plain.pieces.append({Piece::optionalSeparator, QString()});
      at += kOptionalSeparatorExpression.size();
    } else if (special.contains(expression[at])) {
      return std::nullopt;
    } else {
      literal += expression[at++];
    }
  }
  flush();
  return plain;
}

namespace {

// Work allowed per character of pattern and text; a real template or reply needs a few units per character.
constexpr qint64 kWorkPerChar = 32;
constexpr qint64 kWorkBase = 1 << 16;

bool isSeparatorChar(QChar c) { return c == QLatin1Char(',') || c == QLatin1Char(':') || c == QLatin1Char(';'); }

// One open choice: a slot's end or an optional separator's width, tried from `next` towards `last`.
struct Choice {
  qsizetype piece = 0;
  qsizetype from = 0;
  qsizetype next = 0;
  qsizetype last = 0;
  qsizetype taken = 0;
  int step = 0;  // -1 (longest first) or +1 (shortest first)
};

// Of slot piece i, the lowest position found to fail within the stretch of text ending at runEnd. A slot that
// fails from a position fails from every later position before the same stop (it could have taken those
// characters too), and every end tried from there need not be tried again.
struct Failed {
  qsizetype runEnd = -1;
  qsizetype lowest = 0;
};

class Matcher {
 public:
  Matcher(const Pattern& pattern, QStringView text, qint64 budget)
      : m_pattern(pattern), m_text(text), m_budget(budget) {
    m_failed.resize(static_cast<size_t>(pattern.pieces.size()));
    m_runEnd.resize(static_cast<size_t>(text.size() + 1));
    qsizetype end = text.size();
    for (qsizetype i = text.size(); i >= 0; --i) {
      if (i < text.size() && text[i] == pattern.slotStop) end = i;
      m_runEnd[static_cast<size_t>(i)] = end;
    }
  }

  qint64 workDone() const { return m_work; }

  Match run() {
    Match result;
    const qsizetype lastStart = m_pattern.whole ? 0 : m_text.size();
    for (qsizetype start = 0; start <= lastStart; ++start) {
      if (!m_pattern.whole && !m_pattern.pieces.isEmpty() && m_pattern.pieces.front().kind == Piece::literal) {
        // Only where the leading literal stands can a match start.
        const QString& lead = m_pattern.pieces.front().text;
        start = lead.isEmpty() ? start : m_text.indexOf(lead, start, m_pattern.literalCase);
        if (start < 0) break;
      }
      const std::optional<bool> found = from(start);
      if (!found) {
        result.outcome = Outcome::tooComplex;
        return result;
      }
      if (*found) {
        result.outcome = Outcome::matched;
        for (const Choice& choice : m_choices) {
          if (m_pattern.pieces[choice.piece].kind == Piece::slot)
            result.values << m_text.sliced(choice.from, choice.taken - choice.from).toString();
        }
        return result;
      }
    }
    return result;
  }

 private:
  bool spend(qint64 units) {
    m_work += units;
    return m_work <= m_budget;
  }

  // Whether the pattern matches from start (its choices left in m_choices); nullopt when over the budget.
  std::optional<bool> from(qsizetype start) {
    m_choices.clear();
    qsizetype piece = 0;
    qsizetype pos = start;
    const qsizetype count = m_pattern.pieces.size();
    for (;;) {
      bool failed = false;
      while (!failed && piece < count && m_pattern.pieces[piece].kind == Piece::literal) {
        const QString& literal = m_pattern.pieces[piece].text;
        if (!spend(literal.size() + 1)) return std::nullopt;
        if (m_text.sliced(pos).startsWith(literal, m_pattern.literalCase)) {
          pos += literal.size();
          ++piece;
        } else {
          failed = true;
        }
      }
      if (!failed && piece == count) {
        if (!m_pattern.whole || pos == m_text.size()) return true;
        failed = true;
      }
      if (!failed) {
        Choice choice;
        choice.piece = piece;
        choice.from = pos;
        if (m_pattern.pieces[piece].kind == Piece::optionalSeparator) {
          const bool present = pos < m_text.size() && isSeparatorChar(m_text[pos]);
          choice.next = present ? pos + 1 : pos;
          choice.last = pos;
          choice.step = -1;
        } else {
          const qsizetype runEnd = m_runEnd[static_cast<size_t>(pos)];
          qsizetype highest = runEnd;
          const Failed& known = m_failed[static_cast<size_t>(piece)];
          if (known.runEnd == runEnd) {
            if (pos >= known.lowest) failed = true;
            highest = known.lowest - 1;
          }
          choice.step = m_pattern.lazy ? 1 : -1;
          choice.next = m_pattern.lazy ? pos : highest;
          choice.last = m_pattern.lazy ? highest : pos;
        }
        if (!failed) m_choices.push_back(choice);
      }
      // Take the next alternative of the innermost open choice, closing exhausted ones.
      for (;;) {
        if (m_choices.empty()) return false;
        Choice& open = m_choices.back();
        if (!spend(1)) return std::nullopt;
        const bool exhausted = open.step < 0 ? open.next < open.last : open.next > open.last;
        if (!exhausted) {
          open.taken = open.next;
          open.next += open.step;
          piece = open.piece + 1;
          pos = open.taken;
          break;
        }
        if (m_pattern.pieces[open.piece].kind == Piece::slot) remember(open.piece, open.from);
        m_choices.pop_back();
      }
    }
  }

  void remember(qsizetype piece, qsizetype pos) {
    Failed& known = m_failed[static_cast<size_t>(piece)];
    const qsizetype runEnd = m_runEnd[static_cast<size_t>(pos)];
    if (known.runEnd != runEnd) {
      known = {runEnd, pos};
    } else if (pos < known.lowest) {
      known.lowest = pos;
    }
  }

  const Pattern& m_pattern;
  QStringView m_text;
  qint64 m_budget = 0;
  qint64 m_work = 0;
  std::vector<Failed> m_failed;
  std::vector<qsizetype> m_runEnd;
  std::vector<Choice> m_choices;
};

// The usual shape, matched in one pass: a leading literal, an optional separator, then slotCount and literals none of
// which holds the slotCount' stop character, so that all after the separator lies within one stretch of text between
// two stops. Within a stretch, a literal's feasible positions end at the last occurrence that leaves room for the
// rest; those bounds, taken from the last literal backwards, make each slot's choice without trying any other.
class StretchMatcher {
 public:
  // nullopt when the pattern has another shape.
  static std::optional<StretchMatcher> of(const Pattern& pattern, QStringView text) {
    StretchMatcher m(pattern, text);
    qsizetype at = 0;
    const QList<Piece>& pieces = pattern.pieces;
    if (at < pieces.size() && pieces[at].kind == Piece::literal) m.m_lead = pieces[at++].text;
    if (at < pieces.size() && pieces[at].kind == Piece::optionalSeparator) {
      m.m_separator = true;
      ++at;
    }
    qsizetype slotCount = 0;
    for (; at < pieces.size(); ++at) {
      const Piece& piece = pieces[at];
      if (piece.kind == Piece::optionalSeparator) return std::nullopt;
      if (piece.kind == Piece::slot) {
        ++slotCount;
        continue;
      }
      if (piece.text.contains(pattern.slotStop)) return std::nullopt;
      m.m_literalChars += piece.text.size();
      if (slotCount == 0 && !m.m_literals.isEmpty()) {
        m.m_literals.back() += piece.text;
        continue;
      }
      m.m_slotsBefore.append(slotCount);
      m.m_literals.append(piece.text);
      slotCount = 0;
    }
    m.m_slotsAfter = slotCount;
    return m;
  }

  Match run() {
    Match result;
    const qsizetype size = m_text.size();
    const qsizetype lastStart = m_pattern.whole ? 0 : size;
    for (qsizetype start = 0; start <= lastStart; ++start) {
      if (!m_lead.isEmpty()) {
        if (!m_pattern.whole) start = m_text.indexOf(m_lead, start, m_pattern.literalCase);
        if (start < 0 || !m_text.sliced(start).startsWith(m_lead, m_pattern.literalCase)) break;
      }
      const qsizetype body = start + m_lead.size();
      // With the separator first, as an optional character is tried taken first.
      const bool separated = m_separator && body < size && isSeparatorChar(m_text[body]);
      for (const qsizetype from : {separated ? body + 1 : body, body}) {
        if (feasible(from)) {
          result.outcome = Outcome::matched;
          result.values = valuesFrom(from);
          return result;
        }
      }
    }
    return result;
  }

 private:
  StretchMatcher(const Pattern& pattern, QStringView text) : m_pattern(pattern), m_text(text) {}

  struct Bounds {
    qsizetype stretchStart = -1;
    qsizetype stretchEnd = -1;
    bool possible = false;
    QList<qsizetype> last;  // of each literal, the last position it may stand at
  };

  qsizetype stretchEndOf(qsizetype pos) const {
    const qsizetype stop = m_text.indexOf(m_pattern.slotStop, pos);
    return stop < 0 ? m_text.size() : stop;
  }

  // The bounds of the stretch that holds pos, kept for the two stretches asked last.
  const Bounds& boundsAt(qsizetype pos) {
    for (const Bounds& known : m_known) {
      if (known.stretchStart <= pos && pos <= known.stretchEnd) return known;
    }
    Bounds bounds;
    qsizetype begin = pos;
    while (begin > 0 && m_text[begin - 1] != m_pattern.slotStop) --begin;
    bounds.stretchStart = begin;
    bounds.stretchEnd = stretchEndOf(pos);
    bounds.possible = computeLast(bounds);
    m_known[m_next] = bounds;
    const Bounds& kept = m_known[m_next];
    m_next = 1 - m_next;
    return kept;
  }

  bool computeLast(Bounds& bounds) const {
    const qsizetype a = bounds.stretchStart;
    const qsizetype e = bounds.stretchEnd;
    if (m_pattern.whole && e != m_text.size()) return false;
    if (m_literalChars > e - a) return false;
    const qsizetype count = m_literals.size();
    bounds.last = QList<qsizetype>(count, -1);
    for (qsizetype i = count - 1; i >= 0; --i) {
      const QString& literal = m_literals[i];
      if (i == count - 1 && exactLast()) {
        const qsizetype at = e - literal.size();
        if (at < a || !m_text.sliced(at).startsWith(literal, m_pattern.literalCase)) return false;
        bounds.last[i] = at;
        continue;
      }
      const qsizetype limit = (i == count - 1 ? e : bounds.last[i + 1]) - literal.size();
      if (limit < a) return false;
      const qsizetype at = m_text.lastIndexOf(literal, limit, m_pattern.literalCase);
      if (at < a) return false;
      bounds.last[i] = at;
    }
    return true;
  }

  // The last literal must end the text: its one position is its bound.
  bool exactLast() const { return m_pattern.whole && m_slotsAfter == 0; }

  bool feasible(qsizetype from) {
    const Bounds& bounds = boundsAt(from);
    if (!bounds.possible) return false;
    if (m_literals.isEmpty()) return !m_pattern.whole || m_slotsAfter > 0 || from == m_text.size();
    if (m_slotsBefore.front() > 0) return from <= bounds.last.front();
    if (m_literals.size() == 1 && exactLast()) return from == bounds.last.front();
    return from <= bounds.last.front() && m_text.sliced(from).startsWith(m_literals.front(), m_pattern.literalCase);
  }

  // The slotCount' texts of the match whose body starts at from (feasible).
  QStringList valuesFrom(qsizetype from) {
    const Bounds bounds = boundsAt(from);
    QStringList values;
    qsizetype pos = from;
    const auto group = [&](qsizetype slotCount, qsizetype end) {
      for (qsizetype k = 0; k < slotCount; ++k) {
        // Greedy: the first slot of a run of them takes all; lazy: the last one does.
        const bool takes = m_pattern.lazy ? k == slotCount - 1 : k == 0;
        values << (takes ? m_text.sliced(pos, end - pos).toString() : QString());
      }
      pos = end;
    };
    for (qsizetype i = 0; i < m_literals.size(); ++i) {
      qsizetype at = pos;
      if (m_slotsBefore[i] > 0) {
        const bool first = m_pattern.lazy && !(i == m_literals.size() - 1 && exactLast());
        at = first ? m_text.indexOf(m_literals[i], pos, m_pattern.literalCase) : bounds.last[i];
      }
      group(m_slotsBefore[i], at);
      pos = at + m_literals[i].size();
    }
    const qsizetype end = m_pattern.lazy && !m_pattern.whole ? pos : bounds.stretchEnd;
    group(m_slotsAfter, end);
    return values;
  }

  const Pattern& m_pattern;
  QStringView m_text;
  QString m_lead;
  bool m_separator = false;
  QStringList m_literals;
  QList<qsizetype> m_slotsBefore;
  qsizetype m_slotsAfter = 0;
  qsizetype m_literalChars = 0;
  Bounds m_known[2];
  int m_next = 0;
};

}  // namespace

qint64 workBound(const Pattern& pattern, qsizetype textLength) {
  qsizetype patternChars = 0;
  for (const Piece& piece : pattern.pieces) patternChars += piece.text.size() + 1;
  return kWorkBase + kWorkPerChar * (patternChars + textLength);
}

Match match(const Pattern& pattern, QStringView text, qint64* work) {
  const qint64 budget = work ? *work : workBound(pattern, text.size());
  if (budget < 0) return Match{Outcome::tooComplex, {}};
  if (std::optional<StretchMatcher> stretch = StretchMatcher::of(pattern, text)) {
    // One pass over the text.
    if (work) *work -= text.size() + 1;
    return stretch->run();
  }
  Matcher matcher(pattern, text, budget);
  Match found = matcher.run();
  if (work) *work -= matcher.workDone();
  return found;
}

}  // namespace command_template
