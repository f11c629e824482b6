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

namespace {

// Work allowed per character of pattern and text; a real template or reply needs a few units per character.
constexpr qint64 kWorkPerChar = 32;
constexpr qint64 kWorkBase = 1 << 16;

bool isSeparator(QChar c) { return c == QLatin1Char(',') || c == QLatin1Char(':') || c == QLatin1Char(';'); }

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
  Matcher(const Pattern& pattern, QStringView text) : m_pattern(pattern), m_text(text) {
    qsizetype patternChars = 0;
    for (const Piece& piece : pattern.pieces) patternChars += piece.text.size() + 1;
    m_budget = kWorkBase + kWorkPerChar * (patternChars + text.size());
    m_failed.resize(static_cast<size_t>(pattern.pieces.size()));
    m_runEnd.resize(static_cast<size_t>(text.size() + 1));
    qsizetype end = text.size();
    for (qsizetype i = text.size(); i >= 0; --i) {
      if (i < text.size() && text[i] == pattern.slotStop) end = i;
      m_runEnd[static_cast<size_t>(i)] = end;
    }
  }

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
          const bool present = pos < m_text.size() && isSeparator(m_text[pos]);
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

}  // namespace

Match match(const Pattern& pattern, QStringView text) { return Matcher(pattern, text).run(); }

}  // namespace command_template
