/*
 * Writes a Bluetooth UUID set as JSON and reads it back. Reading demands the three UUID texts
 * first and gives up at the earliest one that fails; the additional characteristics stay unset
 * when missing or not an object.
 */
#include "core/link/device_bluetooth_config.h"

Json DeviceBluetoothConfig::toJson() const {
  Json out = Json::object();
  out["serviceUuid"] = serviceUuid.toStdString();
  out["notifyCharacteristicUuid"] = notifyCharacteristicUuid.toStdString();
  out["writeCharacteristicUuid"] = writeCharacteristicUuid.toStdString();
  // An unset list is written as null and an empty one as {}, so reading the result back keeps the
  // two apart.
  if (additionalCharacteristics) {
    Json extra = Json::object();
    for (const auto& [key, value] : *additionalCharacteristics) extra[key.toStdString()] = value.toStdString();
    out["additionalCharacteristics"] = extra;
  } else {
    out["additionalCharacteristics"] = nullptr;
  }
  return out;
}

std::optional<DeviceBluetoothConfig> DeviceBluetoothConfig::fromJson(const Json& object, QString* error) {
  DeviceBluetoothConfig config;
  const auto required = [&](const char* key, QString& target) {
    // The order matters: the value is indexed only once it is known to be an object holding the
    // key.
    if (!object.is_object() || !object.contains(key) || !object[key].is_string()) {
      if (error) *error = QStringLiteral("missing or non-text \"%1\"").arg(QLatin1String(key));
      return false;
    }
    target = QString::fromStdString(object[key].get<std::string>());
    return true;
  };
  if (!required("serviceUuid", config.serviceUuid) ||
      !required("notifyCharacteristicUuid", config.notifyCharacteristicUuid) ||
      !required("writeCharacteristicUuid", config.writeCharacteristicUuid)) {
    return std::nullopt;
  }
  const auto extra = object.find("additionalCharacteristics");
  if (extra != object.end() && extra->is_object()) {
    std::vector<std::pair<QString, QString>> items;
    for (const auto& [key, value] : extra->items()) {
      // A value that is not text is kept as its JSON text: 5 becomes "5" and is later written back
      // as text.
      items.emplace_back(QString::fromStdString(key), value.is_string()
                                                          ? QString::fromStdString(value.get<std::string>())
                                                          : QString::fromStdString(value.dump()));
    }
    config.additionalCharacteristics = std::move(items);
  }
  return config;
}
