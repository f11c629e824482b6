#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

#include "core/api/models/device_model.h"
#include "core/connection/device_model_list_state.h"
#include "core/connection/driver_service.h"
#include "core/link/device_item.h"
#include "core/link/serial_port_device_model.h"

class CommunicationManager;
class ConfigManager;
class ConnectionUi;
class CoreUi;
class CurrentDeviceProvider;
class DeviceConnectionHistoryProvider;
class DeviceModelListViewModel;
class DeviceModelViewModel;
class LanguageProvider;
class SerialPortEnumerator;
class SerialPortNotificationSimulator;
class SerialPortProvider;

// The wired tab of the connection page: the server's supported models as items, narrowed by a type chip and a
// search text, and the model the technician chose with its baud-rate and port selections. The widget draws it
// on changed(). Results that arrive after the state is gone change nothing.
class WiredConnectionContentState : public QObject {
  Q_OBJECT
 public:
  struct Services {
    DeviceModelListViewModel* modelList = nullptr;
    DeviceModelViewModel* model = nullptr;
    LanguageProvider* language = nullptr;
    DriverService* drivers = nullptr;
    // The tab's own port provider lists these ports (null: the system's).
    std::shared_ptr<SerialPortEnumerator> portEnumerator;
    // The process's hub the tab's port provider hands its chunks through. Without it the tab has no port
    // provider: reading the ports fails as a reading failure, and a connection attempt fails.
    SerialPortNotificationSimulator* portNotifications = nullptr;
    // The root's objects a connection ends in.
    CurrentDeviceProvider* currentDevice = nullptr;
    DeviceConnectionHistoryProvider* history = nullptr;
    // The device link and the command stores a connected device is synced to; an attempt without them fails.
    CommunicationManager* link = nullptr;
    ConfigManager* configManager = nullptr;
    // null: the screen's (read when used)
    ConnectionUi* ui = nullptr;
    CoreUi* screen = nullptr;
    // The widget the tab is drawn in: the dialogs open on it, and a flow ends when it no longer shows.
    QObject* context = nullptr;
  };
  // onSetupChanged: the page's switch between the list face (false) and the setup face (true).
  WiredConnectionContentState(Services services, std::function<void(bool)> onSetupChanged, QObject* parent = nullptr);

  const QString& searchText() const { return m_modelList.searchText(); }
  int selectedFilterIndex() const { return m_modelList.selectedFilterIndex(); }
  const QStringList& filterOptions() const { return m_modelList.filterOptions(); }
  const QList<DeviceModel>& devicesList() const { return m_modelList.models(); }
  const QList<DeviceItemPtr>& allDevices() const { return m_modelList.allDevices(); }
  const QList<DeviceItemPtr>& filteredDevices() const { return m_modelList.filteredDevices(); }
  // The chosen model; the empty item until one is chosen.
  const DeviceItemPtr& currentDevice() const { return _currentDevice; }
  bool isLoading() const { return m_modelList.isLoading(); }
  // The failed load's text shown in place of the list; empty when the server answered.
  QString loadFailure() const { return m_modelList.loadFailure(); }
  const QString& selectedBaudRate() const { return _selectedBaudRate; }
  const QString& selectedPort() const { return _selectedPort; }
  const QStringList& baudRates() const { return _baudRates; }
  const QStringList& availablePorts() const { return _availablePorts; }
  const QList<SerialPortDeviceModel>& portDevices() const { return _portDevices; }
  // null without the port hub.
  SerialPortProvider* serialPortProvider() const;
  // What the driver card shows (notExist → checking).
  DriverStatus driverStatus() const { return _mapDriverServiceStatusToWidgetStatus(_driverStatus); }
  bool isDriverInstalled() const { return _isDriverInstalled; }
  bool isDriverBusy() const { return _isDriverBusy; }
  QString translate(const QString& key) const;
  bool isConnecting() const { return _isConnecting; }
  bool isDetecting() const { return _isDetecting; }
  bool isConnected() const { return _isConnected; }
  // The last connection attempt of the chosen model failed (the port did not open, the link was refused, or an
  // error); false before any attempt, while one runs, after one succeeded or was refused for a missing choice.
  bool lastAttemptFailed() const { return _lastAttemptFailed; }
  // The model codes of the history's entries, read once at tab start.
  const QStringList& recentDevices() const { return _recentDevices; }
  bool isRecentHovered(const QString& name) const { return _hoveredRecent.value(name); }
  void setRecentHovered(const QString& name, bool hovered);

