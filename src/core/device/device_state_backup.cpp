/*
 * Has both providers save their backups in one step; the mode check comes first, so neither is
 * overwritten alone.
 */
#include "core/device/device_state_backup.h"

#include "core/app/common_flag_provider.h"
#include "core/config/current_device_provider.h"

namespace device_state_backup {
void saveOutsideFileMode(CurrentDeviceProvider* devices, CommonFlagProvider* flags) {
  if (devices && devices->isConfigFileMode()) return;
  if (devices) devices->saveBak();
  if (flags) flags->saveBak();
}
}  // namespace device_state_backup
