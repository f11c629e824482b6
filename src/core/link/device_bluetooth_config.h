#pragma once
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "core/util/json.h"

// One UUID triple in 16-bit short form ("fee0").
struct DeviceBluetoothConfig {
  QString serviceUuid;
  QString notifyCharacteristicUuid;
  QString writeCharacteristicUuid;
  std::optional<std::vector<std::pair<QString, QString>>> additionalCharacteristics;

  Json toJson() const;
  // Fails (nullopt, *error set) when one of the three UUID texts is missing or not a text.
  static std::optional<DeviceBluetoothConfig> fromJson(const Json& object, QString* error = nullptr);
  bool operator==(const DeviceBluetoothConfig& other) const = default;
};
