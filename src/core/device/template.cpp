#include "core/device/template.h"

Template::Template(const QString& text) : m_template(text), m_pattern(QStringLiteral("\\{(\\d+)\\}")) {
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
  if (m_parts.isEmpty()) return std::nullopt;
  qsizetype cursor = startFrom;
  QString matched;
  for (qsizetype i = 0; i < m_parts.size(); ++i) {
    const QString& part = m_parts.at(i);
    if (part != kPlaceholder) {
      if (cursor > text.size() || text.mid(cursor, part.size()) != part) return std::nullopt;
      matched += part;
      cursor += part.size();
      continue;
    }
    if (i + 1 == m_parts.size()) {
      matched += text.mid(cursor);
      cursor = text.size();
      continue;
    }
    const QString& next = m_parts.at(i + 1);
    if (next == kPlaceholder) return std::nullopt;
    const qsizetype at = text.indexOf(next, cursor);
    if (at < 0) return std::nullopt;
    matched += text.mid(cursor, at - cursor);
    cursor = at;
  }
  return TemplateMatch{matched, startFrom, cursor};
}
