#pragma once
#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include "core/api/models/device_model.h"
#include "core/link/bluetooth_device_model.h"
#include "core/link/device_item.h"
#include "core/runner/command_item.h"

class BatchApplySide;
class BluetoothDeviceMapper;
class BluetoothProvider;
class CommunicationManager;
class ConfigManager;
class ConnectionUi;
class CoreUi;
class CurrentDeviceProvider;
class DeviceModelListViewModel;
class DeviceModelViewModel;
class LanguageProvider;

// The Bluetooth tab: the devices nearby whose advertised names belong to known models, scanned through the
// window's Bluetooth provider, and the connection of one of them as the current device. On the connection page
// (configMode false) a connection opens the device panel; on the apply page (configMode true) the list is
// narrowed to the open file's model and a connection stays on the tab, and each row configures its device with
// the open file: connect, run the file's commands, disconnect, keep the outcome and the records per device.
// The widget draws it on changed().
class BluetoothConnectionContentState : public QObject {
  Q_OBJECT
 public:
  struct Services {
    BluetoothProvider* bluetooth = nullptr;
    DeviceModelListViewModel* modelList = nullptr;
    DeviceModelViewModel* model = nullptr;
    LanguageProvider* language = nullptr;
    // null: one of the state's own, without a device or a file
    CurrentDeviceProvider* currentDevice = nullptr;
    // Required: the device link, the command stores a connected device is synced to and the name mappings.
    CommunicationManager* link = nullptr;
    ConfigManager* configManager = nullptr;
    const BluetoothDeviceMapper* mapper = nullptr;
    // null: the screen's (read when used)
    ConnectionUi* ui = nullptr;
    CoreUi* screen = nullptr;
    // The widget the tab is drawn in: the dialogs open on it, and flows end quietly once it no longer shows.
    QObject* context = nullptr;
    // Configuration mode's runs of the file and its records dialog; null: every device fails, no records show.
    std::shared_ptr<BatchApplySide> batch;
  };
  enum class View { initializing, disabled, list };
  enum class ListArea { searching, empty, rows };
  enum class ControlLook { idle, connecting, connected };
  // The connect button of a row.
  struct RowControl {
    QString labelKey;  // "gui_connection", "gui_connecting" or "gui_connected"
    bool enabled = true;
    ControlLook look = ControlLook::idle;
  };
  // Configuration mode: a device's last outcome and the "configured" filter.
  enum class ConfigChip { none, configuring, complete, failed };
  enum class ConfigFilter { all = 0, configured = 1, unconfigured = 2 };
  // The status chip and config button of a row in configuration mode.
  struct ConfigControl {
    ConfigChip chip = ConfigChip::none;
    // Why a failed device's commands were never sent (translated); empty otherwise.
    QString why;
    QString buttonKey;  // "gui_config" or "gui_configuring"
    bool enabled = true;
    bool greyed = false;  // drawn greyed, also where it stays enabled
  };

  // The time a device has to connect; a named duration, so tests can shorten it.
  static constexpr int kConnectTimeoutMs = 30000;

  BluetoothConnectionContentState(Services services, bool configMode, QObject* parent = nullptr);
  ~BluetoothConnectionContentState() override;

  bool configMode() const { return m_configMode; }
  bool isInitializing() const { return _isInitializing; }
  bool isConnecting() const { return _isConnecting; }
  const std::optional<QString>& connectingDeviceId() const { return _connectingDeviceId; }
  BluetoothProvider* bluetoothProvider() const { return _bluetoothProvider; }
  QString translate(const QString& key) const;

  // Decided at every rebuild from the provider's state.
  View view() const;
  ListArea listArea() const;
  // The scanned devices the tab lists, in the provider's order.
  QList<BluetoothDeviceModel> listedDevices() const;
  RowControl rowControl(const BluetoothDeviceModel& device) const;

  // Configuration mode.
  ConfigControl configControl(const BluetoothDeviceModel& device) const;
  int filterIndex() const { return _filterIndex; }
  void setFilterIndex(int index);
  // The devices whose step has ended, whatever the outcome.
  int configuredCount() const { return static_cast<int>(_configuredDevices.size()); }
  // "pending", "success" or "failed"; none before the device's first step.
  std::optional<QString> configResult(const QString& deviceId) const;
  // The command items of the device's last run; none when no run was recorded.
  std::optional<QList<CommandItem>> configRecords(const QString& deviceId) const;

  // The first initialization: drops a link left from before (unless a configuration file is open), asks for
  // Bluetooth, scans when the adapter is on.
  QCoro::Task<void> _initializeBluetooth();
  QCoro::Task<void> _startScan();
  QCoro::Task<void> _stopScan();
  // The disabled view's button: asks to switch Bluetooth on and scans when it is.
  QCoro::Task<void> _enableBluetooth();
  // The header's refresh: a running scan is stopped first, then a new one starts.
  QCoro::Task<void> refresh();
  // Connects one scanned device and makes it the current device; reports its own failures. A second call
  // while one runs is refused with a log line.
  QCoro::Task<void> _connectBluetoothDevice(BluetoothDeviceModel device);
  // Brings the current device up to date from its model's detail record; the connection goes on after a failure.
  QCoro::Task<void> _searchModelDetail();
  // Configuration mode, one device's step: drop the link, connect the device, run the open file's commands with
  // the link's state reports paused, disconnect, and keep the outcome. One step at a time: a press while
  // another device's step runs is refused with a log line.
  QCoro::Task<void> _doConfigDevice(BluetoothDeviceModel device);
  // Runs the open configuration file over the current link; true when the run succeeded. Its records are kept
  // under deviceId.
  QCoro::Task<bool> _applyConfigFileToDevice(QString deviceId);
  // The device's last records in the finished progress dialog, or the alert that there are none.
  void _showPreviousExecutionResult(const BluetoothDeviceModel& device);
  // The tab goes: a running scan is stopped (not waited for), the outcomes are forgotten.
  void dispose();

 signals:
  void changed();

 private:
  struct LookupResult {
    std::optional<DeviceModel> model;  // none: no model matches
    QString error;                     // not empty: the lookup failed
  };
  QCoro::Task<LookupResult> findModel(QString modelCode, QString prefix);
  QCoro::Task<QString> makeCurrentDevice(DeviceModel listModel, QString name);
  // The steps after the connection: services, subscription, the link. A failure text, empty on success;
  // linkSetUp tells whether the device link was set up (and must be dropped after a failure).
  QCoro::Task<QString> connectAndBind(BluetoothDeviceModel device, QString modelCode, bool* linkSetUp);
  void clearConnecting();
  bool mounted() const;
  ConnectionUi* ui() const;
  CommunicationManager& link() const;
  const BluetoothDeviceMapper& mapper() const;

  Services m_services;
  bool m_configMode;
  QPointer<BluetoothProvider> _bluetoothProvider;
  QPointer<LanguageProvider> m_language;
  bool _isInitializing = true;
  bool _isConnecting = false;
  std::optional<QString> _connectingDeviceId;
  int _filterIndex = 0;
  QSet<QString> _configuredDevices;
  QHash<QString, QString> _configResults;
  QHash<QString, QList<CommandItem>> _configRecords;
  // Devices whose last run wrote no command, and why (translated): they keep no record of it.
  QHash<QString, QString> _configNotSent;
  QPointer<QObject> m_context;
  bool m_attemptRunning = false;
  bool m_stepRunning = false;
};
