// The wired tab's connect decision and both connections against the real device simulator, the fake server and
// the recording screen.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/api/recording_network_error_hook.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/app/app_services.h"
#include "core/app/diagnostics.h"
#include "core/app/linux_windows_tools.h"
#include "core/app/toast_notification_manager.h"
#include "core/app/toast_service.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/connection/device_connection_history_provider.h"
#include "core/connection/driver_service.h"
#include "core/connection/wired_connection_content_state.h"
#include "core/link/communication_manager.h"
#include "core/link/serial_port_provider.h"
#include "listed_ports_enumerator.h"
#include "support/await_task.h"
#include "support/device_simulator_process.h"
#include "support/harness.h"
#include "support/recording_connection_ui.h"
#include "support/recording_core_ui.h"
#include "support/recording_windows_tools.h"
#include "support/service_set.h"

namespace {
// The tests look the model up by this name, while the fake server's paths and the saved history
// know it by id: a server rule for it names /client/models/12, and a saved connection carries
// deviceId "12".
const QString kQs600 = QStringLiteral("QS600");  // id 12, openLogCmd "LOG,1"
}

// Tests drive WiredConnectionContentState by calling its steps directly and awaiting them, then
// read the outcome from four places: the recorded screen calls, the toast stack, the diagnostic
// log and the simulator's own answers. init() rebuilds the simulator, history, current device and
// port list for each test row. The API services, ConfigManager and CommunicationManager are shared
// by the whole run, so whatever a test leaves connected has to be undone in cleanup().
class TestWiredConnectionFlow : public QObject {
  Q_OBJECT

  FakeServerProcess m_server;
  RecordingNetworkErrorHook m_dialog;
  ToastNotificationManager m_toasts;
  LanguageProvider m_language{testsupport::services()};
  DeviceModelListViewModel m_modelList{*testsupport::services().deviceModelListApi};
  DeviceModelViewModel m_model{*testsupport::services().deviceModelApi};
  LinuxWindowsTools m_linuxTools;
  std::unique_ptr<QTemporaryDir> m_folder;
  std::unique_ptr<DeviceConnectionHistoryProvider> m_history;
  std::unique_ptr<CurrentDeviceProvider> m_current;
  std::unique_ptr<testsupport::DeviceSimulatorProcess> m_sim;
  // Shared with the states and with the second provider in failedAttemptClosesItsPort. A test
  // makes a further port selectable by appending to its listed entries; when that happens after
  // makeState(), the state must refresh its port list before the port is selected.
  std::shared_ptr<ListedPortsEnumerator> m_ports;
  testsupport::RecordingConnectionUi m_ui;
  QObject m_context;
  // Diagnostic lines since the last init(). Some outcomes show up nowhere else, such as a port
  // that opened with result 0 and was closed again before the test could look.
  QStringList m_log;
  DiagnosticSink m_previousSink;

  // Builds a tab on the members above. The services hold plain pointers, so drivers has to outlive
  // the returned state; the tests declare it first, which makes it the later of the two to be
  // destroyed.
  std::unique_ptr<WiredConnectionContentState> makeState(DriverService& drivers) {
    WiredConnectionContentState::Services services;
    services.modelList = &m_modelList;
    services.model = &m_model;
    services.language = &m_language;
    services.drivers = &drivers;
    services.portEnumerator = m_ports;
    services.portNotifications = testsupport::services().portNotifications;
    services.currentDevice = m_current.get();
    services.history = m_history.get();
    services.link = testsupport::services().link;
    services.configManager = testsupport::services().config;
    services.ui = &m_ui;
    services.screen = &testsupport::coreUi();
    services.context = &m_context;
    auto state = std::make_unique<WiredConnectionContentState>(services, nullptr);
    // The model list has to be loaded before a test calls model(), which searches allDevices(),
    // and the port provider has to be set up before a test connects or asks serialPortProvider()
    // for its state. Awaiting both here means that a test starts with neither still running.
    testsupport::await(state->_searchSupportDevices());
    testsupport::await(state->_initSerialPortProvider());
    return state;
  }

  // Gives null when the loaded list has no model of that name, so the name must be one the fake
  // server lists. The match is exact, including spaces, as in "MB726 Pro".
  DeviceItemPtr model(WiredConnectionContentState& state, const QString& name) {
    for (const DeviceItemPtr& item : state.allDevices()) {
      if (item->name == name) return item;
    }
    return nullptr;
  }

