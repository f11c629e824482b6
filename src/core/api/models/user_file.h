/*
 * Holds one file row and its list reply, with optionals keeping absent or null apart from real
 * values such as 0 or an empty text.
 */
#pragma once
#include <QList>
#include <QString>
#include <optional>

#include "core/util/json.h"

// One row of "/file/list". All fields nullable.
struct UserFile {
  std::optional<qint64> id;
  std::optional<qint64> businessType;
  std::optional<qint64> storageType;
  std::optional<qint64> createTime;
  std::optional<qint64> businessId;
  std::optional<QString> fileKey;
  std::optional<QString> fileUrl;
  std::optional<QString> fileName;
  std::optional<qint64> userId;
  std::optional<QString> imei;
  std::optional<qint64> enable;

  static UserFile fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const UserFile&) const = default;
};

// The reply of "/file/list".
struct UserFileListResponse {
  // Empty when "data" is absent or null; code and msg tell more about such a reply.
  QList<UserFile> data;
  std::optional<qint64> code;
  std::optional<QString> msg;

  static UserFileListResponse fromJson(const Json& json);
  bool operator==(const UserFileListResponse&) const = default;
};
