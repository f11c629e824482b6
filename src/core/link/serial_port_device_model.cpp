/*
 * Renders a port entry as text in one pass, so "%2" inside a name stays literal.
 */
#include "core/link/serial_port_device_model.h"

QString SerialPortDeviceModel::toString() const {
  return QStringLiteral("SerialPortDeviceModel(name: %1, description: %2, isConnected: %3)")
      .arg(name, description, isConnected ? QStringLiteral("true") : QStringLiteral("false"));
}
