#include "core/calculator/variable_mapper.h"

#include <algorithm>

bool VariableMapper::needsMapping(const QString& name) {
  if (name.isEmpty()) return true;
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name.at(i).unicode();
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
    const bool digit = c >= u'0' && c <= u'9';
    if (!letter && !(digit && i > 0)) return true;
  }
  return false;
}

MapperResult VariableMapper::mapVariables(const QString& expression, const OrderedMap<CalcValue>& variables) {
  MapperResult result;
  Names names;
  for (const auto& [name, value] : variables) {
    names.add(name);
    const QString* mapped = names.mapping.find(name);
    result.variables.insert(mapped ? *mapped : name, value);
  }
  result.mapping = names.mapping;
  result.expression = names.rewrite(expression);
  return result;
}

namespace {

// A name that an earlier replacement may bring about: one that can overlap an evaluator name written into the
// expression ("var_" and digits) at its start or its end, or hold one whole. Such names are tried on every
// expression; any other name is replaced only where the given expression holds it.
bool mayBeWritten(const QString& name) {
  if (name.isEmpty()) return true;
  const QChar first = name.front();
  return (first >= QLatin1Char('0') && first <= QLatin1Char('9')) || first == QLatin1Char('_') ||
         name.startsWith(QLatin1String("r_")) || name.startsWith(QLatin1String("ar_")) ||
         name.endsWith(QLatin1Char('v')) || name.endsWith(QLatin1String("va")) || name.endsWith(QLatin1String("var")) ||
         name.contains(QLatin1String("var_"));
}

}  // namespace

void VariableMapper::Names::add(const QString& name) {
  if (!needsMapping(name) || mapping.contains(name)) return;
  const qsizetype position = mapping.size();
  const QString mapped = QStringLiteral("var_") + QString::number(position);
  mapping.insert(name, mapped);
  given.insert(mapped, name);
  if (mayBeWritten(name)) {
    m_tried.append(position);
    return;
  }
  m_position.insert(name, position);
  m_firsts.insert(name.front());
  const auto at = std::lower_bound(m_lengths.begin(), m_lengths.end(), name.size());
  if (at == m_lengths.end() || *at != name.size()) m_lengths.insert(at, name.size());
}

QString VariableMapper::Names::givenName(const QString& name) const {
  if (mapping.isEmpty()) return name;
  const auto it = given.constFind(name);
  if (it != given.constEnd()) return *it;
  return mapping.contains(name) ? QString() : name;
}

QString VariableMapper::Names::rewrite(const QString& expression) const {
  if (mapping.isEmpty()) return expression;
  QList<qsizetype> found = m_tried;
  for (qsizetype p = 0; p < expression.size(); ++p) {
    if (!m_firsts.contains(expression.at(p))) continue;
    for (const qsizetype length : m_lengths) {
      if (p + length > expression.size()) break;
      const auto it = m_position.constFind(expression.mid(p, length));
      if (it != m_position.constEnd()) found.append(*it);
    }
  }
  const QList<std::pair<QString, QString>>& entries = mapping.entries();
  // Longest first, so a name is never cut by a shorter name it contains (a-bc before a-b); equal lengths in map
  // order.
  std::sort(found.begin(), found.end(), [&entries](qsizetype a, qsizetype b) {
    const qsizetype la = entries[a].first.size(), lb = entries[b].first.size();
    return la != lb ? la > lb : a < b;
  });
  found.erase(std::unique(found.begin(), found.end()), found.end());
  QString text = expression;
  for (const qsizetype i : std::as_const(found)) text.replace(entries[i].first, entries[i].second);
  return text;
}
