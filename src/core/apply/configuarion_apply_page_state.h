#pragma once
#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "core/apply/apply_phase.h"
#include "core/apply/config_driver_file_status.h"
#include "core/apply/device_identity_check.h"
#include "core/apply/device_outcome.h"
#include "core/apply/device_reply_rules.h"
#include "core/config/configuration_file.h"
#include "core/link/device_item.h"
#include "core/link/serial_port_device_model.h"
#include "core/runner/command_item.h"

struct AppServices;
class CommandProgressDialogManager;
class CommunicationManager;
class ConnectionUi;
class CoreUi;
class CurrentDeviceProvider;
class CurrentDeviceSource;
class DeviceModelApiService;
class DeviceModelListApiService;
class DriverService;
class LanguageProvider;
class SerialPortEnumerator;
class SerialPortNotificationSimulator;
class SerialPortProvider;

// The apply page's state: it writes one configuration file into device after device on the page's port.
// Before anything is written, each device must answer as the file's model and tell its IMEI (device_identity_check);
// the link's device return (ReconnectionFlow) brings the next device in on the same port and passes the link's
// connection reports on to this state.
class ConfiguarionApplyPageState : public QObject {
  Q_OBJECT
 public:
  // What the driver check and the pickers work with; each of the first four may be null (no file, no texts, no
  // driver service, no port).
  struct Services {
    CurrentDeviceProvider* devices = nullptr;
    LanguageProvider* language = nullptr;
    DriverService* drivers = nullptr;
    // Set by the serial start-up to the page's own provider.
    SerialPortProvider* ports = nullptr;
    // The page's provider lists these ports (null: the system's).
    std::shared_ptr<SerialPortEnumerator> portEnumerator{};
    // The process's hub the page's port provider hands its chunks through (required by the serial start-up).
    SerialPortNotificationSimulator* portNotifications = nullptr;
    // The link the serial start-up binds (and the Bluetooth start-up drops).
    CommunicationManager* link = nullptr;
    // The progress dialog of the runs and of the records shown again.
    CommandProgressDialogManager* progressDialogs = nullptr;
    // The server's model catalogue and model records, for the file's device record.
    DeviceModelListApiService* modelListApi = nullptr;
    DeviceModelApiService* modelApi = nullptr;
    // The window's screen: its connection dialogs ask and tell (read when used; none: the page counts as shown).
    CoreUi* screen = nullptr;
  };
  // The window's: the file's device, the texts and the link of its root (the process's link when the root has
  // none), and the process's driver service, progress dialog and model services.
  static Services servicesOf(const AppServices& services);

  // currentDevice: whose prefix/suffix switch the IMEI collection reads (on this page, the file's model).
  // context: the page widget, over which the port provider's dialogs and the record dialogs open.
  ConfiguarionApplyPageState(CurrentDeviceSource* currentDevice, Services services, QObject* context = nullptr,
                             QObject* parent = nullptr);
  ~ConfiguarionApplyPageState() override;

  // The link; null until the page has set up its serial provider, and then the model check fails at once.
  void setCommunicationManager(CommunicationManager* manager);
  CommunicationManager* communicationManager() const;
  // Once the page is gone, a check that is still polling gives up at its next tick and changes nothing, and the
  // link's device return for this page ends.
  void markDisposed();
  bool isDisposed() const { return m_disposed; }

  // Start-up by the file's Bluetooth-apply flag. Bluetooth: every link is dropped, nothing else starts. Serial: the
  // page's own port provider goes to the link, the driver service is set up on "drivers", the link's connection
  // reports come to this state, then the driver check runs.
  QCoro::Task<void> initState();
  // Tear-down: the link's reports go back to the link, the link is closed and so is the page's port.
  void dispose();
  void _disconnectAllConnections();
  void _initSerialPortProvider();
  QCoro::Task<void> _initDriverService();
  // "gui_startConfig": the pickers come up with the current device's baud rate and a fresh port list.
  QCoro::Task<void> _startConfiguration();

  bool isBluetoothMode() const { return _isBluetoothMode; }
  // The start button works once the driver check has found the driver.
  bool canStart() const { return _driverStatus == ConfigDriverFileStatus::installed; }

  // The file name the title bar shows: a cloud file's name, else the name of the file a working copy came from.
  static QString fileNameForBar(const ConfigurationFilePtr& file);

  // The commands of the IMEI's last run in the finished progress dialog, or the alert that there are none; the
  // texts in language.
  void _showExecutionRecords(const QString& imei);
  static void showExecutionRecords(CommandProgressDialogManager& dialogs, ConnectionUi* alerts,
                                   LanguageProvider* language, QObject* context, const QString& imei,
                                   const QList<CommandItem>& items);

