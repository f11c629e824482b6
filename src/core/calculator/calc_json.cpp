#include "core/calculator/calc_json.h"

using record_json::RecordReadError;

namespace calc_json {
namespace {
[[noreturn]] void wrongType(const char* key, const char* wanted, const Json& value) {
  throw RecordReadError(QStringLiteral("\"%1\": expected %2, got %3")
                            .arg(QString::fromUtf8(key), QString::fromUtf8(wanted), record_json::typeName(value)));
}
}  // namespace

const Json& required(const Json& object, const char* key) {
  if (!object.is_object()) wrongType(key, "Map", object);
  const auto it = object.find(key);
  if (it == object.end()) throw RecordReadError(QStringLiteral("Missing required key \"%1\"").arg(key));
  return *it;
}

QString requiredString(const Json& object, const char* key) {
  const Json& value = required(object, key);
  if (!value.is_string()) wrongType(key, "String", value);
  return QString::fromStdString(value.get_ref<const std::string&>());
}

qint64 requiredInt(const Json& object, const char* key) {
  const Json& value = required(object, key);
  if (!value.is_number_integer()) wrongType(key, "int", value);
  return value.get<qint64>();
}

const Json& requiredObject(const Json& object, const char* key) {
  const Json& value = required(object, key);
  if (!value.is_object()) wrongType(key, "Map", value);
  return value;
}

const Json& requiredArray(const Json& object, const char* key) {
  const Json& value = required(object, key);
  if (!value.is_array()) wrongType(key, "List", value);
  return value;
}

QList<Json> objectList(const Json& array, const char* key) {
  QList<Json> items;
  items.reserve(static_cast<qsizetype>(array.size()));
  for (const Json& element : array) {
    if (!element.is_object()) wrongType(key, "Map", element);
    items.append(element);
  }
  return items;
}

}  // namespace calc_json
