#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <variant>

#include "core/util/json.h"

// One value of the formula language: nothing, a boolean, a 64-bit integer, a 64-bit real or a text.
struct CalcValue {
  std::variant<std::monostate, bool, qint64, double, QString> data;

  CalcValue() = default;
  static CalcValue boolean(bool b) { return CalcValue(b); }
  static CalcValue integer(qint64 i) { return CalcValue(i); }
  static CalcValue real(double d) { return CalcValue(d); }
  static CalcValue text(QString s) { return CalcValue(std::move(s)); }

  bool isNull() const { return std::holds_alternative<std::monostate>(data); }
  bool isBool() const { return std::holds_alternative<bool>(data); }
  bool isInt() const { return std::holds_alternative<qint64>(data); }
  bool isReal() const { return std::holds_alternative<double>(data); }
  bool isNumber() const { return isInt() || isReal(); }
  bool isText() const { return std::holds_alternative<QString>(data); }

  bool toBool() const { return std::get<bool>(data); }
  qint64 toInt() const { return std::get<qint64>(data); }
  double toReal() const { return isInt() ? static_cast<double>(std::get<qint64>(data)) : std::get<double>(data); }
  const QString& toText() const { return std::get<QString>(data); }

  // The value as the diagnostic lines print it: texts bare, reals always with a point or exponent, null.
  QString printed() const;

 private:
  template <typename T>
  explicit CalcValue(T v) : data(std::move(v)) {}
};

// A map that keeps its insertion order and finds keys by hash; assigning an existing key keeps its place.
template <typename V>
class OrderedMap {
 public:
  void insert(const QString& key, V value) {
    const auto it = m_index.constFind(key);
    if (it != m_index.constEnd()) {
      m_entries[*it].second = std::move(value);
      return;
    }
    m_index.insert(key, m_entries.size());
    m_entries.append({key, std::move(value)});
  }
  bool contains(const QString& key) const { return m_index.contains(key); }
  const V* find(const QString& key) const {
    const auto it = m_index.constFind(key);
    return it == m_index.constEnd() ? nullptr : &m_entries[*it].second;
  }
  V value(const QString& key, const V& fallback = V()) const {
    const V* v = find(key);
    return v ? *v : fallback;
  }
  qsizetype size() const { return m_entries.size(); }
  bool isEmpty() const { return m_entries.isEmpty(); }
  QStringList keys() const {
    QStringList out;
    out.reserve(m_entries.size());
    for (const auto& e : m_entries) out.append(e.first);
    return out;
  }
  const QList<std::pair<QString, V>>& entries() const { return m_entries; }
  auto begin() const { return m_entries.cbegin(); }
  auto end() const { return m_entries.cend(); }
  bool operator==(const OrderedMap& other) const { return m_entries == other.m_entries; }

 private:
  QList<std::pair<QString, V>> m_entries;
  QHash<QString, qsizetype> m_index;
};

namespace calc_print {
// A real as its shortest round-trip text, with ".0" when it would otherwise read as an integer.
QString real(double d);
// A JSON value in the printed form the labels and diagnostic lines use: {key: value, ...}, [a, b], texts bare.
QString json(const Json& value);
template <typename V, typename F>
QString map(const OrderedMap<V>& m, F valueText) {
  QStringList parts;
  for (const auto& [key, value] : m) parts.append(key + QStringLiteral(": ") + valueText(value));
  return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}
}  // namespace calc_print