  // The driver and model check of the file in CurrentDeviceProvider: the file's device record becomes the current
  // device, then its driver is checked; an installed driver presets the baud rate and refreshes the ports.
  QCoro::Task<void> _initBeforeBuild();
  // The server's model record of file as this page's device record; null when the server has no such model.
  QCoro::Task<DeviceItemPtr> configFileToDeviceItem(ConfigurationFile file);
  QCoro::Task<ConfigDriverFileStatus> checkDriverSTATUS(QString modelCode, QString driverUrl);
  // The install button: the installer, then the whole check again when it worked.
  QCoro::Task<void> installDriverAndRecheck();
  // Lists the ports again; never chooses one, and a chosen port stays when it has gone.
  QCoro::Task<void> _refreshPortList();

  ConfigDriverFileStatus driverStatus() const { return _driverStatus; }
  std::optional<QString> driverErrorMessage() const { return _driverErrorMessage; }
  QString selectedPort() const { return _selectedPort; }
  void setSelectedPort(const QString& port);
  QString selectedBaudRate() const { return _selectedBaudRate; }
  void setSelectedBaudRate(const QString& rate);
  QStringList availablePorts() const { return _availablePorts; }
  QList<SerialPortDeviceModel> portDevices() const { return _portDevices; }
  // The baud menu: the fixed ladder, plus the current device's rate sorted in by value.
  QStringList baudRateEntries() const;
  // The port field's text of a value, and the menu text of a listed port.
  QString _getDisplayTextForPort(const QString& value) const;
  QString portMenuText(const QString& name) const;
  bool _isSpecialSerialPortValue(const QString& value) const;

  // Whether the device on the link answers as item's model.
  QCoro::Task<bool> _verifyDeviceModel(DeviceItemPtr item);
  // The device's IMEI from its "CHECK" reply, or none.
  QCoro::Task<std::optional<QString>> _collectImeiInfo(CommunicationManager* link, std::optional<QString> prefix,
                                                       std::optional<QString> suffix);

  // --- one device after another ---

  // "gui_connection": the chosen port opened, the device checked (model, IMEI, the question for a device already
  // run) and the file applied. Every failure ends with a toast and the link closed, or the page waiting for a
  // device.
  QCoro::Task<void> _tryConnection();
  // The device the reconnection polling has brought back: checked and run like a manual connection, without the
  // port steps and without toasts beyond the model check's.
  QCoro::Task<void> _autoStartConfiguration();
  void _resetForNextDevice();
  bool _isDeviceAlreadyConfigured(const QString& imei) const { return _configuredImeis.contains(imei); }
  // One device's run: the link's state reports paused, the file applied, its result and record kept by IMEI.
  QCoro::Task<void> _doConfigDevice(DeviceItemPtr item, QString imei);
  // The file applied to the device of the link; true when no command failed or timed out.
  QCoro::Task<bool> _applyConfigFileToDevice();

  // The link's device return for this page: its reports come here (a loss puts the page into waiting, a
  // connection greets a new device), and the chosen port is reopened until the next device is back.
  void _watchDeviceReturn();

  ApplyPhase phase() const { return m_phase; }
  bool isConnecting() const { return ::isConnecting(m_phase); }
  bool isConnected() const { return ::isConnected(m_phase); }
  // "gui_startConfig" was pressed and no device has gone since: the connection card replaces the driver card.
  bool isConfigStarted() const { return _isConfigStarted; }
  bool isWaitingForDevice() const { return ::isWaitingForDevice(m_phase); }
  bool isCurrentDeviceFinished() const { return m_deviceOutcome != DeviceOutcome::none; }
  // The text key of the connection card's first line (a failure only after an attempt since the start failed).
  QString connectionStatusKey() const { return ::connectionStatusKey(m_phase); }
  DeviceOutcome deviceOutcome() const { return m_deviceOutcome; }
  QString instructionKey() const { return deviceOutcomeInstructionKey(m_deviceOutcome, isWaitingForDevice()); }
  QString illustration() const { return deviceOutcomeIllustration(m_deviceOutcome, isWaitingForDevice()); }
  // IMEIs run on this page, in the order of their first run.
  QStringList configuredImeis() const { return _configuredImeis; }
  // "pending", "success" or "failed" by IMEI.
  QMap<QString, QString> configResults() const;
  // The commands of each IMEI's last run, with their statuses and replies.
  QMap<QString, QList<CommandItem>> configRecords() const { return _configRecords; }
  // How many IMEIs ended with this result ("success" or "failed").
  int resultCount(const QString& result) const;
  // The record table's width in a window of windowWidth: a share of the window that shrinks as it widens (0.8
  // below 1200, 0.7 below 1600, then 0.6), kept within 800 to 1200.
  static int recordTableWidth(int windowWidth);

