/*
 * Converts between protocol numbers, enum members and their texts, with iotV1 as the fallback in
 * both lookups.
 */
#include "core/link/bluetooth_protocol.h"

namespace bluetooth_protocol {

BluetoothProtocol fromValue(qint64 value) {
  if (value == 2) return BluetoothProtocol::iotV2;
  if (value == 3) return BluetoothProtocol::iotV3;
  return BluetoothProtocol::iotV1;
}

// Relies on the numbers given in the enum; changing them there changes this result.
int value(BluetoothProtocol protocol) { return static_cast<int>(protocol); }

QString text(BluetoothProtocol protocol) {
  switch (protocol) {
    case BluetoothProtocol::iotV2: return QStringLiteral("BluetoothProtocol.iotV2");
    case BluetoothProtocol::iotV3: return QStringLiteral("BluetoothProtocol.iotV3");
    // Leaves the switch so that iotV1 and any value outside the enum share the final return.
    case BluetoothProtocol::iotV1: break;
  }
  return QStringLiteral("BluetoothProtocol.iotV1");
}

}  // namespace bluetooth_protocol
