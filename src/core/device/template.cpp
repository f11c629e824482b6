#include "core/device/template.h"

namespace {
// Compiled once: a template is made for every item of every reply line.
const QRegularExpression& placeholders() {
  static const QRegularExpression pattern(QStringLiteral("\\{(\\d+)\\}"));
  return pattern;
}
}  // namespace

Template::Template(const QString& text) : m_template(text), m_pattern(placeholders()) {
  qsizetype last = 0;
  QRegularExpressionMatchIterator it = m_pattern.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    if (m.capturedStart() > last) m_parts.append(text.mid(last, m.capturedStart() - last));
    m_parts.append(kPlaceholder);
    last = m.capturedEnd();
  }
  if (last < text.size()) m_parts.append(text.mid(last));
}

std::optional<TemplateMatch> Template::match(const QString& text, qsizetype startFrom) const {
  qint64 work = 0;
  const std::optional<qsizetype> end = matchEnd(text, startFrom, work);
  if (!end) return std::nullopt;
  // The matched pieces joined are the text between the two positions: literals stand where they are matched and
  // each placeholder takes what lies between them.
  return TemplateMatch{text.mid(startFrom, *end - startFrom), startFrom, *end};
}

std::optional<qsizetype> Template::matchEnd(QStringView text, qsizetype startFrom, qint64& work) const {
  if (m_parts.isEmpty()) return std::nullopt;
  qsizetype cursor = startFrom;
  for (qsizetype i = 0; i < m_parts.size(); ++i) {
    const QString& part = m_parts.at(i);
    if (part != kPlaceholder) {
      work += part.size();
      if (cursor > text.size() || text.mid(cursor, std::min(part.size(), text.size() - cursor)) != part)
        return std::nullopt;
      cursor += part.size();
      continue;
    }
    if (i + 1 == m_parts.size()) {
      cursor = text.size();
      continue;
    }
    const QString& next = m_parts.at(i + 1);
    if (next == kPlaceholder) return std::nullopt;
    const qsizetype at = text.indexOf(next, cursor);
    work += (at < 0 ? text.size() : at + next.size()) - cursor;
    if (at < 0) return std::nullopt;
    cursor = at;
  }
  return cursor;
}

std::optional<qsizetype> Template::firstMatchFrom(const QString& text, qsizetype from, bool* tooComplex) const {
  if (tooComplex) *tooComplex = false;
  if (m_parts.isEmpty()) return std::nullopt;
  const qint64 budget = kWorkBase + kWorkPerChar * text.size();
  qint64 work = 0;
  const QString& first = m_parts.first();
  const bool literalFirst = first != kPlaceholder;
  const QString& second = m_parts.size() > 1 ? m_parts.at(1) : QString();
  qsizetype p = from;
  while (p <= text.size()) {
    if (literalFirst) {
      // Only where the first literal stands can the template match.
      const qsizetype at = text.indexOf(first, p);
      work += (at < 0 ? text.size() : at) - p + 1;
      if (at < 0) return std::nullopt;
      p = at;
    }
    if (matchEnd(text, p, work)) return p;
    if (work > budget) {
      if (tooComplex) *tooComplex = true;
      return std::nullopt;
    }
    if (literalFirst || second.isEmpty() || second == kPlaceholder) {
      // A leading placeholder alone matches anywhere; two in a row nowhere.
      if (!literalFirst) return std::nullopt;
      ++p;
      continue;
    }
    // A leading placeholder reaches to the next occurrence of the literal after it, wherever it starts before
    // that: only a start past that occurrence can match differently.
    const qsizetype at = text.indexOf(second, p);
    work += (at < 0 ? text.size() : at) - p + 1;
    if (at < 0) return std::nullopt;
    p = at + 1;
  }
  return std::nullopt;
}