  // The search box changed (typed or cleared).
  void setSearchText(const QString& text) { m_modelList.setSearchText(text); }
  // A type chip was tapped.
  void selectFilter(int index) { m_modelList.selectFilter(index); }

  // Loads the model list; does nothing while a load runs.
  QCoro::Task<void> _searchSupportDevices() { return m_modelList.load(); }
  // The model-detail refresh of the chosen item; presets the baud rate and empties the port when it succeeds.
  QCoro::Task<void> _searchModelDetail();
  // A row's connect button: shows the setup face with this model, refreshes it and checks its driver.
  QCoro::Task<void> chooseDevice(DeviceItemPtr item);

  // A pick from the port or baud-rate menu.
  void setSelectedPort(const QString& port);
  void setSelectedBaudRate(const QString& baudRate);
  // Tab start: reads the ports and selects one by the start rule.
  QCoro::Task<void> _initSerialPortProvider();
  // The port field's refresh: reads the ports again, keeping a still-listed selection.
  QCoro::Task<void> _refreshPortList();

  // Tab start: the drivers folder of the working directory, and the service's statuses followed.
  QCoro::Task<void> _initDriverService();
  QCoro::Task<void> _checkDriverStatus();
  QCoro::Task<bool> _installDriver();
  static DriverStatus _mapDriverServiceStatusToWidgetStatus(DriverStatus status);

  // The connect decision: (false, false) after a model was chosen, (false, true) after a recent link, (true, false)
  // from the connect button. Completes when the chosen path has ended.
  QCoro::Task<void> _tryConnection(bool manual, bool autoConnect);
  // Connects with the selected port and baud rate after checking them; true once the device was made current.
  QCoro::Task<bool> _connectManualDevice();
  // Connects with what the history preset, without checks; false when the port or the link was refused.
  QCoro::Task<bool> _connectRecentDevice();
  // Tab start: the recent row from the history, waiting once for its background load.
  QCoro::Task<void> _initRecentlyDevicesList();
  // A recent link: picks that model and connects at once; refused while another attempt of the tab runs.
  QCoro::Task<void> connectRecentDevice(QString name);

 signals:
  void changed();

 private:
  // Reads the provider's ports into the names and entries; a failure logs failureLine + error, empties them and
  // puts failureKey's text in the port field and an error toast. True when the ports were read.
  QCoro::Task<bool> readPorts(QString failureLine, QString failureKey);
  // Steps shared by both connections, from the port opening on; recent: the recent device's differences.
  QCoro::Task<bool> connectPortAndDevice(QString port, int baudRate, bool recent);
  // Refuses (with a log line) when an attempt of this tab runs, otherwise marks one as running (without the
  // failure of the one before).
  bool beginAttempt(const QString& what);
  bool mounted() const;
  ConnectionUi* ui() const;
  CommunicationManager& link() const;
  void clearConnectionFlags(bool connected);
  // An error while connecting: logged, the flags cleared, the failure toast while the tab shows.
  void failAttempt(const QString& error);

  Services m_services;
  DriverService* _driverService;
  QPointer<LanguageProvider> m_language;
  std::function<void(bool)> m_onSetupChanged;
  DeviceModelListState m_modelList;
  DeviceItemPtr _currentDevice;
  QString _selectedBaudRate;
  QString _selectedPort;
  QStringList _baudRates;
  QStringList _availablePorts = {QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3")};
  QList<SerialPortDeviceModel> _portDevices;
  // Its own until an attempt hands it to the link, which keeps it past this page.
  QPointer<SerialPortProvider> _serialPortProvider;
  DriverStatus _driverStatus = DriverStatus::checking;
  bool _isDriverInstalled = false;
  bool _isDriverBusy = false;
  DeviceConnectionHistoryProvider* _historyProvider;
  bool _isConnecting = false;
  bool _isDetecting = false;
  bool _isConnected = false;
  bool _lastAttemptFailed = false;
  QStringList _recentDevices;
  QMap<QString, bool> _hoveredRecent;
  QPointer<QObject> m_context;
  bool m_attemptRunning = false;
};
