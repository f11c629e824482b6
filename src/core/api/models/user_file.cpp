/*
 * Reads and writes the rows of the file list and the reply that carries them. Each field is read
 * strictly, so one row with a wrongly typed value fails the whole reply and not just that row.
 */
#include "core/api/models/user_file.h"

#include "core/api/models/record_json.h"

using namespace record_json;

UserFile UserFile::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("UserFile"));
  UserFile f;
  f.id = optInt(json, "id");
  f.businessType = optInt(json, "businessType");
  f.storageType = optInt(json, "storageType");
  // Integers only: unlike the creation time of UserConfigFile, a number sent as text fails here.
  f.createTime = optInt(json, "createTime");
  f.businessId = optInt(json, "businessId");
  f.fileKey = optString(json, "fileKey");
  f.fileUrl = optString(json, "fileUrl");
  f.fileName = optString(json, "fileName");
  f.userId = optInt(json, "userId");
  f.imei = optString(json, "imei");
  f.enable = optInt(json, "enable");
  return f;
}

Json UserFile::toJson() const {
  Json j = Json::object();
  // Empty fields are written as null and their keys stay in the object; fromJson() reads them back
  // as empty.
  j["id"] = record_json::toJson(id);
  j["businessType"] = record_json::toJson(businessType);
  j["storageType"] = record_json::toJson(storageType);
  j["createTime"] = record_json::toJson(createTime);
  j["businessId"] = record_json::toJson(businessId);
  j["fileKey"] = record_json::toJson(fileKey);
  j["fileUrl"] = record_json::toJson(fileUrl);
  j["fileName"] = record_json::toJson(fileName);
  j["userId"] = record_json::toJson(userId);
  j["imei"] = record_json::toJson(imei);
  j["enable"] = record_json::toJson(enable);
  return j;
}

UserFileListResponse UserFileListResponse::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("UserFileListResponse"));
  UserFileListResponse r;
  r.data = optRecordList<UserFile>(json, "data").value_or(QList<UserFile>());
  // Kept in the record, with msg, so a caller can tell an empty list from a refusal.
  r.code = optInt(json, "code");
  r.msg = optString(json, "msg");
  return r;
}
