#pragma once
#include <QCoro/QCoroTask>

class BluetoothProvider;

// Before scanning: switches Bluetooth on when the platform lets the application do it and it is off.
class BlePermissionHelper {
 public:
  // False when Bluetooth stays off or the check failed.
  static QCoro::Task<bool> checkAndRequestPermissions(BluetoothProvider* provider);
};
