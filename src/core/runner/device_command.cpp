/*
 * Writes a command to the current device and lists the texts its echo may have. Both functions ask
 * usesPrefixSuffix, so the forms looked for follow the way the command was sent.
 */
#include "core/runner/device_command.h"

#include "core/app/diagnostics.h"
#include "core/link/communication_manager.h"
#include "core/link/data_converter.h"
#include "core/link/link_guard.h"

namespace device_command {

QCoro::Task<bool> send(CommunicationManager* link, DeviceItemPtr device, QString text) {
  try {
    if (!link) {
      diag(QStringLiteral("Error sending command: no device link"));
      co_return false;
    }
    if (!device) {
      diag(QStringLiteral("Error sending command: no current device"));
      co_return false;
    }
    if (device->usesPrefixSuffix()) {
      // Awaited inside the try, so an error the link throws after a suspension still ends in the
      // handler below and becomes false.
      co_return co_await link->sendCommand(text, device->commandPrefix, device->commandSuffix);
    }
    co_return co_await link->sendData(devicelink::DataConverter::toLatin1Bytes(text));
  } catch (...) {
    diag(QStringLiteral("Error sending command: ") + link_guard::currentErrorText());
    co_return false;
  }
}

QStringList sentForms(const QString& content, const DeviceItemPtr& device) {
  QStringList forms{content.trimmed()};
  if (device && device->usesPrefixSuffix())
    forms << device->commandPrefix.value_or(QString()) + content.trimmed() + device->commandSuffix.value_or(QString());
  return forms;
}

}  // namespace device_command