  // The messages in stack order. init() empties the stack, so a comparison with a one-element list
  // also proves that no second toast was raised.
  QStringList toasts() {
    QStringList out;
    for (const ToastData& toast : m_toasts.toasts()) out << toast.message();
    return out;
  }

  // The connection time is fixed and the connection type stays at its default, so two calls with
  // the same arguments give the same record. A record rewritten by a new connection could not go
  // unnoticed behind an accidental match of the clock.
  DeviceConnectionHistory entry(const QString& id, const QString& name, const QString& port, int baud) {
    DeviceConnectionHistory record;
    record.deviceId = id;
    record.deviceName = name;
    record.portName = port;
    record.baudRate = baud;
    record.lastConnectedTime = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
    return record;
  }

  // Asks the simulator which rate its end of the line sees, so the check does not rest on what the
  // tab believes it set. The reply "baud 57600" loses its five-character prefix and becomes 57600;
  // a reply without a number gives 0, which matches no expected rate.
  int simulatorBaud() { return m_sim->control(QStringLiteral("baud"), QStringLiteral("baud ")).mid(5).toInt(); }

 private slots:
  void initTestCase() {
    QVERIFY(m_server.isRunning());
    // The client is a singleton, so this one call sends the requests of all services that use it
    // to the fake server. It comes before any test loads a model list.
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    m_dialog.runChecker = false;
    testsupport::coreUi().toastStack = &m_toasts;
    testsupport::await(m_language.loadLanguageConfigFromFile("en"));
    // Expected toasts are written as language keys and translated through this same provider, so
    // rewording the English texts does not break the tests.
    m_language.setCurrentLanguageCode("en");
    // The sink captures this and writes into m_log, so it may not stay installed longer than the
    // test object lives; cleanupTestCase() puts the previous one back.
    m_previousSink = setDiagnosticSink([this](const QString& line) { m_log << line; });
  }
  void cleanupTestCase() { setDiagnosticSink(m_previousSink); }

  // QtTest calls this before each data row too, not just once per test function, so rows cannot
  // see each other's history, toasts or simulator traffic.
  void init() {
    m_server.reset();
    // The loop walks a copy because removeToast() changes the list that is being emptied.
    for (const ToastData& toast : QList<ToastData>(m_toasts.toasts())) m_toasts.removeToast(toast);
    m_folder = std::make_unique<QTemporaryDir>();
    // The history lives in a new temporary folder, so it starts empty. Tests that need entries
    // save them before they build the state or choose a model.
    m_history = std::make_unique<DeviceConnectionHistoryProvider>(m_folder->path());
    m_history->initialize();
    m_current = std::make_unique<CurrentDeviceProvider>(ConfigManager::instance());
    m_sim = std::make_unique<testsupport::DeviceSimulatorProcess>();
    QVERIFY(m_sim->start());
    m_ports = std::make_shared<ListedPortsEnumerator>();
    // The description is the same text as the suffix in the "path - description" row of
    // manualConnection, so that row selects the port the way a described entry reads.
    m_ports->listed = {{m_sim->link(), QStringLiteral("Unknown Device")}};
    m_ui.calls.clear();
    m_ui.mounted = true;
    // recentLink counts matching lines instead of just looking for one, so lines of an earlier
    // test must not remain.
    m_log.clear();
  }
  void cleanup() {
    // A successful connection leaves its link open in the singleton even after the tab is gone. It
    // is closed while the simulator still runs, and QtTest calls cleanup() after a failed test
    // too, so the next test starts unconnected.
    testsupport::await(CommunicationManager::instance().disconnect());
    m_sim.reset();
  }

