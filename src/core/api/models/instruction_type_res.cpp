/*
 * Turns instruction types and their list reply into structs and back, field by field. Nullable
 * fields stay null when absent, while the list and sort get defaults, so a round trip does not
 * restore a missing sort.
 */
#include "core/api/models/instruction_type_res.h"

#include "core/api/models/record_json.h"

using namespace record_json;

InstructionTypeRes InstructionTypeRes::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("InstructionTypeRes"));
  InstructionTypeRes t;
  t.createTime = optInt(json, "createTime");
  t.desc = optString(json, "desc");
  t.id = optInt(json, "id");
  t.name = optString(json, "name");
  t.iconUrl = optString(json, "iconUrl");
  t.sort = optInt(json, "sort").value_or(-1);
  return t;
}

Json InstructionTypeRes::toJson() const {
  Json j = Json::object();
  // The namespace must be spelled out: inside this member a bare toJson finds the member itself,
  // which takes no argument.
  j["createTime"] = record_json::toJson(createTime);
  j["desc"] = record_json::toJson(desc);
  j["id"] = record_json::toJson(id);
  j["name"] = record_json::toJson(name);
  j["iconUrl"] = record_json::toJson(iconUrl);
  j["sort"] = sort;
  return j;
}

InstructionTypeListResponse InstructionTypeListResponse::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("InstructionTypeListResponse"));
  InstructionTypeListResponse r;
  r.data = optRecordList<InstructionTypeRes>(json, "data").value_or(QList<InstructionTypeRes>());
  r.code = optInt(json, "code");
  r.msg = optString(json, "msg");
  return r;
}

Json InstructionTypeListResponse::toJson() const {
  Json j = Json::object();
  j["data"] = recordsToJson(data);
  j["code"] = record_json::toJson(code);
  j["msg"] = record_json::toJson(msg);
  return j;
}
