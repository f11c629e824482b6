/*
 * Converts a translation row from and to JSON, keeping id nullable but not the two texts.
 */
#include "core/api/models/language_item.h"

#include "core/api/models/record_json.h"

using namespace record_json;

LanguageItem LanguageItem::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("LanguageItem"));
  LanguageItem item;
  item.id = optInt(json, "id");
  // A row without a key is kept with an empty one, not refused here.
  item.key = optString(json, "key").value_or(QString());
  item.value = optString(json, "value").value_or(QString());
  return item;
}

Json LanguageItem::toJson() const {
  Json j = Json::object();
  j["id"] = record_json::toJson(id);
  j["key"] = record_json::toJson(key);
  j["value"] = record_json::toJson(value);
  return j;
}