  // The port text may carry a description; a baud text that is no number opens at 921600.
  void manualConnection_data() {
    QTest::addColumn<QString>("portSuffix");
    QTest::addColumn<QString>("baudText");
    QTest::addColumn<int>("baud");
    QTest::newRow("plain path") << ""
                                << "115200" << 115200;
    QTest::newRow("path - description") << " - Unknown Device"
                                        << "9600" << 9600;
    QTest::newRow("baud rate not a number") << ""
                                            << "abc" << 921600;
  }
  // Follows one successful manual connection through all its effects: the page change, the line
  // speed, the shared link, the current device, the stored model code, the history entry and the
  // cleared flags.
  void manualConnection() {
    QFETCH(QString, portSuffix);
    QFETCH(QString, baudText);
    QFETCH(int, baud);
    DriverService drivers(m_linuxTools, ApiConfig::instance());
    auto state = makeState(drivers);
    testsupport::await(state->chooseDevice(model(*state, kQs600)));
    QVERIFY(state->isDriverInstalled());
    // Choosing a model without a history entry must not connect or navigate by itself; the only
    // screen call expected later comes from the connection attempt.
    QVERIFY(m_ui.calls.isEmpty());
    // Switched on beforehand so that the check further down proves that connecting switches it
    // off; otherwise the value could simply be the initial one.
    m_current->setIsConfigFileMode(true);

    state->setSelectedPort(m_sim->link() + portSuffix);
    state->setSelectedBaudRate(baudText);
    testsupport::await(state->_tryConnection(true, false));

    QCOMPARE(m_ui.calls, QStringList{"replaceRoute /device"});
    QCOMPARE(simulatorBaud(), baud);
    QVERIFY(CommunicationManager::instance().isConnected());
    const DeviceItemPtr device = m_current->currentDevice();
    QVERIFY(device);
    QCOMPARE(device->name, kQs600);
    QCOMPARE(device->openLogCmd, QStringLiteral("LOG,1"));
    QVERIFY(!m_current->isConfigFileMode());
    QCOMPARE(ConfigManager::instance().currentDeviceModelCode(), std::optional<QString>(kQs600));
    QVERIFY(state->isConnected());
    QVERIFY(!state->isConnecting() && !state->isDetecting());
    QCOMPARE(m_history->history().size(), 1);
    const DeviceConnectionHistory saved = m_history->history().first();
    QCOMPARE(saved.deviceId, QStringLiteral("12"));
    QCOMPARE(saved.deviceName, kQs600);
    // For the "path - description" row the selected text was the link followed by " - Unknown
    // Device", but the saved port is the bare link. A later reconnect needs a path that can be
    // opened.
    QCOMPARE(saved.portName, m_sim->link());
    QCOMPARE(saved.baudRate, baud);
    QCOMPARE(saved.connectionType, QStringLiteral("wired"));
    // Result 0 means that the port opened. The logged rate is the one really used, so the "abc"
    // row expects 921600 here.
    QVERIFY(m_log.contains(
        QStringLiteral("Serial connection result: 0, port: %1, baud rate: %2").arg(m_sim->link()).arg(baud)));

    // "/device" replaces the page that opened the link: the link keeps reaching the device.
    state.reset();
    // The tab is already destroyed, so the command can only travel over the link held by
    // CommunicationManager. The simulator is another process and gets the bytes some time after
    // the send returns, hence the retrying check below.
    QVERIFY(testsupport::await(CommunicationManager::instance().sendCommand(QStringLiteral("VERSION#"))));
    QTRY_VERIFY(m_sim->received().contains("VERSION#"));
  }

