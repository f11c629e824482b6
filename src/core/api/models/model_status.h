#pragma once
#include <QList>
#include <QString>
#include <optional>

#include "core/util/json.h"

// One status item that the device information cards show for a model. All fields nullable.
struct ModelStatus {
  std::optional<QString> id;
  std::optional<QString> code;
  std::optional<QString> configName;
  std::optional<QString> displayContent;
  std::optional<QString> cmd;
  std::optional<QString> startFlag;
  std::optional<QString> type;
  std::optional<QString> endFlag;
  std::optional<qint64> sort;
  std::optional<qint64> enable;

  static ModelStatus fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const ModelStatus&) const = default;
};

// Reply of "/status/list/" + model code.
struct ModelStatusListResponse {
  QList<ModelStatus> data;
  std::optional<qint64> code;
  std::optional<QString> msg;

  static ModelStatusListResponse fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const ModelStatusListResponse&) const = default;
};
