/*
 * Converts a language entry from and to JSON, with empty text for a missing field.
 */
#include "core/api/models/language_support_item.h"

#include "core/api/models/record_json.h"

using namespace record_json;

namespace models {

LanguageSupportItem LanguageSupportItem::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("LanguageSupportItem"));
  // The values follow the order of the struct's members; both are QString, so a swap would still
  // compile.
  return LanguageSupportItem{optString(json, "lang").value_or(QString()),
                             optString(json, "laneName").value_or(QString())};
}

Json LanguageSupportItem::toJson() const {
  Json j = Json::object();
  j["lang"] = record_json::toJson(lang);
  j["laneName"] = record_json::toJson(laneName);
  return j;
}

}  // namespace models