  // Checks before any open: an info toast, no open at the simulator, the flags cleared.
  void refusals_data() {
    QTest::addColumn<QString>("port");  // "@": the simulator's path
    QTest::addColumn<QString>("baudText");
    QTest::addColumn<QString>("toast");
    QTest::newRow("no port") << ""
                             << "115200"
                             << "gui_pleaseSelectSerialport";
    QTest::newRow("no port listed") << "gui_noValilSerialport"
                                    << "115200"
                                    << "gui_pleaseSelectValidSerialport";
    QTest::newRow("refresh failed") << "gui_refreshFailed"
                                    << "115200"
                                    << "gui_pleaseSelectValidSerialport";
    QTest::newRow("asked to choose") << "gui_pleaseSelectSerialport"
                                     << "115200"
                                     << "gui_pleaseSelectValidSerialport";
    QTest::newRow("no baud rate") << "@"
                                  << ""
                                  << "gui_pleaseSelectBaudrate";
  }
  // Each row spoils one choice and leaves the other valid, so the single toast can be tied to that
  // choice. An empty port and a placeholder text shown in place of a port lead to different
  // messages.
  void refusals() {
    QFETCH(QString, port);
    QFETCH(QString, baudText);
    QFETCH(QString, toast);
    DriverService drivers(m_linuxTools, ApiConfig::instance());
    auto state = makeState(drivers);
    testsupport::await(state->chooseDevice(model(*state, kQs600)));
    // "@" becomes the simulator's path, a language key becomes the translated placeholder as the
    // picker would show it, and an empty text stays empty. The simulator's path is known only at
    // run time, so the data table cannot contain it.
    state->setSelectedPort(port == "@" ? m_sim->link() : port.startsWith("gui_") ? m_language.translate(port) : port);
    state->setSelectedBaudRate(baudText);
    QVERIFY(!testsupport::await(state->_connectManualDevice()));
    QCOMPARE(toasts(), QStringList{m_language.translate(toast)});
    QVERIFY(!state->isConnecting() && !state->isDetecting() && !state->isConnected());
    QVERIFY(!state->serialPortProvider()->isPortOpen());
    QVERIFY(m_sim->received().isEmpty());
    QVERIFY(m_ui.calls.isEmpty());
    QVERIFY(m_history->history().isEmpty());
    QVERIFY(!m_current->currentDevice());
  }

  // A port another program holds, and one that is not there: the dialog with the code, nothing else.
  void portDoesNotOpen_data() {
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("code");
    QTest::newRow("held by another program") << true << 170;
    QTest::newRow("missing path") << false << 2;
  }
  // The open result reaches the dialog unchanged: the held row expects "showConnectionFailedDialog
  // 170" and the missing row "showConnectionFailedDialog 2".
  void portDoesNotOpen() {
    QFETCH(bool, held);
    QFETCH(int, code);
    DriverService drivers(m_linuxTools, ApiConfig::instance());
    QProcess holder;
    QString port = m_sim->link();
    if (held) {
      holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      holder.start(testsupport::binary(QStringLiteral("device-simulator")), {QStringLiteral("--hold"), port});
      // The helper prints "held" once it has the port. Connecting before that line arrives would
      // race with it, and the attempt might succeed.
      QVERIFY(holder.waitForReadyRead(5000));
      QVERIFY(holder.readLine().startsWith("held"));
    } else {
      // The file is never created, but the path is listed, so the attempt passes the checks for a
      // valid choice and fails at the open itself.
      port = m_folder->filePath(QStringLiteral("ttyMissing"));
      m_ports->listed << SerialPortListing{port, QString()};
    }
    auto state = makeState(drivers);
    testsupport::await(state->chooseDevice(model(*state, kQs600)));
    state->setSelectedPort(port);
    state->setSelectedBaudRate(QStringLiteral("115200"));
    QVERIFY(!testsupport::await(state->_connectManualDevice()));
    QCOMPARE(m_ui.calls, QStringList{QStringLiteral("showConnectionFailedDialog %1").arg(code)});
    QVERIFY(!state->isConnecting() && !state->isDetecting() && !state->isConnected());
    QVERIFY(state->lastAttemptFailed());
    QVERIFY(m_history->history().isEmpty());
    QVERIFY(!m_current->currentDevice());
    if (held) {
      // The helper is told to quit and is waited for, so the port is free again and the process is
      // not killed by the destructor of QProcess.
      holder.write("quit\n");
      QVERIFY(holder.waitForFinished(5000));
    }
  }

