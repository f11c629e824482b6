#pragma once
#include <qcoro/qcorotask.h>
#include <QObject>
#include <optional>

#include "core/config/configuration_file.h"
#include "core/link/connection_type.h"
#include "core/link/current_device_source.h"
#include "core/link/device_item.h"

class ConfigManager;

// What the device workspace is about: the connected device's model record, whether a configuration file is
// edited instead, which file, and whether its batch apply goes over Bluetooth LE; with a backup of all of it
// kept while the workspace is in configuration-file mode. Made at the main window's root at first use.
class CurrentDeviceProvider : public CurrentDeviceSource {
  Q_OBJECT
 public:
  // store: the command stores a new current device is synced to.
  explicit CurrentDeviceProvider(ConfigManager& store, QObject* parent = nullptr);

  DeviceItemPtr currentDevice() const override { return m_currentDevice; }
  // Makes device current (link type serial), points the command stores at it without waiting,
  // and notifies.
  void setCurrentDevice(DeviceItemPtr device);
  // Switches the command stores to the current device's model (and IMEI, then a server sync). Lines go to
  // the console only; the store's own failures stay inside it.
  QCoro::Task<void> syncDeviceToConfigManager(ConfigManager& configManager);

  // Pages set these directly; the writes do not notify.
  bool isConfigFileMode() const { return m_isConfigFileMode; }
  void setIsConfigFileMode(bool value) { m_isConfigFileMode = value; }
  ConfigurationFilePtr configFile() const { return m_configFile; }
  void setConfigFile(ConfigurationFilePtr file) { m_configFile = std::move(file); }
  bool isBluetoothApply() const { return m_isBluetoothApply; }
  void setIsBluetoothApply(bool value) { m_isBluetoothApply = value; }
  ConnectionType connectionType() const { return m_connectionType; }

  // Copies device, file mode, file, Bluetooth-apply flag and link type aside (replacing an earlier backup).
  void saveBak();
  // Gives back each backed-up field that holds a value (the others keep theirs), points the command stores at the
  // device when they hold another model or IMEI (as setCurrentDevice does), notifies, then empties the backup.
  void restoreBak();
  // The id of the configuration file in use, when there is one.
  void setCurrFileId(int id);
  void notifyListenersCon() { emit changed(); }

 signals:
  void changed();

 private:
  // Whether the command stores hold the current device's model and IMEI.
  bool storeFollowsDevice() const;

  ConfigManager& m_store;
  DeviceItemPtr m_currentDevice;
  bool m_isConfigFileMode = false;
  ConfigurationFilePtr m_configFile;
  bool m_isBluetoothApply = false;
  ConnectionType m_connectionType = ConnectionType::none;

  DeviceItemPtr m_bakCurrentDevice;
  std::optional<bool> m_bakIsConfigFileMode;
  ConfigurationFilePtr m_bakConfigFile;
  std::optional<bool> m_bakIsBluetoothApply;
  std::optional<ConnectionType> m_bakConnectionType;
};
