#pragma once
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>

#include "core/link/device_item.h"
#include "core/link/link_lease.h"

class CommunicationManager;

// What the configuration page sends a device before it reads or applies values: the model's log-enable command
// and the QS600 family's wake-up, over the link given. They and the read or apply that follows are one conversation
// on the link (LinkLease): each call takes it first and gives its hold back, for the run that follows to go on in.
// Each command's answer (or the end of its window, CommandAnswer) is awaited before the next is written, so none of
// them is still due when the run begins. Each step ends early once context (the page) is gone (no hold then).
// Nothing is written without the lease: a call that does not get it within LinkLease::kMaxWaitMs writes nothing
// and gives no hold (the caller says the link is busy).
namespace config_device_wake_up {

// The device is of the QS600 family (DeviceItem::isQs600Family; false without a device): woken before its values
// are read or applied, and paced.
bool isQs600Family(const DeviceItemPtr& device);
// Before a forced read over a serial link: the model's log-enable command (when it has one, always in the model's
// prefix and suffix, whatever the model says about its other commands), its answer and logPauseMs; then for the
// QS600 family "GPSON" twice, each followed by its answer and wakePauseMs.
QCoro::Task<LinkLease::HoldPtr> beforeRead(CommunicationManager& link, DeviceItemPtr device, int logPauseMs,
                                           int wakePauseMs, QPointer<QObject> context);
// Before an apply: "GPSON" twice in the model's prefix and suffix, each followed by its answer and pauseMs; a failed
// send is logged, not fatal.
QCoro::Task<LinkLease::HoldPtr> sendGpsOn(CommunicationManager& link, DeviceItemPtr device, int pauseMs,
                                          QPointer<QObject> context);

}  // namespace config_device_wake_up
