#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

#include "core/util/json.h"

// Typed reading and writing of server records: a present value of the wrong JSON type fails the read of the
// whole record (RecordReadError), absent and null read as nothing.
namespace record_json {

class RecordReadError : public std::runtime_error {
 public:
  explicit RecordReadError(const QString& text) : std::runtime_error(text.toStdString()) {}
  QString text() const { return QString::fromUtf8(what()); }
};

// The name of a JSON value's type as the error texts give it ("Map", "List", "String", "int", ...).
QString typeName(const Json& value);

// Fails unless value is a JSON object.
void requireObject(const Json& value, const QString& record);

// The value under key, nullptr when absent or null.
const Json* present(const Json& object, const char* key);

std::optional<qint64> optInt(const Json& object, const char* key);
std::optional<QString> optString(const Json& object, const char* key);
std::optional<bool> optBool(const Json& object, const char* key);
std::optional<QList<qint64>> optIntList(const Json& object, const char* key);
std::optional<QStringList> optStringList(const Json& object, const char* key);
// Any JSON object, kept as it is.
std::optional<Json> optObject(const Json& object, const char* key);

template <typename T>
std::optional<QList<T>> optRecordList(const Json& object, const char* key) {
  const Json* value = present(object, key);
  if (!value) return std::nullopt;
  if (!value->is_array()) {
    throw RecordReadError(
        QStringLiteral("\"%1\": expected List, got %2").arg(QString::fromUtf8(key), typeName(*value)));
  }
  QList<T> items;
  items.reserve(static_cast<qsizetype>(value->size()));
  for (const Json& element : *value) items.append(T::fromJson(element));
  return items;
}

Json toJson(const std::optional<qint64>& value);
Json toJson(const std::optional<QString>& value);
Json toJson(const std::optional<bool>& value);
Json toJson(const QString& value);
Json toJson(const std::optional<QList<qint64>>& value);
Json toJson(const std::optional<QStringList>& value);

template <typename T>
Json recordsToJson(const QList<T>& items) {
  Json list = Json::array();
  for (const T& item : items) list.push_back(item.toJson());
  return list;
}
template <typename T>
Json recordsToJson(const std::optional<QList<T>>& items) {
  return items ? recordsToJson(*items) : Json(nullptr);
}

// Reads value with T::fromJson; nullopt and *error set when the read fails.
template <typename T>
std::optional<T> tryRead(const Json& value, QString* error = nullptr) {
  try {
    return T::fromJson(value);
  } catch (const RecordReadError& e) {
    if (error) *error = e.text();
  }
  return std::nullopt;
}

}  // namespace record_json
