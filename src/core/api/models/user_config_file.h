/*
 * Holds one configuration file entry and the list reply around it; an empty optional stands for a
 * key that was absent or null, and toJson() writes it as null.
 */
#pragma once
#include <QList>
#include <QString>
#include <optional>

#include "core/util/json.h"

// One configuration file in the user's cloud space. All fields nullable.
struct UserConfigFile {
  std::optional<qint64> id;
  // Milliseconds, whether the server sent a number or a text.
  std::optional<qint64> createTime;
  std::optional<QString> fileKey;
  std::optional<QString> fileUrl;
  std::optional<QString> fileName;
  std::optional<qint64> userId;
  std::optional<QString> imei;
  std::optional<qint64> businessType;
  std::optional<QString> fileAliasName;
  std::optional<QString> fileDescription;
  std::optional<qint64> businessId;
  std::optional<qint64> modelId;

  static UserConfigFile fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const UserConfigFile&) const = default;
};

// The reply of "/file/configFile/list".
struct UserConfigFileListResponse {
  // Empty both for an empty list and for a reply without "data".
  QList<UserConfigFile> data;

  static UserConfigFileListResponse fromJson(const Json& json);
  bool operator==(const UserConfigFileListResponse&) const = default;
};
