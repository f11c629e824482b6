#include "core/api/models/user_config_file.h"

#include "core/api/models/record_json.h"

using namespace record_json;

UserConfigFile UserConfigFile::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("UserConfigFile"));
  UserConfigFile f;
  f.id = optInt(json, "id");
  f.createTime = optInt(json, "createTime");
  f.fileKey = optString(json, "fileKey");
  f.fileUrl = optString(json, "fileUrl");
  f.fileName = optString(json, "fileName");
  f.userId = optInt(json, "userId");
  f.imei = optString(json, "imei");
  f.businessType = optInt(json, "businessType");
  f.fileAliasName = optString(json, "fileAliasName");
  f.fileDescription = optString(json, "fileDescription");
  f.businessId = optInt(json, "businessId");
  f.modelId = optInt(json, "modelId");
  return f;
}

Json UserConfigFile::toJson() const {
  Json j = Json::object();
  j["id"] = record_json::toJson(id);
  j["createTime"] = record_json::toJson(createTime);
  j["fileKey"] = record_json::toJson(fileKey);
  j["fileUrl"] = record_json::toJson(fileUrl);
  j["fileName"] = record_json::toJson(fileName);
  j["userId"] = record_json::toJson(userId);
  j["imei"] = record_json::toJson(imei);
  j["businessType"] = record_json::toJson(businessType);
  j["fileAliasName"] = record_json::toJson(fileAliasName);
  j["fileDescription"] = record_json::toJson(fileDescription);
  j["businessId"] = record_json::toJson(businessId);
  j["modelId"] = record_json::toJson(modelId);
  return j;
}

UserConfigFileListResponse UserConfigFileListResponse::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("UserConfigFileListResponse"));
  UserConfigFileListResponse r;
  r.data = optRecordList<UserConfigFile>(json, "data").value_or(QList<UserConfigFile>());
  optInt(json, "code");
  optString(json, "msg");
  return r;
}
