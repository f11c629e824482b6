/*
 * Converts the server's detailed command descriptions to structs and back. A reply holds a list of
 * commands; each command holds its input parameters, with their choices and value ranges, and its
 * result parameters, which have choices too. Each level reads its own fields and hands nested
 * lists to the reader of the next level. Nothing here catches a read error, so one bad nested
 * record fails the read of the whole reply. Each key appears once in a reader and once in its
 * writer, and the two must stay the same.
 */
#include "core/api/models/instruction_detail_vo.h"

#include "core/api/models/record_json.h"

using namespace record_json;

// The same item type serves input parameters and result parameters, so a change to its keys
// affects both branches of a command.
ParamItemVO ParamItemVO::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("ParamItemVO"));
  ParamItemVO p;
  p.id = optInt(json, "id");
  p.name = optString(json, "name");
  p.sort = optInt(json, "sort");
  p.value = optString(json, "value");
  return p;
}

Json ParamItemVO::toJson() const {
  Json j = Json::object();
  j["id"] = record_json::toJson(id);
  j["name"] = record_json::toJson(name);
  j["sort"] = record_json::toJson(sort);
  j["value"] = record_json::toJson(value);
  return j;
}

DataRangeVO DataRangeVO::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("DataRangeVO"));
  // The values are matched to the fields by position, not by name. Both have the same type, so
  // swapping them would still compile and would turn the range upside down.
  return DataRangeVO{optString(json, "maxValue"), optString(json, "minValue")};
}

Json DataRangeVO::toJson() const {
  Json j = Json::object();
  j["maxValue"] = record_json::toJson(maxValue);
  j["minValue"] = record_json::toJson(minValue);
  return j;
}

InstructionParamVO InstructionParamVO::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("InstructionParamVO"));
  InstructionParamVO p;
  p.defaultVal = optString(json, "defaultVal");
  p.enabledFlag = optInt(json, "enabledFlag");
  p.executeFlag = optString(json, "executeFlag");
  p.id = optInt(json, "id");
  // The limits are read as text, like the default value, so code that compares them as numbers has
  // to convert them first.
  p.maxValue = optString(json, "maxValue");
  p.minValue = optString(json, "minValue");
  p.msg = optString(json, "msg");
  p.name = optString(json, "name");
  // The optional is kept as it comes, so a parameter without this list stays distinct from one
  // whose list is empty. Code that walks the items must check for a value first.
  p.paramItemVO = optRecordList<ParamItemVO>(json, "paramItemVO");
  p.sort = optInt(json, "sort");
  p.type = optString(json, "type");
  p.unit = optString(json, "unit");
  // A parameter can carry several ranges here, besides the single minValue and maxValue pair read
  // above; this reader neither merges nor compares them.
  p.dataRangeVO = optRecordList<DataRangeVO>(json, "dataRangeVO");
  return p;
}

Json InstructionParamVO::toJson() const {
  Json j = Json::object();
  j["defaultVal"] = record_json::toJson(defaultVal);
  j["enabledFlag"] = record_json::toJson(enabledFlag);
  j["executeFlag"] = record_json::toJson(executeFlag);
  j["id"] = record_json::toJson(id);
  j["maxValue"] = record_json::toJson(maxValue);
  j["minValue"] = record_json::toJson(minValue);
  j["msg"] = record_json::toJson(msg);
  j["name"] = record_json::toJson(name);
  // Nested lists go through recordsToJson, while plain fields use the record_json::toJson
  // overloads, qualified because the member of the same name would hide them.
  j["paramItemVO"] = recordsToJson(paramItemVO);
  j["sort"] = record_json::toJson(sort);
  j["type"] = record_json::toJson(type);
  j["unit"] = record_json::toJson(unit);
  j["dataRangeVO"] = recordsToJson(dataRangeVO);
  return j;
}

