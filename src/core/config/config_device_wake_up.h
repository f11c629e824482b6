#pragma once
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>

#include "core/link/device_item.h"

class CommunicationManager;

// What the configuration page sends a device before it reads or applies values: the model's log-enable command
// and the QS600 family's wake-up, over the link given. Each step ends early once context (the page) is gone.
namespace config_device_wake_up {

// The device is of the QS600 family (DeviceItem::isQs600Family; false without a device): woken before its values
// are read or applied, and paced.
bool isQs600Family(const DeviceItemPtr& device);
// The model's log-enable command, when it has one, then pauseMs. It always travels wrapped in the model's prefix
// and suffix, whatever the model says about its other commands.
QCoro::Task<void> enableLog(CommunicationManager& link, DeviceItemPtr device, int pauseMs, QPointer<QObject> context);
// Before a forced read over a serial link: the log-enable command after logPauseMs, then for the QS600 family the
// wake-up with wakePauseMs.
QCoro::Task<void> beforeRead(CommunicationManager& link, DeviceItemPtr device, int logPauseMs, int wakePauseMs,
                             QPointer<QObject> context);
// "GPSON" twice in the model's prefix and suffix, each followed by pauseMs; a failed send is logged, not fatal.
QCoro::Task<void> sendGpsOn(CommunicationManager& link, DeviceItemPtr device, int pauseMs, QPointer<QObject> context);

}  // namespace config_device_wake_up
