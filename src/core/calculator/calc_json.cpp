/*
 * Reads required members out of parsed JSON and writes JSON back as compact text. The typed
 * readers go through required, which refuses a parent that is no object and a missing key, and
 * then test the member's own type; each failure throws RecordReadError with the key in its
 * message. For writing, compactText hands one growing string to appendCompact, which recurses
 * through objects and arrays and leaves quoting and escapes to appendText.
 */
#include "core/calculator/calc_json.h"

#include <charconv>
#include <cmath>

using record_json::RecordReadError;

namespace calc_json {
namespace {
[[noreturn]] void wrongType(const char* key, const char* wanted, const Json& value) {
  throw RecordReadError(QStringLiteral("\"%1\": expected %2, got %3")
                            .arg(QString::fromUtf8(key), QString::fromUtf8(wanted), record_json::typeName(value)));
}
}  // namespace

void appendText(std::string& out, std::string_view text) {
  static const char* const hex = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += hex[(c >> 4) & 0xf];
          out += hex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void appendCompact(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        appendText(out, key);
        out += ':';
        appendCompact(out, member);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& element : value) {
        if (!first) out += ',';
        first = false;
        appendCompact(out, element);
      }
      out += ']';
      return;
    }
    case Json::value_t::string: appendText(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      if (!std::isfinite(d)) {
        out += "null";  // JSON has no such number; callers refuse these values before writing
        return;
      }
      char buffer[32];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
      const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
      out += text;
      // The shortest form of 3.0 is "3", which would read back as an integer, so it is written
      // "3.0". A text such as "1e+30" already reads as a real.
      if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
      return;
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
      // The longest 64-bit integers take 20 characters, sign included, so to_chars has room.
      char buffer[24];
      // Unsigned values are read as unsigned because those above the int64 maximum would not
      // survive the signed branch.
      const auto result = value.is_number_unsigned()
                              ? std::to_chars(buffer, buffer + sizeof buffer, value.get<std::uint64_t>())
                              : std::to_chars(buffer, buffer + sizeof buffer, value.get<std::int64_t>());
      out.append(buffer, result.ptr);
      return;
    }
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    default: out += "null"; return;
  }
}

QByteArray compactText(const Json& value) {
  std::string out;
  out.reserve(1 << 16);
  appendCompact(out, value);
  return QByteArray::fromStdString(out);
}

// The reference points into object, so object must outlive it. For a parent that is not an object,
// the message names the key that was sought.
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
  // The JSON type decides, not the value: 5 passes, while 5.0 is refused.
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

// key serves only to name the array in the error message.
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
