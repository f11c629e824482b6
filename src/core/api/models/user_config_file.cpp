/*
 * Reads and writes the records of the configuration file list. Fields go through the strict
 * readers of record_json, except the creation time, which accepts two forms and never fails the
 * read. One entry with another field of the wrong type therefore fails the whole list.
 */
#include "core/api/models/user_config_file.h"

#include "core/api/models/record_json.h"

#include <limits>

using namespace record_json;

namespace {
// "createTime" is a count of milliseconds as a number or as a text holding one; anything else (a fraction, a text
// that is no integer) reads as absent instead of failing the whole list.
std::optional<qint64> createTimeOf(const Json& json) {
  const Json* value = present(json, "createTime");
  if (!value) return std::nullopt;
  if (value->is_number_integer()) {
    // is_number_integer() holds for unsigned values too, and those above the qint64 maximum would
    // turn negative in get<qint64>(). So 9223372036854775807 is kept and 9223372036854775808 reads
    // as absent.
    if (value->is_number_unsigned() && value->get<quint64>() > quint64(std::numeric_limits<qint64>::max())) {
      return std::nullopt;
    }
    return value->get<qint64>();
  }
  if (!value->is_string()) return std::nullopt;
  bool ok = false;
  // "1700000000000" gives that number; "12.5" and an empty text leave ok false.
  const qint64 ms = QString::fromStdString(value->get<std::string>()).toLongLong(&ok);
  return ok ? std::optional<qint64>(ms) : std::nullopt;
}
}  // namespace

UserConfigFile UserConfigFile::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("UserConfigFile"));
  UserConfigFile f;
  f.id = optInt(json, "id");
  f.createTime = createTimeOf(json);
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
  // The namespace has to be named: inside this method a plain toJson finds the member and hides
  // the free functions.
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
  // An absent or null "data" reads as an empty list, while a "data" that is no list fails.
  r.data = optRecordList<UserConfigFile>(json, "data").value_or(QList<UserConfigFile>());
  optInt(json, "code");
  optString(json, "msg");
  return r;
}
