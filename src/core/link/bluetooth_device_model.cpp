/*
 * Turns a scan result into a device record, with defaults for what was not advertised, and formats
 * such a record as text.
 */
#include "core/link/bluetooth_device_model.h"

BluetoothDeviceModel BluetoothDeviceModel::fromBleDevice(const BleScanResult& result) {
  BluetoothDeviceModel model;
  model.id = result.id;
  model.name = result.name.value_or(QStringLiteral("Unknown Device"));
  model.macAddress = result.id;
  // An rssi of 0 therefore also stands for "not reported".
  model.rssi = result.rssi.value_or(0);
  return model;
}

QString BluetoothDeviceModel::toString() const {
  // The three texts are inserted in one pass, so a "%1" inside a device name stays as it is.
  return QStringLiteral("BluetoothDeviceModel(id: %1, name: %2, isConnected: %3)")
      .arg(id, name, isConnected ? QStringLiteral("true") : QStringLiteral("false"));
}
