#include "core/config/config_device_wake_up.h"

#include "core/app/diagnostics.h"
#include "core/link/communication_manager.h"
#include "core/util/pause.h"

namespace config_device_wake_up {

bool isQs600Family(const DeviceItemPtr& device) { return device && device->isQs600Family(); }

QCoro::Task<void> enableLog(CommunicationManager& link, DeviceItemPtr device, int pauseMs, QPointer<QObject> context) {
  diag(QStringLiteral("Sending log enable command"));
  if (device && !device->openLogCmd.isEmpty()) {
    co_await link.sendCommand(device->openLogCmd, device->commandPrefix, device->commandSuffix);
    if (!context) co_return;
  }
  co_await clock_source::pause(pauseMs);
}

QCoro::Task<void> beforeRead(CommunicationManager& link, DeviceItemPtr device, int logPauseMs, int wakePauseMs,
                             QPointer<QObject> context) {
  co_await enableLog(link, device, logPauseMs, context);
  if (!context || !isQs600Family(device)) co_return;
  co_await sendGpsOn(link, device, wakePauseMs, context);
}

QCoro::Task<void> sendGpsOn(CommunicationManager& link, DeviceItemPtr device, int pauseMs, QPointer<QObject> context) {
  diag(QStringLiteral("QS600 wake up"));
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const bool sent = co_await link.sendCommand(QStringLiteral("GPSON"), device->commandPrefix, device->commandSuffix);
    if (!context) co_return;
    if (!sent) diag(QStringLiteral("QS600 wake up failed on attempt %1").arg(attempt));
    co_await clock_source::pause(pauseMs);
    if (!context) co_return;
  }
}

}  // namespace config_device_wake_up
