#pragma once
#include <QString>
#include <optional>

#include "core/util/json.h"

// The reply of "/file/upload", for new files and replacements alike.
struct UploadFileResponse {
  bool success = false;  // "code" is the integer 0
  std::optional<qint64> code;
  std::optional<QString> msg;  // the server's word on a refusal
  std::optional<Json> data;    // the stored file; its "id" is the cloud file id

  static UploadFileResponse fromJson(const Json& json);
  bool operator==(const UploadFileResponse&) const = default;
};

// The reply of "/file/remove".
struct DeleteFileResponse {
  std::optional<bool> data;  // true when the file was removed

  static DeleteFileResponse fromJson(const Json& json);
  bool operator==(const DeleteFileResponse&) const = default;
};

// The reply of "/file/capacity": the capacity figure as the server gives it.
struct UserCapacityResponse {
  QString data;

  static UserCapacityResponse fromJson(const Json& json);
  bool operator==(const UserCapacityResponse&) const = default;
};
