#pragma once
#include <QList>
#include <QString>
#include <optional>

#include "core/util/json.h"

// One instruction type: a group of the configuration menu.
struct InstructionTypeRes {
  std::optional<qint64> createTime;
  std::optional<QString> desc;
  std::optional<qint64> id;
  std::optional<QString> name;
  std::optional<QString> iconUrl;
  qint64 sort = -1;  // -1 when the server gives none

  static InstructionTypeRes fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const InstructionTypeRes&) const = default;
};

// Reply of "/instruction/type/listAll".
struct InstructionTypeListResponse {
  QList<InstructionTypeRes> data;
  std::optional<qint64> code;
  std::optional<QString> msg;

  static InstructionTypeListResponse fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const InstructionTypeListResponse&) const = default;
};
