/*
 * Converts the server's device model records, and the replies that carry them, to structs and
 * back. A list reply has two readers: fromAnswer lets a failed read reach its caller, while
 * fromJson runs that same reader, logs the failure and returns an empty list. Models in both kinds
 * of reply go through DeviceModel::fromJson, so one model without its required field fails the
 * read around it. Reading and writing share the key names, so a renamed key must change on both
 * sides.
 */
#include "core/api/models/device_model.h"

#include "core/api/models/record_json.h"
#include "core/app/diagnostics.h"

using namespace record_json;

DeviceModel DeviceModel::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("DeviceModel"));
  DeviceModel m;
  m.id = optInt(json, "id");
  m.modelCode = optString(json, "modelCode");
  m.modelDescription = optString(json, "modelDescription");
  m.baudRate = optString(json, "baudRate");
  m.serialPort = optString(json, "serialPort");
  m.serialPortName = optString(json, "serialPortName");
  // The one field whose absence ends the read. The test is on the optional, not on the list, so a
  // list that was read but holds nothing passes.
  auto types = optIntList(json, "deviceTypeId");
  if (!types) throw RecordReadError(QStringLiteral("\"deviceTypeId\": required, got Null"));
  m.deviceTypeId = *types;
  m.prefixSuffixEnabled = optInt(json, "prefixSuffixEnabled");
  m.commandPrefix = optString(json, "commandPrefix");
  m.commandSuffix = optString(json, "commandSuffix");
  m.tags = optString(json, "tags");
  m.modelImages = optStringList(json, "modelImages");
  m.serialPortImage = optStringList(json, "serialPortImage");
  m.drivers = optStringList(json, "drivers");
  m.updateTime = optInt(json, "updateTime");
  m.protocol = optInt(json, "protocol");
  m.mcTypeAlias = optStringList(json, "mcTypeAlias");
  m.interval = optString(json, "interval");
  m.openLogCmd = optString(json, "openLogCmd");
  m.defaultConfigFileName = optString(json, "defaultConfigFileName");
  m.defaultConfigFileUrl = optString(json, "defaultConfigFileUrl");
  return m;
}

Json DeviceModel::toJson() const {
  Json j = Json::object();
  // The record_json qualifier is needed despite the using directive: inside this member function a
  // plain toJson finds the member, which takes no argument, and hides the namespace's functions.
  j["id"] = record_json::toJson(id);
  j["modelCode"] = record_json::toJson(modelCode);
  j["modelDescription"] = record_json::toJson(modelDescription);
  j["baudRate"] = record_json::toJson(baudRate);
  j["serialPort"] = record_json::toJson(serialPort);
  j["serialPortName"] = record_json::toJson(serialPortName);
  j["deviceTypeId"] = record_json::toJson(std::optional<QList<qint64>>(deviceTypeId));
  j["prefixSuffixEnabled"] = record_json::toJson(prefixSuffixEnabled);
  j["commandPrefix"] = record_json::toJson(commandPrefix);
  j["commandSuffix"] = record_json::toJson(commandSuffix);
  j["tags"] = record_json::toJson(tags);
  j["modelImages"] = record_json::toJson(modelImages);
  j["serialPortImage"] = record_json::toJson(serialPortImage);
  j["drivers"] = record_json::toJson(drivers);
  j["updateTime"] = record_json::toJson(updateTime);
  j["protocol"] = record_json::toJson(protocol);
  j["mcTypeAlias"] = record_json::toJson(mcTypeAlias);
  j["interval"] = record_json::toJson(interval);
  j["openLogCmd"] = record_json::toJson(openLogCmd);
  j["defaultConfigFileName"] = record_json::toJson(defaultConfigFileName);
  j["defaultConfigFileUrl"] = record_json::toJson(defaultConfigFileUrl);
  return j;
}

ModelResponse ModelResponse::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("ModelResponse"));
  ModelResponse r;
  // Without data an empty object is read in its place; that object lacks deviceTypeId, so the read
  // throws instead of giving a blank model.
  const Json* data = present(json, "data");
  r.data = DeviceModel::fromJson(data ? *data : Json::object());
  r.code = optInt(json, "code");
  r.msg = optString(json, "msg");
  return r;
}

Json ModelResponse::toJson() const {
  Json j = Json::object();
  j["data"] = data.toJson();
  j["code"] = record_json::toJson(code);
  j["msg"] = record_json::toJson(msg);
  return j;
}

ModelListResponse ModelListResponse::fromAnswer(const Json& json) {
  requireObject(json, QStringLiteral("ModelListResponse"));
  ModelListResponse r;
  // A missing list counts as an empty one, so {"code": 0} reads as a reply with no models.
  r.data = optRecordList<DeviceModel>(json, "data").value_or(QList<DeviceModel>());
  r.code = optInt(json, "code");
  r.msg = optString(json, "msg");
  return r;
}

ModelListResponse ModelListResponse::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("ModelListResponse"));
  // For {"code": 0, "data": [{"id": 5}]} the model lacks deviceTypeId, so fromAnswer throws; the
  // result then has no models, keeps code 0 and, as the reply has no msg, takes the fallback text.
  try {
    return fromAnswer(json);
  } catch (const RecordReadError& e) {
    const QString line = QStringLiteral("Error parsing ModelListResponse: ") + e.text();
    consoleLine(line);
    // The list silently comes back empty, so the application log must say why.
    diag(line);
  }
  ModelListResponse r;
  r.code = optInt(json, "code");
  r.msg = optString(json, "msg").value_or(QStringLiteral("Failed to parse response"));
  return r;
}

Json ModelListResponse::toJson() const {
  Json j = Json::object();
  j["data"] = recordsToJson(data);
  j["code"] = record_json::toJson(code);
  j["msg"] = record_json::toJson(msg);
  return j;
}

ModelListRequest ModelListRequest::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("ModelListRequest"));
  return ModelListRequest{optString(json, "modelCode")};
}

Json ModelListRequest::toJson() const {
  Json j = Json::object();
  // An unset code leaves the key out and the body is {}; a code that is set but empty still gets
  // its key.
  if (modelCode) j["modelCode"] = record_json::toJson(*modelCode);
  return j;
}
