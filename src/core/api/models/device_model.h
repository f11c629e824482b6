#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/util/json.h"

// One device model of the server's catalogue. Every field is nullable except deviceTypeId.
struct DeviceModel {
  std::optional<qint64> id;
  std::optional<QString> modelCode;
  std::optional<QString> modelDescription;
  std::optional<QString> baudRate;
  std::optional<QString> serialPort;
  std::optional<QString> serialPortName;
  QList<qint64> deviceTypeId;  // 1 wireless, 2 wired, 3 DVR
  std::optional<qint64> prefixSuffixEnabled;
  std::optional<QString> commandPrefix;
  std::optional<QString> commandSuffix;
  std::optional<QString> tags;
  std::optional<QStringList> modelImages;
  std::optional<QStringList> serialPortImage;
  std::optional<QStringList> drivers;
  std::optional<qint64> updateTime;
  std::optional<qint64> protocol;  // Bluetooth protocol number 1, 2 or 3
  std::optional<QStringList> mcTypeAlias;
  std::optional<QString> interval;
  std::optional<QString> openLogCmd;
  std::optional<QString> defaultConfigFileName;
  std::optional<QString> defaultConfigFileUrl;

  // Throws record_json::RecordReadError (also when deviceTypeId is absent or null).
  static DeviceModel fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const DeviceModel&) const = default;
};

// Reply of "/models/" + id.
struct ModelResponse {
  DeviceModel data;
  std::optional<qint64> code;
  std::optional<QString> msg;

  static ModelResponse fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const ModelResponse&) const = default;
};

// Reply of "/models/list". A reply that does not read gives an empty model list instead of failing.
struct ModelListResponse {
  QList<DeviceModel> data;
  std::optional<qint64> code;
  std::optional<QString> msg;

  static ModelListResponse fromJson(const Json& json);
  // The server's answer: a model that does not read fails the whole read (no empty list), so a malformed answer
  // is an error and never replaces good offline data.
  static ModelListResponse fromAnswer(const Json& json);
  Json toJson() const;
  bool operator==(const ModelListResponse&) const = default;
};

// Body of "/models/list".
struct ModelListRequest {
  std::optional<QString> modelCode;

  static ModelListRequest fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const ModelListRequest&) const = default;
};