  // The setup face tells of a failure only after an attempt failed: not when the model is chosen, nor when connect
  // is refused for a missing choice; a new model, or the next attempt, starts without it.
  void failureOnlyAfterAFailedAttempt() {
    DriverService drivers(m_linuxTools, ApiConfig::instance());
    auto state = makeState(drivers);
    testsupport::await(state->chooseDevice(model(*state, kQs600)));
    QVERIFY(!state->lastAttemptFailed());
    state->setSelectedBaudRate(QStringLiteral("115200"));
    // A refusal also returns false, so the return value alone cannot tell it from a failed
    // attempt; lastAttemptFailed() makes that difference.
    QVERIFY(!testsupport::await(state->_connectManualDevice()));  // no port chosen
    QVERIFY(!state->lastAttemptFailed());
    const QString missing = m_folder->filePath(QStringLiteral("ttyMissing"));
    m_ports->listed << SerialPortListing{missing, QString()};
    // The missing port was appended after makeState() had set up the provider, so the list has to
    // be read again before the port can be selected.
    testsupport::await(state->_refreshPortList());
    state->setSelectedPort(missing);
    QVERIFY(!testsupport::await(state->_connectManualDevice()));
    QVERIFY(state->lastAttemptFailed());
    // While the next attempt runs the failure is not shown; it succeeds.
    state->setSelectedPort(m_sim->link());
    // Starts as true, so the test also fails if no change is ever signalled while the state is
    // detecting. Otherwise the last such signal decides the value.
    bool failedDuring = true;
    connect(state.get(), &WiredConnectionContentState::changed, this, [&] {
      if (state->isDetecting()) failedDuring = state->lastAttemptFailed();
    });
    QVERIFY(testsupport::await(state->_connectManualDevice()));
    QVERIFY(!failedDuring);
    QVERIFY(!state->lastAttemptFailed() && state->isConnected());

    // A second tab is used because the first one is now connected. It repeats the failure on the
    // port that is still listed and then clears it by choosing another model, not by a new
    // attempt.
    auto other = makeState(drivers);
    testsupport::await(other->chooseDevice(model(*other, kQs600)));
    testsupport::await(other->_refreshPortList());
    other->setSelectedPort(missing);
    other->setSelectedBaudRate(QStringLiteral("115200"));
    QVERIFY(!testsupport::await(other->_connectManualDevice()));
    QVERIFY(other->lastAttemptFailed());
    testsupport::await(other->chooseDevice(model(*other, QStringLiteral("TX950"))));
    QVERIFY(!other->lastAttemptFailed());
  }

  // A driver that does not count as installed: the port opens and closes again, no device panel, no history.
  void driverNotInstalled() {
    // With these tools the driver check finds nothing installed for this model, unlike
    // m_linuxTools, with which manualConnection sees the driver as installed.
    RecordingWindowsTools tools;
    DriverService drivers(tools, ApiConfig::instance());
    auto state = makeState(drivers);
    testsupport::await(state->chooseDevice(model(*state, QStringLiteral("MB726 Pro"))));
    QCOMPARE(toasts(), QStringList{m_language.translate("gui_pleaseInstallDriver")});
    QVERIFY(!state->isDriverInstalled());
    state->setSelectedPort(m_sim->link());
    state->setSelectedBaudRate(QStringLiteral("9600"));
    testsupport::await(state->_connectManualDevice());
    // The log line proves that the port did open with result 0, so the failure toast and the
    // closed port below come from the driver state and not from the open.
    QVERIFY(
        m_log.contains(QStringLiteral("Serial connection result: 0, port: %1, baud rate: 9600").arg(m_sim->link())));
    QVERIFY(toasts().contains(m_language.translate("gui_baudrateOrSerialportConnectionfailure")));
    QVERIFY(!state->serialPortProvider()->isPortOpen());
    QVERIFY(!state->isConnected());
    QVERIFY(state->lastAttemptFailed());
    QVERIFY(!CommunicationManager::instance().isConnected());
    QVERIFY(m_ui.calls.isEmpty());
    QVERIFY(m_history->history().isEmpty());
  }

