#pragma once
#include <QString>

// The Bluetooth LE dialect of a device, each with its protocol number. Only iotV2 frames its data.
enum class BluetoothProtocol { iotV1 = 1, iotV2 = 2, iotV3 = 3 };

namespace bluetooth_protocol {
// The member with that protocol number; iotV1 for any other number.
BluetoothProtocol fromValue(qint64 value);
int value(BluetoothProtocol protocol);
// "BluetoothProtocol." + the member name.
QString text(BluetoothProtocol protocol);
}  // namespace bluetooth_protocol
