/*
 * Reads and writes the language list with its total, tolerating a missing or malformed list.
 */
#include "core/api/models/language_support_lists.h"

#include "core/api/models/record_json.h"

using namespace record_json;

LanguageSupportLists LanguageSupportLists::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("LanguageSupportLists"));
  LanguageSupportLists r;
  // The total is taken as sent, not counted, so it can differ from list.size() when elements are
  // skipped.
  r.total = optInt(json, "total").value_or(0);
  auto it = json.find("list");
  if (it != json.end() && it->is_array()) {
    for (const Json& element : *it) {
      if (element.is_object()) r.list.append(models::LanguageSupportItem::fromJson(element));
    }
  }
  return r;
}

Json LanguageSupportLists::toJson() const {
  Json j = Json::object();
  j["total"] = total;
  j["list"] = recordsToJson(list);
  return j;
}
