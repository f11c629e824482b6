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
  result.expression = expression;
  if (result.mapping.isEmpty()) return result;
  // Longest first, so a name is never cut by a shorter name it contains (a-bc before a-b).
  QList<std::pair<QString, QString>> order = result.mapping.entries();
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  for (const auto& [name, mapped] : order) result.expression.replace(name, mapped);
  return result;
}