  // An attempt that fails after the port opened (the model's details cannot be fetched, or connect was pressed
  // with no model chosen, as after a tab switch) closes the port again: another program can open it at once.
  void failedAttemptClosesItsPort_data() {
    QTest::addColumn<bool>("modelChosen");
    QTest::newRow("model details not fetched") << true;
    QTest::newRow("no model chosen") << false;
  }
  void failedAttemptClosesItsPort() {
    QFETCH(bool, modelChosen);
    DriverService drivers(m_linuxTools, ApiConfig::instance());
    auto state = makeState(drivers);
    if (modelChosen) {
      testsupport::await(state->chooseDevice(model(*state, kQs600)));
      // Set after the choice, which needs the same path itself. The model is therefore chosen
      // normally, and only the fetch made during the connection attempt gets status 500.
      m_server.rule(Json{{"path", "/client/models/12"}, {"status", 500}, {"times", -1}});
    }
    state->setSelectedPort(m_sim->link());
    state->setSelectedBaudRate(QStringLiteral("115200"));
    testsupport::await(state->_tryConnection(true, false));
    QVERIFY(
        m_log.contains(QStringLiteral("Serial connection result: 0, port: %1, baud rate: 115200").arg(m_sim->link())));
    QVERIFY(toasts().contains(m_language.translate("gui_baudrateOrSerialportConnectionfailure")));
    QVERIFY(!state->serialPortProvider()->isPortOpen());
    QVERIFY(!state->isConnecting() && !state->isDetecting() && !state->isConnected());
    QVERIFY(state->lastAttemptFailed());
    QVERIFY(m_ui.calls.isEmpty());
    QVERIFY(!m_current->currentDevice());
    QVERIFY(m_history->history().isEmpty());
    // An independent provider stands in for the other program. Result 0 is possible only if the
    // tab really released the port; a port still held gives 170, as in portDoesNotOpen.
    SerialPortProvider other(SerialPortNotificationSimulator::instance(), m_ports);
    testsupport::await(other.refreshAvailablePorts());
    QCOMPARE(testsupport::await(other.connectPort(m_sim->link(), 115200)), 0);
    testsupport::await(other.disconnectPort());
  }

  // A model with a history entry: port (when listed) and baud rate preset, driver installed, no connection.
  void historyPreset_data() {
    QTest::addColumn<bool>("listed");
    QTest::newRow("port listed") << true;
    QTest::newRow("port absent") << false;
  }
  void historyPreset() {
    QFETCH(bool, listed);
    RecordingWindowsTools tools;  // would report not installed if asked
    DriverService drivers(tools, ApiConfig::instance());
    // The second path is not among the listed ports, so the preset leaves the port empty but still
    // takes over the baud rate of 57600.
    const QString port = listed ? m_sim->link() : QStringLiteral("/dev/ttyGone");
    m_history->saveDeviceConnection(entry("12", kQs600, port, 57600));
    auto state = makeState(drivers);
    testsupport::await(state->chooseDevice(model(*state, kQs600)));
    QCOMPARE(state->selectedPort(), listed ? port : QString());
    QCOMPARE(state->selectedBaudRate(), QStringLiteral("57600"));
    QCOMPARE(state->driverStatus(), DriverStatus::installed);
    // The installed status is concluded from the history entry alone. An empty call list shows
    // that the driver store was not asked, and these tools would have given the opposite answer.
    QVERIFY(tools.driverStoreCalls.isEmpty());
    QVERIFY(m_ui.calls.isEmpty());
    QVERIFY(!state->serialPortProvider()->isPortOpen());
    QVERIFY(!m_current->currentDevice());
  }

  // A recent link connects at once with the remembered port and baud rate and writes no history entry.
  void recentLink() {
    DriverService drivers(m_linuxTools, ApiConfig::instance());
    m_history->saveDeviceConnection(entry("12", kQs600, m_sim->link(), 57600));
    // Kept for a comparison of the whole history afterwards: the connection must neither add a
    // second entry nor replace this one.
    const DeviceConnectionHistory before = m_history->history().first();
    auto state = makeState(drivers);
    testsupport::await(state->_initRecentlyDevicesList());
    QCOMPARE(state->recentDevices(), QStringList{kQs600});

    // A second press while the first attempt runs opens nothing more, and another model cannot be chosen.
    auto first = state->connectRecentDevice(kQs600);
    testsupport::await(state->connectRecentDevice(kQs600));
    testsupport::await(state->chooseDevice(model(*state, QStringLiteral("TX950"))));
    testsupport::await(std::move(first));
    QCOMPARE(m_ui.calls, QStringList{"replaceRoute /device"});
    QCOMPARE(simulatorBaud(), 57600);
    QCOMPARE(m_current->currentDevice()->name, kQs600);
    QCOMPARE(m_history->history(), QList<DeviceConnectionHistory>{before});
    // A connection from the recent list logs its result in this wording, not in the "Serial
    // connection result" form that the manual connection uses.
    QVERIFY(m_log.contains(QStringLiteral("串口连接结果: 0, 端口: %1, 波特率: 57600").arg(m_sim->link())));
    // One line comes from the second press and one from the refused choice of TX950. The state's
    // model is therefore still QS600 at the end.
    QCOMPARE(m_log.filter(QStringLiteral("Connection attempt in progress")).size(), 2);
    QCOMPARE(state->currentDevice()->name, kQs600);
  }

