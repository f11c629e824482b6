#pragma once
#include <QString>

// How the apply page's current device ended, until the next device comes: its run passed or not, or the device was
// refused before anything was written to it (another model, no IMEI). none while it has not ended.
enum class DeviceOutcome { none, succeeded, failed, refused };

// The instruction under the page's illustration: plug a device in, the device has gone, or how the current one ended.
QString deviceOutcomeInstructionKey(DeviceOutcome outcome, bool waitingForDevice);
// The illustration: a device that has ended and is still plugged in shows how it ended.
QString deviceOutcomeIllustration(DeviceOutcome outcome, bool waitingForDevice);
// The connection card's first line: checking for a device that came back, connected, an attempt under way, the
// last attempt failed, or none made yet (what to do next, never a failure).
QString connectionStatusKey(bool connecting, bool waitingForDevice, bool connected, bool attemptFailed);
