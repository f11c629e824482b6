/*
 * Reads the replies of the file upload, removal and capacity calls, failing on a member of the
 * wrong type.
 */
#include "core/api/models/upload_file_response.h"

#include "core/api/models/record_json.h"

using namespace record_json;

UploadFileResponse UploadFileResponse::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("UploadFileResponse"));
  UploadFileResponse r;
  r.code = optInt(json, "code");
  // A reply without a code is no success: {"code": 0} gives true, {} and {"code": 500} give false.
  r.success = r.code && *r.code == 0;
  r.msg = optString(json, "msg");
  r.data = optObject(json, "data");
  return r;
}

DeleteFileResponse DeleteFileResponse::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("DeleteFileResponse"));
  DeleteFileResponse r;
  r.data = optBool(json, "data");
  // The results are dropped, but a code or msg of the wrong type still fails the read.
  optInt(json, "code");
  optString(json, "msg");
  return r;
}

UserCapacityResponse UserCapacityResponse::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("UserCapacityResponse"));
  UserCapacityResponse r;
  r.data = optString(json, "data").value_or(QString());
  optInt(json, "code");
  optString(json, "msg");
  return r;
}
