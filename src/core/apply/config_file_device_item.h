#pragma once
#include <QCoro/QCoroTask>
#include <QPointer>

#include "core/config/configuration_file.h"
#include "core/link/device_item.h"

class DeviceModelApiService;
class DeviceModelListApiService;
class LanguageProvider;

// The apply page's one device record: the server's model of a configuration file, with its details.
namespace config_file_device_item {

// The server's model record of file (matched by model code, case aside, then its details) as the apply page's
// device record; null when the server has no such model.
QCoro::Task<DeviceItemPtr> fetch(ConfigurationFile file, DeviceModelListApiService& modelList,
                                 DeviceModelApiService& models, QPointer<LanguageProvider> texts);

}  // namespace config_file_device_item
