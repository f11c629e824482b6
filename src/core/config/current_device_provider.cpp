#include "core/config/current_device_provider.h"

#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/config/config_manager.h"

CurrentDeviceProvider::CurrentDeviceProvider(ConfigManager& store, QObject* parent)
    : CurrentDeviceSource(parent), m_store(store) {}

void CurrentDeviceProvider::setCurrentDevice(DeviceItemPtr device) {
  m_currentDevice = std::move(device);
  m_connectionType = ConnectionType::serial;
  detachTask(this, "CurrentDeviceProvider::syncDeviceToConfigManager", syncDeviceToConfigManager(m_store));
  emit changed();
}

// Command stores are keyed by the model code (the same key every page uses), never by the server's model id.
// Only locals and the store are used after the first wait: the provider may be gone by then.
QCoro::Task<void> CurrentDeviceProvider::syncDeviceToConfigManager(ConfigManager& configManager) {
  const DeviceItemPtr device = m_currentDevice;
  if (!device) {
    consoleLine(QStringLiteral("Unable to sync device to ConfigManager: No device currently selected"));
    co_return;
  }
  consoleLine(QStringLiteral("Syncing device to ConfigManager: ") + device->modelCode);
  co_await configManager.setCurrentDeviceModel(device->modelCode);
  if (device->imei && !device->imei->isEmpty()) {
    configManager.setCurrentDeviceImei(*device->imei);
    co_await configManager.syncWithServer();
  }
  consoleLine(QStringLiteral("设备同步完成，当前ConfigManager设备ID: ") +
              configManager.currentDeviceModelCode().value_or(QStringLiteral("null")));
  consoleLine(QStringLiteral("Configuration file path: ") + configManager.configFilePath());
}

void CurrentDeviceProvider::saveBak() {
  m_bakCurrentDevice = m_currentDevice;
  m_bakIsConfigFileMode = m_isConfigFileMode;
  m_bakIsBluetoothApply = m_isBluetoothApply;
  m_bakConfigFile = m_configFile;
  m_bakConnectionType = m_connectionType;
}

// A field without a backup keeps its value: a restore with nothing saved must not drop the live device.
// The command stores follow the device given back, as they do for setCurrentDevice: an opened file pointed them
// at its own model, and the device's applies and the import's re-send must not land in or come from that store.
void CurrentDeviceProvider::restoreBak() {
  if (m_bakCurrentDevice) m_currentDevice = m_bakCurrentDevice;
  if (m_bakIsConfigFileMode) m_isConfigFileMode = *m_bakIsConfigFileMode;
  if (m_bakIsBluetoothApply) m_isBluetoothApply = *m_bakIsBluetoothApply;
  if (m_bakConfigFile) m_configFile = m_bakConfigFile;
  if (m_bakConnectionType) m_connectionType = *m_bakConnectionType;
  // The model and IMEI switch before the sync's first wait, so listeners below already see the device's store.
  if (!storeFollowsDevice())
    detachTask(this, "CurrentDeviceProvider::syncDeviceToConfigManager", syncDeviceToConfigManager(m_store));
  emit changed();
  m_bakCurrentDevice.reset();
  m_bakIsConfigFileMode.reset();
  m_bakIsBluetoothApply.reset();
  m_bakConfigFile.reset();
  m_bakConnectionType.reset();
}

// Without a device there is nothing to follow; a device without an IMEI keeps the store's IMEI, as a sync does.
bool CurrentDeviceProvider::storeFollowsDevice() const {
  if (!m_currentDevice) return true;
  if (m_store.currentDeviceModelCode() != m_currentDevice->modelCode) return false;
  const std::optional<QString>& imei = m_currentDevice->imei;
  return !imei || imei->isEmpty() || m_store.currentDeviceImei() == imei;
}

void CurrentDeviceProvider::setCurrFileId(int id) {
  if (m_configFile) m_configFile->id = id;
}
