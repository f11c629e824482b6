/*
 * Turns single members of a JSON object into optional typed values and writes such values back as
 * JSON. Each opt reader goes through present(), which folds absent and null into one "nothing",
 * then checks the JSON type strictly; a mismatch goes to wrongType(), whose RecordReadError ends
 * the read of the whole record. The toJson overloads run the other way and write nothing as null,
 * so a record written and read again keeps its empty fields empty.
 */
#include "core/api/models/record_json.h"

#include <string_view>

namespace record_json {
namespace {

// Never returns, which is why the opt readers can end on this call without a return statement. The
// text has the form: "id": expected int, got String.
[[noreturn]] void wrongType(const char* key, const char* wanted, const Json& value) {
  throw RecordReadError(QStringLiteral("\"%1\": expected %2, got %3")
                            .arg(QString::fromUtf8(key), QString::fromUtf8(wanted), typeName(value)));
}

}  // namespace

QString typeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return QStringLiteral("Null");
    case Json::value_t::object: return QStringLiteral("Map");
    case Json::value_t::array: return QStringLiteral("List");
    case Json::value_t::string: return QStringLiteral("String");
    case Json::value_t::boolean: return QStringLiteral("bool");
    // The parser keeps non-negative integers as unsigned and negative ones as signed; both carry
    // one name in the error texts.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return QStringLiteral("int");
    case Json::value_t::number_float: return QStringLiteral("double");
    default: return QStringLiteral("unknown");
  }
}

// Records call this first: present() answers nullptr for a value that is no object, so without
// this check a list or a number would read as a record with all fields empty.
void requireObject(const Json& value, const QString& record) {
  if (!value.is_object()) {
    throw RecordReadError(QStringLiteral("%1: expected Map, got %2").arg(record, typeName(value)));
  }
}

// A record's fields are looked up by name in objects of a dozen keys, thousands of times in a large catalogue:
// lengths are compared before bytes, and the key's length is taken once (the object's find takes it per key).
const Json* present(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const std::string_view name(key);
  for (const auto& [member, value] : object.get_ref<const Json::object_t&>()) {
    if (std::string_view(member) == name) return value.is_null() ? nullptr : &value;
  }
  return nullptr;
}

std::optional<qint64> optInt(const Json& object, const char* key) {
  const Json* value = present(object, key);
  if (!value) return std::nullopt;
  // No conversion takes place: 3 reads, while 3.0 is a float and "3" a string, and both fail.
  if (value->is_number_integer()) return value->get<qint64>();
  wrongType(key, "int", *value);
}

std::optional<QString> optString(const Json& object, const char* key) {
  const Json* value = present(object, key);
  if (!value) return std::nullopt;
  if (value->is_string()) return QString::fromStdString(value->get_ref<const std::string&>());
  wrongType(key, "String", *value);
}

std::optional<bool> optBool(const Json& object, const char* key) {
  const Json* value = present(object, key);
  if (!value) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  wrongType(key, "bool", *value);
}

std::optional<QList<qint64>> optIntList(const Json& object, const char* key) {
  const Json* value = present(object, key);
  if (!value) return std::nullopt;
  // Only an absent or null key gives nothing; an empty array gives an empty list.
  if (!value->is_array()) wrongType(key, "List<int>", *value);
  QList<qint64> items;
  items.reserve(static_cast<qsizetype>(value->size()));
  for (const Json& element : *value) {
    // One bad element fails the whole list, null included: [1, null] ends in "expected List<int>,
    // got Null".
    if (!element.is_number_integer()) wrongType(key, "List<int>", element);
    items.append(element.get<qint64>());
  }
  return items;
}

std::optional<QStringList> optStringList(const Json& object, const char* key) {
  const Json* value = present(object, key);
  if (!value) return std::nullopt;
  if (!value->is_array()) wrongType(key, "List<String>", *value);
  QStringList items;
  items.reserve(static_cast<qsizetype>(value->size()));
  for (const Json& element : *value) {
    if (!element.is_string()) wrongType(key, "List<String>", element);
    items.append(QString::fromStdString(element.get_ref<const std::string&>()));
  }
  return items;
}

// Gives a copy of the object, so the result stays valid after the parsed text's tree is gone.
std::optional<Json> optObject(const Json& object, const char* key) {
  const Json* value = present(object, key);
  if (!value) return std::nullopt;
  if (!value->is_object()) wrongType(key, "Map", *value);
  return *value;
}

Json toJson(const std::optional<qint64>& value) { return value ? Json(*value) : Json(nullptr); }

Json toJson(const std::optional<QString>& value) { return value ? toJson(*value) : Json(nullptr); }

Json toJson(const std::optional<bool>& value) { return value ? Json(*value) : Json(nullptr); }

Json toJson(const QString& value) { return Json(value.toStdString()); }

// Nothing becomes null and an empty list becomes [], the same difference that optIntList reads
// back.
Json toJson(const std::optional<QList<qint64>>& value) {
  if (!value) return nullptr;
  Json list = Json::array();
  for (qint64 item : *value) list.push_back(item);
  return list;
}

Json toJson(const std::optional<QStringList>& value) {
  if (!value) return nullptr;
  Json list = Json::array();
  for (const QString& item : *value) list.push_back(item.toStdString());
  return list;
}

}  // namespace record_json
