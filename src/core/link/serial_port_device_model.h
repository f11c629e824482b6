#pragma once
#include <QString>

// One entry of the serial port list.
struct SerialPortDeviceModel {
  QString name;
  QString description;  // friendly name; "Unknown Device" when the system has none
  bool isConnected = false;

  // "SerialPortDeviceModel(name: …, description: …, isConnected: true|false)"
  QString toString() const;
};

// The result of one serial write.
struct SerialPortOperationResult {
  bool success = false;
  QString message;  // null on success
};
