#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "core/link/ble_transport.h"

// One device seen while scanning.
struct BluetoothDeviceModel {
  QString id;
  QString name;        // "Unknown Device" when it advertises none
  QString macAddress;  // the device identifier, as shown in logs
  int rssi = 0;
  bool isConnecting = false;
  bool isConnected = false;
  std::optional<QList<BleServiceInfo>> services;  // absent until discovery

  static BluetoothDeviceModel fromBleDevice(const BleScanResult& result);
  // "BluetoothDeviceModel(id: …, name: …, isConnected: true|false)"
  QString toString() const;
};

// The result of a read or a write.
struct BleOperationResult {
  bool success = false;
  std::optional<QByteArray> data;
};
