/*
 * Converts the status items of a model and their list reply between JSON and structs. The items
 * keep absent fields null, and the reply falls back to an empty list. The field names and types
 * here must agree with the tables in record_events.cpp, which fill the same structs by another
 * path.
 */
#include "core/api/models/model_status.h"

#include "core/api/models/record_json.h"

using namespace record_json;

ModelStatus ModelStatus::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("ModelStatus"));
  ModelStatus s;
  // The id is text here, unlike the integer id of an instruction type.
  s.id = optString(json, "id");
  s.code = optString(json, "code");
  s.configName = optString(json, "configName");
  s.displayContent = optString(json, "displayContent");
  s.cmd = optString(json, "cmd");
  s.startFlag = optString(json, "startFlag");
  s.type = optString(json, "type");
  s.endFlag = optString(json, "endFlag");
  s.sort = optInt(json, "sort");
  s.enable = optInt(json, "enable");
  return s;
}

Json ModelStatus::toJson() const {
  Json j = Json::object();
  // Qualified because the member toJson hides the helper of the same name.
  j["id"] = record_json::toJson(id);
  j["code"] = record_json::toJson(code);
  j["configName"] = record_json::toJson(configName);
  j["displayContent"] = record_json::toJson(displayContent);
  j["cmd"] = record_json::toJson(cmd);
  j["startFlag"] = record_json::toJson(startFlag);
  j["type"] = record_json::toJson(type);
  j["endFlag"] = record_json::toJson(endFlag);
  j["sort"] = record_json::toJson(sort);
  j["enable"] = record_json::toJson(enable);
  return j;
}

ModelStatusListResponse ModelStatusListResponse::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("ModelStatusListResponse"));
  ModelStatusListResponse r;
  // Absent data becomes an empty list, so callers can loop over it without a null check.
  r.data = optRecordList<ModelStatus>(json, "data").value_or(QList<ModelStatus>());
  r.code = optInt(json, "code");
  r.msg = optString(json, "msg");
  return r;
}

Json ModelStatusListResponse::toJson() const {
  Json j = Json::object();
  j["data"] = recordsToJson(data);
  j["code"] = record_json::toJson(code);
  j["msg"] = record_json::toJson(msg);
  return j;
}
