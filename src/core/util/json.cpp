#include "core/util/json.h"

namespace json {

Json parse(const QByteArray& bytes, QString* error) {
  try {
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
  } catch (const std::exception& e) {
    if (error) *error = QString::fromUtf8(e.what());
    return Json(Json::value_t::discarded);
  }
}

Json parse(const QString& text, QString* error) { return parse(text.toUtf8(), error); }

QString dump(const Json& value) {
  return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QByteArray dumpIndented(const Json& value) {
  return QByteArray::fromStdString(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

QString stringOr(const Json& object, const char* key, const QString& fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  return dump(*it);
}

}  // namespace json
