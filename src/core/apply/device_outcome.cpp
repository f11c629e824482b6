/*
 * Maps a device's ending and the waiting flag to an instruction key and a picture, and a run's
 * result to its text. The functions keep no state, so the order of the tests alone decides which
 * case wins.
 */
#include "core/apply/device_outcome.h"

QString deviceOutcomeInstructionKey(DeviceOutcome outcome, bool waitingForDevice) {
  if (outcome == DeviceOutcome::none) return QStringLiteral("gui_insertSerialPortToStartConfig");
  // Outranks the ending: failed with waitingForDevice true gives the disconnected key, not the
  // failed one.
  if (waitingForDevice) return QStringLiteral("gui_deviceDisconnectedInsertNext");
  if (outcome == DeviceOutcome::succeeded) return QStringLiteral("gui_pullOutCurrentInsertNext");
  return outcome == DeviceOutcome::failed ? QStringLiteral("gui_configFailedPullOutNext")
                                          : QStringLiteral("gui_deviceRefusedPullOutNext");
}

QString deviceOutcomeIllustration(DeviceOutcome outcome, bool waitingForDevice) {
  if (outcome == DeviceOutcome::none || waitingForDevice) return QStringLiteral("assets/img_serialcon@2x.png");
  return outcome == DeviceOutcome::succeeded ? QStringLiteral("assets/img_serialcon2@2x.png")
                                             : QStringLiteral("assets/img_serialcon_failed@2x.png");
}

QString runResultText(RunResult result) {
  switch (result) {
    case RunResult::pending: return QStringLiteral("pending");
    case RunResult::success: return QStringLiteral("success");
    case RunResult::failed: return QStringLiteral("failed");
  }
  // Reached only by a value outside the three enumerators.
  return QString();
}
