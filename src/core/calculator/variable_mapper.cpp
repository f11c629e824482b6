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
  int counter = 0;
  for (const auto& [name, value] : variables) {
    if (needsMapping(name)) {
      const QString mapped = QStringLiteral("var_") + QString::number(counter++);
      result.mapping.insert(name, mapped);
      result.variables.insert(mapped, value);
    } else {
      result.variables.insert(name, value);
    }
  }
  result.expression = rewrite(expression, result.mapping);
  return result;
}

QString VariableMapper::rewrite(const QString& expression, const OrderedMap<QString>& mapping) {
  if (mapping.isEmpty()) return expression;
  // Longest first, so a name is never cut by a shorter name it contains (a-bc before a-b).
  QList<std::pair<QString, QString>> order = mapping.entries();
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  QString text = expression;
  for (const auto& [name, mapped] : order) text.replace(name, mapped);
  return text;
}

void VariableMapper::Names::add(const QString& name) {
  if (!needsMapping(name) || mapping.contains(name)) return;
  const QString mapped = QStringLiteral("var_") + QString::number(mapping.size());
  mapping.insert(name, mapped);
  given.insert(mapped, name);
}

QString VariableMapper::Names::givenName(const QString& name) const {
  if (mapping.isEmpty()) return name;
  const auto it = given.constFind(name);
  if (it != given.constEnd()) return *it;
  return mapping.contains(name) ? QString() : name;
}
