#pragma once
#include <QString>
#include <utility>
#include <vector>

#include "core/link/bluetooth_protocol.h"
#include "core/link/device_bluetooth_config.h"

struct AppServices;
class Preferences;

// Advertised name → model code, and protocol number → UUID triple. The built-in tables are extended from
// the preferences "bluetooth_device_name_map" and "bluetooth_device_service_map" when the mapper is made.
class BluetoothDeviceMapper {
 public:
  using NameMap = std::vector<std::pair<QString, QString>>;
  using ServiceMap = std::vector<std::pair<QString, DeviceBluetoothConfig>>;

  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static BluetoothDeviceMapper& instance();
  // Built-in tables plus what the preferences hold now (the process uses instance(); tests make their own).
  explicit BluetoothDeviceMapper(const Preferences& prefs);

  // The part of an advertised name before its first "-" or "_"; the whole name when it has neither.
  static QString advertisedPrefix(const QString& name);
  // The mapped model code of the name's prefix, or the prefix itself when the map has none.
  QString getActualModelCode(const QString& name) const;
  bool hasMapping(const QString& prefix) const;
  // A copy: changing it does not change the mapper.
  NameMap getDeviceNameMap() const { return m_names; }
  const ServiceMap getAllServiceConfigs() const { return m_services; }
  DeviceBluetoothConfig getDeviceConfigFromProtocol(int protocol) const;

 private:
  void loadMappings(const Preferences& prefs);
  static void put(NameMap& map, const QString& key, const QString& value);
  static void put(ServiceMap& map, const QString& key, const DeviceBluetoothConfig& value);

  NameMap m_names;
  std::vector<std::pair<BluetoothProtocol, DeviceBluetoothConfig>> m_protocols;
  ServiceMap m_services;
};
