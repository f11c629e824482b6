#pragma once
#include <QString>

// How the apply page's current device ended, until the next device comes: its run passed or not, or the device was
// refused before anything was written to it (another model, no IMEI). none while it has not ended.
enum class DeviceOutcome { none, succeeded, failed, refused };

// The instruction under the page's illustration: plug a device in, the device has gone, or how the current one ended.
QString deviceOutcomeInstructionKey(DeviceOutcome outcome, bool waitingForDevice);
// The illustration: a device that has ended and is still plugged in shows how it ended.
QString deviceOutcomeIllustration(DeviceOutcome outcome, bool waitingForDevice);

// The result of an IMEI's last run on the page; its text ("pending", "success", "failed") is what the record rows
// show.
enum class RunResult { pending, success, failed };
QString runResultText(RunResult result);
