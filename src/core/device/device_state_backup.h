#pragma once

class CommonFlagProvider;
class CurrentDeviceProvider;

// The backup that the device panel's connection tab restores must hold the connected device's state. It is taken
// on the way from device mode into configuration-file mode and never while that mode is on: then the providers
// hold an opened file's model, menu and flags, and a backup of them would bring the file's model back as the device.
namespace device_state_backup {
// Backs up the current device and the app-wide flags (either may be absent) unless configuration-file mode is on.
void saveOutsideFileMode(CurrentDeviceProvider* devices, CommonFlagProvider* flags);
}  // namespace device_state_backup
