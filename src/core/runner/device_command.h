#pragma once
#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>

#include "core/link/device_item.h"

class CommunicationManager;

// A command as it goes out to the device the commands are for.
namespace device_command {
// Writes the command: with the device's prefix and suffix (and the link's framing) when it takes them, else its bare
// bytes, each character cut to its low 8 bits. False when it could not be written (no link, no device, the link's
// error), each logged as "Error sending command: ".
QCoro::Task<bool> send(CommunicationManager* link, DeviceItemPtr device, QString text);
// Its forms as the device may echo them: bare, and with the device's prefix and suffix when it takes them.
QStringList sentForms(const QString& content, const DeviceItemPtr& device);
}  // namespace device_command