ResultParamVO ResultParamVO::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("ResultParamVO"));
  ResultParamVO r;
  r.enabledFlag = optInt(json, "enabledFlag");
  r.id = optInt(json, "id");
  r.index = optInt(json, "index");
  r.name = optString(json, "name");
  // Result parameters reuse the item reader, so an item that fails to read here stops the read
  // just as one under an input parameter does.
  r.paramItemVO = optRecordList<ParamItemVO>(json, "paramItemVO");
  r.sort = optInt(json, "sort");
  return r;
}

Json ResultParamVO::toJson() const {
  Json j = Json::object();
  j["enabledFlag"] = record_json::toJson(enabledFlag);
  j["id"] = record_json::toJson(id);
  j["index"] = record_json::toJson(index);
  j["name"] = record_json::toJson(name);
  j["paramItemVO"] = recordsToJson(paramItemVO);
  j["sort"] = record_json::toJson(sort);
  return j;
}

InstructionDetailVO InstructionDetailVO::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("InstructionDetailVO"));
  InstructionDetailVO d;
  d.content = optString(json, "content");
  d.id = optInt(json, "id");
  d.msg = optString(json, "msg");
  d.name = optString(json, "name");
  // Input and result parameters are separate lists with separate types, and either may be absent
  // without failing the read. No check ties them to content or resultContent.
  d.params = optRecordList<InstructionParamVO>(json, "params");
  d.queryCmd = optString(json, "queryCmd");
  d.resultContent = optString(json, "resultContent");
  d.resultParamVOS = optRecordList<ResultParamVO>(json, "resultParamVOS");
  d.resultSplit = optString(json, "resultSplit");
  d.sort = optInt(json, "sort");
  d.typeId = optString(json, "typeId");
  d.typeName = optString(json, "typeName");
  // The two flags around here are read as integers while executeFlag is read as a string, so they
  // cannot be tested in the same way.
  d.waitRespond = optInt(json, "waitRespond");
  d.showQueryCmd = optInt(json, "showQueryCmd");
  d.executeFlag = optString(json, "executeFlag");
  return d;
}

Json InstructionDetailVO::toJson() const {
  // The key is written for every field, set or not, so the object has the same 15 keys for any
  // command.
  Json j = Json::object();
  j["content"] = record_json::toJson(content);
  j["id"] = record_json::toJson(id);
  j["msg"] = record_json::toJson(msg);
  j["name"] = record_json::toJson(name);
  j["params"] = recordsToJson(params);
  j["queryCmd"] = record_json::toJson(queryCmd);
  j["resultContent"] = record_json::toJson(resultContent);
  j["resultParamVOS"] = recordsToJson(resultParamVOS);
  j["resultSplit"] = record_json::toJson(resultSplit);
  j["sort"] = record_json::toJson(sort);
  j["typeId"] = record_json::toJson(typeId);
  j["typeName"] = record_json::toJson(typeName);
  j["waitRespond"] = record_json::toJson(waitRespond);
  j["showQueryCmd"] = record_json::toJson(showQueryCmd);
  j["executeFlag"] = record_json::toJson(executeFlag);
  return j;
}

InstructionDetailResponse InstructionDetailResponse::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("InstructionDetailResponse"));
  InstructionDetailResponse r;
  // Unlike the nested lists, a missing list becomes an empty one here, so callers can loop over
  // data without a check but cannot tell {"code": 0} from {"code": 0, "data": []}.
  r.data = optRecordList<InstructionDetailVO>(json, "data").value_or(QList<InstructionDetailVO>());
  r.code = optInt(json, "code");
  r.msg = optString(json, "msg");
  return r;
}

Json InstructionDetailResponse::toJson() const {
  Json j = Json::object();
  // Because data is a plain list, a reply that came without one is written back with an empty
  // list.
  j["data"] = recordsToJson(data);
  j["code"] = record_json::toJson(code);
  j["msg"] = record_json::toJson(msg);
  return j;
}