  // The line of the last version reply the model check judged (null before one arrived).
  std::optional<QString> versionResponse() const { return _versionResponse; }
  bool versionReceived() const { return _versionReceived; }
  // Cleared for the next device and on link loss, so that device goes through both checks again.
  void clearVersionResponse();

 signals:
  void changed();
  // A line for the page's snack bar.
  void snackBar(const QString& text);

 public:
  // The reply rules of the checks (device_reply_rules).
  static QString _parseVersionResponse(const QString& text) { return device_reply_rules::_parseVersionResponse(text); }
  static QString _parseImeiResponse(const QString& text) { return device_reply_rules::_parseImeiResponse(text); }
  static bool modelMatches(const QString& modelCode, const QStringList& aliases, const QString& actual) {
    return device_reply_rules::modelMatches(modelCode, aliases, actual);
  }

 private:
  // The steps of a connection once the link is bound: model and IMEI checks as needed, then the run. manual: the
  // technician's button (toasts, flags and the link closed on failure); otherwise the polling's reconnection.
  QCoro::Task<bool> checkAndRun(DeviceItemPtr item, bool manual);
  // A failed manual attempt: the link closed and why, while the page is shown.
  QCoro::Task<void> failAttempt(QString toastKey);
  // A failed check: a manual attempt fails, a device of the series is refused; said with toastKey, or that the link
  // stayed busy when the check never got it.
  QCoro::Task<void> failCheck(bool manual, QString toastKey);
  // The device return has the link back: the state of a connected device, then its run.
  QCoro::Task<void> reconnected();
  // A report of the device up: a new device after a finished one is greeted.
  void deviceUp();
  // The device pulled during its run was not reported (the reports were paused): the chosen port is looked for.
  QCoro::Task<void> checkDeviceStillThere();
  // Whether the port opened for the device checked last is still open and listed (true where no port list applies).
  QCoro::Task<bool> portStillOpen();
  // Whether the device checked last is still on the link; a port found gone is reported as a loss.
  QCoro::Task<bool> stillOnTheLink();
  void markDeviceGone();
  // The one place the phase changes: logs "<from> -> <to>" with the event, and refuses an event that cannot happen
  // in the current phase (logged, the phase stays).
  void step(ApplyEvent event);
  // The reconnected device does not pass the checks: said with the text of toastKey, then left until unplugged.
  void refuseDevice(const QString& toastKey);
  bool isShown() const;
  // The screen's connection dialogs; nullptr without a screen.
  ConnectionUi* connectionUi() const;
  // For the checks: the page has gone, or the device they began with was lost.
  device_identity_check::Stop stopWhenGone();
  SerialPortProvider* ports() const;

  void setDriver(ConfigDriverFileStatus status, std::optional<QString> message);
  QString translate(const QString& key, const QStringList& args = {}) const;
  CommunicationManager* link() const;

  CurrentDeviceSource* m_currentDevice;
  Services m_services;
  QPointer<QObject> m_context;
  QPointer<SerialPortProvider> _serialPortProvider;
  bool _isBluetoothMode = false;
  ApplyPhase m_phase = ApplyPhase::idle;
  bool _isConfigStarted = false;
  DeviceOutcome m_deviceOutcome = DeviceOutcome::none;
  QStringList _configuredImeis;
  QMap<QString, QList<CommandItem>> _configRecords;
  ConfigDriverFileStatus _driverStatus = ConfigDriverFileStatus::checking;
  std::optional<QString> _driverErrorMessage;
  QString _selectedBaudRate;
  QString _selectedPort;
  QStringList _availablePorts;
  QList<SerialPortDeviceModel> _portDevices;
  QPointer<CommunicationManager> _communicationManager;
  std::optional<QString> _versionResponse;
  bool _versionReceived = false;
  // The last model or IMEI check wrote nothing: another exchange kept the link.
  bool m_checkLinkBusy = false;
  bool m_disposed = false;
  // Counts the devices the link has lost and brought back, so that an answer about one is never given to the next.
  quint64 m_deviceTurn = 0;

  QMap<QString, QString> _deviceImeiMap;
  DeviceItemPtr _currentDeviceItem;
  QMap<QString, RunResult> _configResults;
};