  void recentLinkRefusals() {
    DriverService drivers(m_linuxTools, ApiConfig::instance());
    const QString missing = m_folder->filePath(QStringLiteral("ttyMissing"));
    m_ports->listed << SerialPortListing{missing, QString()};
    m_history->saveDeviceConnection(entry("12", kQs600, missing, 9600));
    auto state = makeState(drivers);
    // A model the loaded list does not hold: nothing happens.
    testsupport::await(state->connectRecentDevice(QStringLiteral("NOPE")));
    // Before a choice the state's own device is an object with an empty name and not null, while
    // the shared m_current holds null until a connection succeeds.
    QVERIFY(state->currentDevice()->name.isEmpty());
    // A port that does not open: the dialog, the flags cleared, the setup face keeps its pickers.
    testsupport::await(state->connectRecentDevice(kQs600));
    QCOMPARE(m_ui.calls, QStringList{"showConnectionFailedDialog 2"});
    QVERIFY(!state->isConnecting() && !state->isDetecting() && !state->isConnected());
    QVERIFY(state->lastAttemptFailed());
    // The tab keeps the model it tried, so the user can correct the port and try again, but the
    // model does not become the application's current device.
    QCOMPARE(state->currentDevice()->name, kQs600);
    QVERIFY(!m_current->currentDevice());
  }

  // The row is read once; an empty history is read again after one wait and stays empty.
  void recentList_data() {
    QTest::addColumn<QStringList>("saved");
    QTest::newRow("two entries") << QStringList{"QS600", "TX950"};
    QTest::newRow("empty") << QStringList();
  }
  void recentList() {
    QFETCH(QStringList, saved);
    DriverService drivers(m_linuxTools, ApiConfig::instance());
    // Ids count up from "0" and all entries have the same time, port and rate, so only the names
    // and their order matter to the comparison.
    for (int i = 0; i < saved.size(); ++i) m_history->saveDeviceConnection(entry(QString::number(i), saved[i], "p", 1));
    auto state = makeState(drivers);
    QElapsedTimer clock;
    clock.start();
    testsupport::await(state->_initRecentlyDevicesList());
    QCOMPARE(state->recentDevices(), saved);
    // Timers may fire a little early.
    if (saved.isEmpty()) QVERIFY(clock.elapsed() >= 450);
  }

  // The tab closed while its driver check waits for the model's details: the check goes on to its end in the
  // driver service without touching the closed tab (under AddressSanitizer any touch of it fails the test).
  void closedWhileItsDriverCheckWaits() {
    DriverService drivers(m_linuxTools, ApiConfig::instance());
    auto state = makeState(drivers);
    // The model's details are fetched twice: for the tab at once, for the driver check after a while.
    m_server.rule(Json{{"path", "/client/models/12"}, {"times", 1}});
    // The rules are used in the order they were added, once each: the tab's own fetch is answered
    // at once, and the driver check's fetch 500 ms later. That delay is the time in which the tab
    // can be closed.
    m_server.rule(Json{{"path", "/client/models/12"}, {"delayMs", 500}, {"times", 1}});
    QCoro::Task<void> choice = state->chooseDevice(model(*state, kQs600));
    // This log line marks the point where the driver check has begun its work, so the tab is
    // destroyed during the check and not before it.
    QTRY_VERIFY(m_log.contains(QStringLiteral("Using device ID: 12")));
    state.reset();
    // The task outlives the tab and is run to its end here, while drivers still exists. Only then
    // can the missing "Driver status checked" line count as proof that the tab's part did not
    // continue.
    testsupport::await(std::move(choice));
    QVERIFY(m_log.contains(QStringLiteral("Device ID 12 converted to device model: QS600")));
    QVERIFY(!m_log.contains(QStringLiteral("Driver status checked: DriverStatus.installed")));
    QVERIFY(m_ui.calls.isEmpty());
    QVERIFY(toasts().isEmpty());
  }
};

// The class is declared in a .cpp file and uses Q_OBJECT, so the generated moc file has to be
// included after it; without that include its signals and slots code would not be built in.
KORVANE_TEST_MAIN(TestWiredConnectionFlow)
#include "test_wired_connection_flow.moc"
