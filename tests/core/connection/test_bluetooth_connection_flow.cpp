// The Bluetooth tab's state against the scripted peripheral scene, the fake server and the recording screen:
// first initialization, the adapter's states, scanning and refresh, the connection of a scanned device, and the
// batch apply of a configuration file in configuration mode.
#include <QDir>
#include <QElapsedTimer>

#include "core/api/api_client.h"
#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/preferences.h"
#include "core/app/toast_notification_manager.h"
#include "core/apply/bluetooth_batch_apply.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/connection/bluetooth_connection_content_state.h"
#include "core/files/configuration_file_operations.h"
#include "core/link/bluetooth_device_mapper.h"
#include "core/link/bluetooth_provider.h"
#include "core/link/communication_manager.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/runner/command_progress_presenter.h"
#include "core/runner/command_run.h"
#include "core/util/clock.h"
#include "simulated_ble_peripheral.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_connection_ui.h"
#include "support/recording_core_ui.h"
#include "support/recording_link_recovery.h"
#include "support/service_set.h"
#include "support/test_files.h"
#include "support/toast_log.h"

namespace {
using Peripheral = SimulatedBlePeripheral::Peripheral;
// Both scene builders give this id to the peripheral a scene starts with, so it is present in
// every case unless a case builds its own scene. rowControl also uses it as the other row.
const QString kPrimary = QStringLiteral("C4:7F:51:00:00:01");

// The protocol picks the service table, so a peripheral's name and its services can disagree on
// purpose. The cases change the returned value (services, connect answer, sighting times) before
// handing it to addPeripheral.
Peripheral tracker(const QString& id, const QString& name, int protocol, bool upperCase = true) {
  Peripheral p;
  p.id = id;
  p.name = name;
  p.protocol = protocol;
  p.services = SimulatedBlePeripheral::trackerServices(protocol, upperCase);
  return p;
}

// A service of the protocol's tracker service with one characteristic left out.
QList<BleServiceInfo> withoutCharacteristic(int protocol, const QString& shortForm) {
  // The tracker service is expected at index 1 of the table, and other cases here index it the
  // same way. A changed order in trackerServices would make them edit the wrong service.
  QList<BleServiceInfo> services = SimulatedBlePeripheral::trackerServices(protocol, true);
  QList<BleCharacteristicInfo>& list = services[1].characteristics;
  // The table is asked for in upper case while the short forms are lower case such as "36f6", so
  // the UUID is lowered before the search. Without that nothing would be removed and the device
  // would connect normally.
  list.removeIf([&](const BleCharacteristicInfo& c) { return c.uuid.toLower().contains(shortForm); });
  return services;
}

// Holds the progress dialogs the batch opens; each closes by its own countdown.
class HoldingPresenter : public CommandProgressPresenter {
 public:
  // Row count and title are copied at opening, because the state deletes itself once its route
  // closes. The cases can therefore check how many dialogs were opened long after they are gone.
  bool open(QObject*, CommandProgressDialogState* state) override {
    state->setParent(&holder);
    // deleteLater waits for the event loop, so the state is not destroyed while it is still
    // emitting routeClosed. A dialog that never closes is freed with holder, its parent.
    QObject::connect(state, &CommandProgressDialogState::routeClosed, state, &QObject::deleteLater);
    opened << state->commands().size();
    titles << state->titlePrefix();
    return true;
  }
  // Parent of the open dialog states; it has to outlive them, and it does as a member of the
  // presenter that the test object owns.
  QObject holder;
  QList<qsizetype> opened;  // the number of rows of each dialog
  QStringList titles;
};

// The batch's file: configuration commands TIMER (sort 2), APN (sort 1, an APN command) and SERVER (no sort),
// the custom GPSON (sort 0), and VERSION without "isConfigCommand" (never sent).
const QString kBatchFile = QStringLiteral("tests/fixtures/server/files/cloud/ble_batch.json");
// This is neither ascending nor descending sort order alone: SERVER, without a sort, stands
// between TIMER (2) and APN (1), and the custom GPSON ends the list. verifyConfigured adds the
// model's prefix and the closing "#" to these texts.
const QStringList kBatchOrder = {"TIMER,30", "SERVER,0,gps.example.com,5001", "APN,internet", "GPSON"};

// Whether the file counts as a cloud file follows from its path alone: one built on the fake
// server's base URL starts with "http" and is fetched, one from sourcePath or the work folder is
// read locally.
ConfigurationFilePtr configFile(const QString& path, const QString& modelCode, const QString& name = "ble_batch") {
  auto file = std::make_shared<ConfigurationFile>();
  file->name = name;
  file->path = path;
  file->modelCode = modelCode;
  file->isCloud = path.startsWith(QLatin1String("http"));
  return file;
}

// The texts written to a tracker, unframed (iotV2 frames 79 Lh Ll 43 text 03; the others write bare text).
QStringList writtenTexts(const QList<QByteArray>& writes, int protocol) {
  QStringList texts;
  // Four bytes stand before the text and one after it, five in all. The 12-byte frame of VERSION
  // gives mid(4, 7), which is exactly the seven letters. Protocols 1 and 3 pass through unchanged.
  for (const QByteArray& w : writes) texts << QString::fromLatin1(protocol == 2 ? w.mid(4, w.size() - 5) : w);
  return texts;
}

}  // namespace

// Runs the real tab state against simulated surroundings. init builds a new root, mapper,
// current-device provider and scene for a case; the case may replace the scene, adds peripherals,
// then builds a state, which keeps raw pointers to what exists at that moment. The communication
// manager, the core UI hooks and the time scale outlive a case, so cleanup and cleanupTestCase put
// them back.
class TestBluetoothConnectionFlow : public QObject {
  Q_OBJECT

  FakeServerProcess m_server;
  // Declared before m_toastLog, which is bound to it by reference during member initialization.
  ToastNotificationManager m_toasts;
  // Every toast shown since the case began, however short its (scaled) life.
  testsupport::ToastLog m_toastLog{m_toasts};
  // This provider and the two view models below are built once with the test object and shared by
  // its cases, unlike the unique_ptr members, which init renews.
  LanguageProvider m_language{testsupport::services()};
  DeviceModelListViewModel m_modelList{*testsupport::services().deviceModelListApi};
  DeviceModelViewModel m_model{*testsupport::services().deviceModelApi};
  testsupport::RecordingConnectionUi m_ui;
  // makeBatchScene replaces the mapper from init with one that knows the QSB prefix, so a state
  // must be made after that call to get the right one.
  std::unique_ptr<BluetoothDeviceMapper> m_mapper;
  std::unique_ptr<CurrentDeviceProvider> m_current;
  std::unique_ptr<BluetoothProvider> m_provider;
  // Not owned: the provider owns the scene. The pointer is valid from a scene builder's call until
  // cleanup resets the provider, and building another scene makes earlier copies of it useless.
  SimulatedBlePeripheral* m_scene = nullptr;
  // The context object handed to the states, and in batchFailingDisconnection to the provider as
  // well. It outlives both, as it belongs to the test object.
  QObject m_context;
  HoldingPresenter m_presenter;
  testsupport::RecordingLinkRecovery m_recovery;
  // Declared last and so destroyed first, before the language and current-device providers that
  // are registered in it by pointer.
  std::unique_ptr<AppRoot> m_root;

  // The primary tracker advertises at once under primaryName.
  void makeScene(BleAdapterState adapter = BleAdapterState::poweredOn,
                 const QString& primaryName = QStringLiteral("K71-000001")) {
    DeviceScript script;
    QVERIFY(script.load(testsupport::sourcePath(QStringLiteral("tests/fixtures/device/tx418n.json")), nullptr));
    auto scene = std::make_unique<SimulatedBlePeripheral>(script, kPrimary, primaryName);
    // The raw pointer has to be taken before the move below, since the unique_ptr is empty
    // afterwards and the provider owns the scene.
    m_scene = scene.get();
    m_scene->setAdapterState(adapter);
    m_provider = std::make_unique<BluetoothProvider>(std::move(scene));
  }

  // Collects raw pointers to the members of the running case, so init and any makeScene or
  // makeBatchScene call must come first. A scene built afterwards would leave this state pointing
  // at a destroyed provider.
  std::unique_ptr<BluetoothConnectionContentState> makeState(bool configMode = false) {
    BluetoothConnectionContentState::Services services;
    services.bluetooth = m_provider.get();
    services.modelList = &m_modelList;
    services.model = &m_model;
    services.language = &m_language;
    services.currentDevice = m_current.get();
    services.link = testsupport::services().link;
    services.configManager = testsupport::services().config;
    services.mapper = m_mapper.get();
    services.ui = &m_ui;
    services.screen = &testsupport::coreUi();
    services.context = &m_context;
    // Each state gets its own batch object, while the dialog manager behind it is a shared
    // instance.
    services.batch =
        std::make_shared<BluetoothBatchApply>(CommandProgressDialogManager::instance(), testsupport::services().ui);
    auto state = std::make_unique<BluetoothConnectionContentState>(services, configMode);
    return state;
  }

  // Returns a copy of the device as the provider knows it now; later changes do not reach the
  // copy, so the cases call this again when they need fresh flags.
  BluetoothDeviceModel scanned(const QString& id) {
    for (const BluetoothDeviceModel& d : m_provider->devices()) {
      if (d.id == id) return d;
    }
    // A device not seen yet gives a default model with an empty id, which scanUntilSeen uses as
    // its waiting condition.
    return {};
  }

  // Initializes the state and waits until the device is seen.
  std::unique_ptr<BluetoothConnectionContentState> scanUntilSeen(const QString& id, bool configMode = false) {
    auto state = makeState(configMode);
    testsupport::await(state->_initializeBluetooth());
    // On failure the QTRY macro leaves its function with a plain return, which does not compile in
    // a function returning a unique_ptr. The lambda gives it a void function to leave, and the
    // state is returned even after the 5 s have run out.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!scanned(id).id.isEmpty(), 5000); }();
    return state;
  }

  QStringList toasts() { return m_toastLog.texts; }

  QStringList names(const QList<BluetoothDeviceModel>& devices) {
    QStringList out;
    for (const BluetoothDeviceModel& d : devices) out << d.name;
    return out;
  }

  // The apply page's state for a batch: the file to apply and, when opened from the device panel, its model's
  // device as the current device (from the home page's file card there is none).
  void openForBatch(const ConfigurationFilePtr& file, bool fromDevicePanel = true) {
    // init has made a new CurrentDeviceProvider, so skipping this block really leaves no current
    // device. The device made here has just a name and the file's model code, without a protocol.
    if (fromDevicePanel) {
      auto item = std::make_shared<DeviceItem>();
      item->name = QStringLiteral("apply page");
      item->modelCode = file->modelCode;
      m_current->setCurrentDevice(item);
    }
    m_current->setConfigFile(file);
    m_current->setIsConfigFileMode(true);
  }

  // A scene whose trackers answer the batch file's commands; trackers named "QSB-…" are of model QS600 (a mapping
  // of the stored device-name map).
  void makeBatchScene(QObject* context = nullptr) {
    Preferences& prefs = Preferences::instance();
    // The mapping has to be stored before the mapper is built, because the key is removed again
    // two lines further on. The mapper therefore keeps "QSB" to "QS600" from its construction, and
    // the mapper that init builds for the next case does not see it.
    prefs.setString(QStringLiteral("bluetooth_device_name_map"), QStringLiteral(R"({"QSB": "QS600"})"));
    m_mapper = std::make_unique<BluetoothDeviceMapper>(Preferences::instance());
    prefs.remove(QStringLiteral("bluetooth_device_name_map"));
    DeviceScript script;
    QVERIFY(script.load(testsupport::sourcePath(QStringLiteral("tests/fixtures/device/ble_batch.json")), nullptr));
    // ZZ9 is an unknown model, so the primary tracker is found by the scan but stays out of the
    // listed devices. Batch cases can then count just the trackers they add.
    auto scene = std::make_unique<SimulatedBlePeripheral>(script, kPrimary, QStringLiteral("ZZ9-000001"));
    m_scene = scene.get();
    // This replaces the provider and scene that init made, so peripherals must be added after this
    // call, not before it.
    m_provider = std::make_unique<BluetoothProvider>(std::move(scene), nullptr, context);
  }

  // Every step of a device: its commands written in the batch order, the link dropped, the reports resumed.
  void verifyConfigured(const BluetoothConnectionContentState& state, const QString& id, int protocol,
                        const QString& prefix) {
    QStringList expected;
    // For QS600 the prefix turns TIMER,30 into "*QS,TIMER,30#"; for TX418N the prefix is empty and
    // the text is "TIMER,30#".
    for (const QString& command : kBatchOrder) expected << prefix + command + QStringLiteral("#");
    // The whole list of writes is compared, not its tail, so this helper fits a device's first
    // run. After a second run the list holds eight texts, which is why batchOneDevice then checks
    // the size instead.
    QCOMPARE(writtenTexts(m_scene->received(id), protocol), expected);
    QCOMPARE(state.configResult(id), std::optional<QString>("success"));
    const std::optional<QList<CommandItem>> records = state.configRecords(id);
    // The optional must hold a value before it is dereferenced below; a device without a run has
    // none, which differs from an empty list.
    QVERIFY(records);
    QCOMPARE(records->size(), kBatchOrder.size());
    for (const CommandItem& record : *records) QCOMPARE(record.status, CommandStatus::success);
    QVERIFY(!m_scene->isPeripheralConnected(id));
    QVERIFY(!CommunicationManager::instance().isConnected());
    QVERIFY(!CommunicationManager::instance().isMonitoringPaused());
    QVERIFY(!state.isConnecting());
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_server.isRunning());
    // The shared API client must point at the fake server before the language file and the models
    // are asked for.
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    testsupport::coreUi().toastStack = &m_toasts;
    testsupport::coreUi().presenter = &m_presenter;
    testsupport::coreUi().connection = &m_ui;
    // The expected toasts are built with this same provider's translate, so the texts have to be
    // loaded and the language chosen before the first case.
    testsupport::await(m_language.loadLanguageConfigFromFile("en"));
    m_language.setCurrentLanguageCode("en");
    // Durations that go through clock_source shrink to a hundredth, so 5 s becomes 50 ms. Not all
    // waits do: modelLookup still expects close to 2 s of real time for its polling.
    clock_source::setTimeScale(0.01);
  }
  void cleanupTestCase() {
    // The core UI outlives this test object, so its pointers to the presenter and the connection
    // recorder are taken back before those members are destroyed.
    testsupport::coreUi().presenter = nullptr;
    testsupport::coreUi().connection = nullptr;
    clock_source::setTimeScale(1.0);
  }

  void init() {
    // The previous root is destroyed here. cleanup has already unset it with setRoot(nullptr), so
    // nothing reaches it through the global root during the exchange.
    m_root = std::make_unique<AppRoot>();
    m_root->registerInstance<LanguageProvider>(&m_language);
    m_root->registerInstance<CommunicationManager>(&CommunicationManager::instance());
    m_presenter.opened.clear();
    m_presenter.titles.clear();

    // modelLookup installs an answer rule and batchCloudFile counts requests, so neither may carry
    // over into another case.
    m_server.reset();
    // The loop runs over a copy because removeToast changes the list being read. The log is
    // cleared after it, so the case starts with neither visible nor recorded toasts.
    for (const ToastData& toast : QList<ToastData>(m_toasts.toasts())) m_toasts.removeToast(toast);
    m_toastLog.clear();
    m_mapper = std::make_unique<BluetoothDeviceMapper>(Preferences::instance());
    // A new provider per case drops the current device, the configuration file and the
    // configuration-file mode of the case before. It must exist before it is registered, and the
    // registration precedes setRoot.
    m_current = std::make_unique<CurrentDeviceProvider>(ConfigManager::instance());
    // The runner reads the device it frames commands for from the window's root.
    m_root->registerInstance<CurrentDeviceProvider>(m_current.get());
    testsupport::setRoot(m_root.get());
    m_ui.calls.clear();
    // unmountedOpensNothing sets this to false, and a tab taken as unmounted would open no page or
    // dialog in the cases after it.
    m_ui.mounted = true;
    // The default scene. Cases that need another adapter state or primary name build their own
    // over it before they make a state.
    makeScene();
  }
  void cleanup() {
    CommunicationManager& link = CommunicationManager::instance();
    // The link is dropped while provider and scene still exist, and the manager then lets go of
    // the provider before it is destroyed. In another order the shared manager would be left with
    // a pointer to a deleted provider.
    testsupport::await(link.disconnect());
    link.setBluetoothProvider(nullptr);
    // A batch pauses the link's reports; a case that stops halfway through one would otherwise
    // leave the shared manager paused for the next case.
    link.resumeConnectionListeners();
    testsupport::coreUi().recovery = nullptr;
    m_provider.reset();
    testsupport::setRoot(nullptr);
  }

  // Service and characteristics by the protocol's short forms inside upper-case UUIDs, the first match in
  // discovery order; the device becomes current, the link is bound and a command goes out framed.
  void connects_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("peripheralProtocol");
    QTest::addColumn<QString>("modelCode");
    QTest::addColumn<int>("protocol");  // of the current device
    // Service, notify and write, in this order; the checks in connects() pick them by index.
    QTest::addColumn<QStringList>("shortForms");
    QTest::addColumn<QByteArray>("written");
    // The length 12 is given because the frame has a zero byte at its second place, where a
    // constructor reading a C string would stop. The escape \x43 ends by itself as V is no hex
    // digit; a text starting with A to F would be swallowed into it.
    const QByteArray framed("\x79\x00\x08\x43VERSION\x03", 12);
    QTest::newRow("protocol 2") << "QS600-0002" << 2 << "QS600" << 2 << QStringList{"fee0", "36f6", "36f5"} << framed;
    QTest::newRow("protocol 3") << "TK100-0003" << 3 << "TK100" << 3 << QStringList{"fee6", "feb6", "feb5"}
                                << QByteArray("VERSION");
    // K71 is not the start of the model code: the mapper turns the prefix into TX418N. The
    // deviceRecord and modelLookup cases rely on the same mapping.
    QTest::newRow("protocol 1, mapped prefix")
        << "K71-0001" << 1 << "TX418N" << 1 << QStringList{"fe43", "36f6", "36f5"} << QByteArray("VERSION");
    // This model is expected to end up with protocol 1 and its short forms, the same as the row
    // above, so a model without a protocol still gets a usable one.
    QTest::newRow("no protocol") << "MB726_00AB" << 1 << "MB726 Pro" << 1 << QStringList{"fe43", "36f6", "36f5"}
                                 << QByteArray("VERSION");
    QTest::newRow("found only through its alias")
        << "TX287P-0005" << 2 << "TX287 Plus" << 2 << QStringList{"fee0", "36f6", "36f5"} << framed;
  }
  void connects() {
    QFETCH(QString, name);
    QFETCH(int, peripheralProtocol);
    QFETCH(QString, modelCode);
    QFETCH(int, protocol);
    QFETCH(QStringList, shortForms);
    QFETCH(QByteArray, written);
    const QString id = QStringLiteral("AA:00:00:00:00:01");
    Peripheral p = tracker(id, name, peripheralProtocol);
    // A later service holding the same short form must not be taken.
    p.services->append({p.services->at(1).uuid.left(35) + QStringLiteral("FF"), {}});
    p.seenAtMs = {20};
    m_scene->addPeripheral(p);
    auto state = scanUntilSeen(id);
    // Set to true beforehand so that the later check for false shows that connecting cleared it,
    // rather than that it was never set.
    m_current->setIsConfigFileMode(true);
    // Started after the scan and before the attempt, so the captured lines belong to the
    // connection itself.
    testsupport::DiagCapture log;

    testsupport::await(state->_connectBluetoothDevice(scanned(id)));

    QCOMPARE(m_ui.calls, QStringList{"replaceRoute /device"});
    QVERIFY2(toasts().isEmpty(), qPrintable(toasts().join('\n')));
    // The scene announces upper-case UUIDs, and the link is expected to keep them as discovered.
    // The comparison would fail if the code stored a lowered or rebuilt form.
    const QString service = SimulatedBlePeripheral::fullUuid(shortForms[0]).toUpper();
    QVERIFY(log.contains(
        QStringLiteral("使用设备配置: %1, 通知: %2, 写入: %3").arg(shortForms[0], shortForms[1], shortForms[2])));
    QVERIFY(log.contains(QStringLiteral("Service UUID:") + service + QStringLiteral(" found and set")));
    QVERIFY(log.contains(QStringLiteral("Device %1 (MAC: %2) connected successfully").arg(name, id)));
    const DeviceItemPtr device = m_current->currentDevice();
    QVERIFY(device);
    QCOMPARE(device->name, name);
    QCOMPARE(device->modelCode, modelCode);
    QCOMPARE(device->protocol, std::optional<int>(protocol));
    QVERIFY(!m_current->isConfigFileMode());
    CommunicationManager& link = CommunicationManager::instance();
    QVERIFY(link.isConnected());
    QCOMPARE(link.serviceUuid(), std::optional<QString>(service));
    QCOMPARE(link.writeCharacteristicUuid(),
             std::optional<QString>(SimulatedBlePeripheral::fullUuid(shortForms[2]).toUpper()));
    QCOMPARE(link.notifyCharacteristicUuid(),
             std::optional<QString>(SimulatedBlePeripheral::fullUuid(shortForms[1]).toUpper()));
    // Left set after a success: the page is replaced.
    QVERIFY(state->isConnecting());

    QVERIFY(testsupport::await(link.sendCommand(QStringLiteral("VERSION"))));
    // The last write is compared, so writes made while connecting do not matter. Protocol 2 gives
    // the framed bytes, the other protocols the seven bare letters.
    QCOMPARE(m_scene->received(id).last(), written);
  }

  // The record of the model detail: the Bluetooth tab's defaults and the type id list as one label.
  void deviceRecord() {
    const QString id = QStringLiteral("AA:00:00:00:00:02");
    m_scene->addPeripheral(tracker(id, QStringLiteral("K71-0002"), 1));
    auto state = scanUntilSeen(id);
    testsupport::await(state->_connectBluetoothDevice(scanned(id)));
    const DeviceItemPtr device = m_current->currentDevice();
    QVERIFY(device);
    QCOMPARE(device->id, QStringLiteral("60"));
    // The list of two type ids ends up as a single label whose text is "[1, 2]", not as two
    // labels.
    QCOMPARE(device->typeLabels, QStringList{"[1, 2]"});
    QCOMPARE(device->openLogCmd, QStringLiteral("LOG,1"));
    QCOMPARE(device->image, QString());
    QCOMPARE(device->portName, QString());
    QCOMPARE(device->baudRate, QStringLiteral("115200"));
  }

  // Each ends in the failure dialog, a disconnect and a cleared connecting state; no device panel.
  void failures_data() {
    QTest::addColumn<QString>("kind");
    // The three rows with an empty text fail before any link is up; the later ones fail after it,
    // while services are searched, notifications subscribed or the link bound, and those leave a
    // log line with the reason.
    QTest::addColumn<QString>("logged");  // after "Bluetooth connection failed: "; empty: no such line
    QTest::newRow("connection refused") << "refuse"
                                        << "";
    QTest::newRow("connection never completes") << "never"
                                                << "";
    QTest::newRow("connection taken, never reported") << "accepted"
                                                      << "";
    QTest::newRow("no tracker service") << "service"
                                        << "未找到目标服务: fee0";
    QTest::newRow("no notify characteristic") << "notify"
                                              << "未找到通知特征值: 36f6";
    QTest::newRow("no write characteristic") << "write"
                                             << "未找到写入特征值: 36f5";
    QTest::newRow("notify without CCCD") << "cccd"
                                         << "未找到通知特征值: 订阅失败,该设备QS600 没有CCCD值可写";
    QTest::newRow("device gone before the link is bound")
        << "drop"
        << "the device link could not be set up over AA:00:00:00:00:03";
  }
  void failures() {
    QFETCH(QString, kind);
    QFETCH(QString, logged);
    const QString id = QStringLiteral("AA:00:00:00:00:03");
    Peripheral p = tracker(id, QStringLiteral("QS600-0003"), 2);
    if (kind == "refuse") p.connect = SimulatedBlePeripheral::ConnectAnswer::refuse;
    if (kind == "never") p.connect = SimulatedBlePeripheral::ConnectAnswer::never;
    if (kind == "accepted") p.connect = SimulatedBlePeripheral::ConnectAnswer::acceptedNeverConnected;
    // The name says QS600, whose model expects fee0, while the peripheral offers the protocol 3
    // services with fee6. The device connects, but the service search finds nothing.
    if (kind == "service") p.services = SimulatedBlePeripheral::trackerServices(3, true);
    if (kind == "notify") p.services = withoutCharacteristic(2, "36f6");
    if (kind == "write") p.services = withoutCharacteristic(2, "36f5");
    // Picks the second characteristic of the tracker service, the one the state subscribes to, and
    // takes away its descriptor. The characteristic is still found, so it is the subscription that
    // fails.
    if (kind == "cccd") p.withoutCccd << p.services->at(1).characteristics.at(1).uuid;
    if (kind == "drop") p.dropsAfterSubscribing = true;
    m_scene->addPeripheral(p);
    auto state = scanUntilSeen(id);
    // The current device before the attempt is the current device after it.
    const DeviceItemPtr previous = std::make_shared<DeviceItem>();
    // A device set beforehand lets the end of the case tell "left alone" from "cleared": with no
    // device before, both would look the same.
    previous->name = QStringLiteral("before");
    m_current->setCurrentDevice(previous);
    testsupport::DiagCapture log;
    QElapsedTimer took;
    took.start();

    testsupport::await(state->_connectBluetoothDevice(scanned(id)));

    QCOMPARE(m_ui.calls, QStringList{"showBluetoothConnectionFailedDialog"});
    // The connect time-out is the tab's named duration (scaled down here).
    if (kind == "never") {
      // Real elapsed time is held against the scaled time-out, with a tenth of slack as timers may
      // fire slightly early. This proves that the attempt waited for the time-out instead of
      // failing at once.
      QVERIFY(took.elapsed() >= clock_source::scaledMs(BluetoothConnectionContentState::kConnectTimeoutMs) * 9 / 10);
    }
    if (logged.isEmpty()) {
      QVERIFY(!log.contains(QStringLiteral("Bluetooth connection failed: ")));
    } else {
      // Searches the list of lines, so a whole line has to match and additional text after the
      // reason would fail the check.
      QVERIFY2(log.lines().contains(QStringLiteral("Bluetooth connection failed: ") + logged),
               qPrintable(log.lines().join('\n')));
    }
    QVERIFY(!state->isConnecting());
    QVERIFY(!state->connectingDeviceId());
    // The peripheral may notice the disconnection slightly after the attempt has returned, hence
    // the repeated check here; the checks on provider and manager that follow must hold at once.
    QTRY_VERIFY(!m_scene->isPeripheralConnected(id));
    QVERIFY(!m_provider->connectedDevice());
    QVERIFY(!CommunicationManager::instance().isConnected());
    QVERIFY(!CommunicationManager::instance().currentDeviceId());
    // Compares shared pointers, so it must be the very same object, not an equal copy.
    QCOMPARE(m_current->currentDevice(), previous);
    // The scan goes on.
    QVERIFY(m_provider->isScanning());
  }

  // Refusals before any connection: a toast and the connecting state cleared.
  void modelLookup_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("emptyList");
    QTest::addColumn<QString>("toast");  // translated key, then the rest
    // Nothing stands before the dash, so there is no prefix to look up, and the toast has no model
    // name after it.
    QTest::newRow("no advertised prefix") << "-0001" << false << "gui_getDeviceModelFailed";
    QTest::newRow("unknown model") << "ZZ9-0001" << false << "gui_unsupportedDeviceModel| ZZ9";
    QTest::newRow("empty model list, polled") << "K71-0004" << true << "gui_unsupportedDeviceModel| TX418N";
  }
  void modelLookup() {
    QFETCH(QString, name);
    QFETCH(bool, emptyList);
    QFETCH(QString, toast);
    if (emptyList) {
      // The server answers with success and an empty array, not with an error, so the case covers
      // a list that loaded but holds no models.
      m_server.rule(Json{{"path", "/client/models/list"},
                         {"times", 0},
                         {"body", Json{{"code", 0}, {"msg", "success"}, {"data", Json::array()}}}});
    }
    const QString id = QStringLiteral("AA:00:00:00:00:04");
    m_scene->addPeripheral(tracker(id, name, 1));
    auto state = scanUntilSeen(id);
    QElapsedTimer took;
    took.start();
    testsupport::await(state->_connectBluetoothDevice(scanned(id)));
    // "gui_unsupportedDeviceModel| ZZ9" splits into the key to translate and " ZZ9" with its
    // leading blank. For a key without a bar, value(1) gives an empty string where an index would
    // be out of range.
    const QStringList parts = toast.split('|');
    QCOMPARE(toasts(), QStringList{m_language.translate(parts[0]) + parts.value(1)});
    // Ten waits of 200 ms; coarse timers may end each a little early.
    if (emptyList) QVERIFY2(took.elapsed() >= 1900, qPrintable(QString::number(took.elapsed())));
    QVERIFY(!state->isConnecting());
    QVERIFY(m_ui.calls.isEmpty());
    // The refusal has to come before the radio is used: not one connection request may have
    // reached the scene.
    QCOMPARE(m_scene->connectRequests(), 0);
  }

  // A second press while a connection runs connects nothing more.
  void secondAttemptRefused() {
    const QString first = QStringLiteral("AA:00:00:00:00:05");
    const QString second = QStringLiteral("AA:00:00:00:00:06");
    m_scene->addPeripheral(tracker(first, QStringLiteral("K71-0005"), 1));
    m_scene->addPeripheral(tracker(second, QStringLiteral("K71-0006"), 1));
    auto state = scanUntilSeen(second);
    testsupport::DiagCapture log;
    // A QCoro task runs at once up to its first real wait, so the connecting state is already set
    // when the second press comes. The task is kept and awaited below, before the state it works
    // on is destroyed.
    auto running = state->_connectBluetoothDevice(scanned(first));
    testsupport::await(state->_connectBluetoothDevice(scanned(second)));
    QVERIFY(log.contains(QStringLiteral("Bluetooth connection in progress, ignored: K71-0006")));
    testsupport::await(std::move(running));
    // One request in total shows that the second press did not reach the peripheral.
    QCOMPARE(m_scene->connectRequests(), 1);
    QCOMPARE(m_current->currentDevice()->name, QStringLiteral("K71-0005"));
    QCOMPARE(m_ui.calls, QStringList{"replaceRoute /device"});
  }

  // Configuration mode: the tab stays, configuration-file mode is cleared.
  void configurationModeStays() {
    const QString id = QStringLiteral("AA:00:00:00:00:07");
    m_scene->addPeripheral(tracker(id, QStringLiteral("K71-0007"), 1));
    auto state = scanUntilSeen(id, true);
    m_current->setIsConfigFileMode(true);
    testsupport::await(state->_connectBluetoothDevice(scanned(id)));
    QVERIFY(m_ui.calls.isEmpty());
    QVERIFY(!m_current->isConfigFileMode());
    QVERIFY(CommunicationManager::instance().isConnected());
    // As on the normal tab, the connecting state stays set after a success, here together with the
    // device's id although no page replaces the tab.
    QVERIFY(state->isConnecting());
    QCOMPARE(state->connectingDeviceId(), std::optional<QString>(id));
  }

  // A tab closed during the connection opens nothing.
  void unmountedOpensNothing() {
    const QString id = QStringLiteral("AA:00:00:00:00:08");
    m_scene->addPeripheral(tracker(id, QStringLiteral("K71-0008"), 1));
    auto state = scanUntilSeen(id);
    // Cleared after the scan and before the press, so just the end of the connection sees a closed
    // tab.
    m_ui.mounted = false;
    testsupport::await(state->_connectBluetoothDevice(scanned(id)));
    QVERIFY(m_ui.calls.isEmpty());
  }

  // Adapter states at the first initialization and the disabled view's button.
  void adapter_data() {
    // This flag matters to the automatic attempt at initialization, not to the button: the
    // "platform cannot switch it on" and "button, switched on" rows have the same settings and
    // differ only in the press.
    QTest::addColumn<bool>("canEnable");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>("pressButton");
    QTest::addColumn<int>("view");
    QTest::addColumn<QStringList>("toastKeys");
    using View = BluetoothConnectionContentState::View;
    QTest::newRow("switched on at start") << true << false << false << int(View::list) << QStringList{};
    QTest::newRow("refused at start") << true << true << false << int(View::disabled) << QStringList{};
    QTest::newRow("platform cannot switch it on") << false << false << false << int(View::disabled) << QStringList{};
    QTest::newRow("button, switched on") << false << false << true << int(View::list) << QStringList{};
    QTest::newRow("button, refused") << false << true << true << int(View::disabled)
                                     << QStringList{"gui_enableBluetoothFailed"};
  }
  void adapter() {
    QFETCH(bool, canEnable);
    QFETCH(bool, refuse);
    QFETCH(bool, pressButton);
    QFETCH(int, view);
    QFETCH(QStringList, toastKeys);
    // Replaces the scene from init, whose adapter is on. It has to come before makeState, which
    // takes the provider's pointer.
    makeScene(BleAdapterState::poweredOff);
    m_scene->setCanEnable(canEnable);
    m_scene->setEnableAnswer(refuse ? SimulatedBlePeripheral::EnableAnswer::refuse
                                    : SimulatedBlePeripheral::EnableAnswer::switchOn);
    auto state = makeState();
    testsupport::DiagCapture log;
    testsupport::await(state->_initializeBluetooth());
    QVERIFY(!state->isInitializing());
    if (canEnable) QVERIFY(log.contains(QStringLiteral("Bluetooth not enabled, attempting to enable")));
    if (canEnable && refuse) QVERIFY(log.contains(QStringLiteral("Unable to enable Bluetooth")));
    if (pressButton) {
      // Confirms that the press starts from the disabled view; otherwise a list at the end would
      // prove nothing about the button.
      QCOMPARE(state->view(), BluetoothConnectionContentState::View::disabled);
      testsupport::await(state->_enableBluetooth());
    }
    QCOMPARE(int(state->view()), view);
    QStringList expected;
    for (const QString& key : toastKeys) expected << m_language.translate(key);
    QCOMPARE(toasts(), expected);
    if (view == int(BluetoothConnectionContentState::View::list)) {
      QVERIFY(m_provider->isScanning());
      QTRY_COMPARE(names(state->listedDevices()), QStringList{"K71-000001"});
    } else {
      // With the adapter off no scan may even be tried, so the scene counts none.
      QCOMPARE(m_scene->scanStarts(), 0);
    }
  }

  // Devices appear over time and are seen again; the list keeps the order of first sight and leaves out
  // names of unknown models.
  void listingOverTime() {
    // Added first but seen after B1, at 60 ms against 30 ms, so an order by registration would
    // fail. B1 is seen again at 120 ms, after B2, and must still keep its place before it.
    Peripheral late = tracker(QStringLiteral("B2"), QStringLiteral("MB726_00AB"), 1);
    late.seenAtMs = {60, 90};
    late.rssi = -70;
    m_scene->addPeripheral(late);
    Peripheral early = tracker(QStringLiteral("B1"), QStringLiteral("TX950-0001"), 3);
    early.seenAtMs = {30, 120};
    m_scene->addPeripheral(early);
    Peripheral stranger = tracker(QStringLiteral("B3"), QStringLiteral("ZZ9-0001"), 1);
    // Seen before both others, so it would stand near the top if unknown models were not left out.
    stranger.seenAtMs = {10};
    m_scene->addPeripheral(stranger);
    auto state = makeState();
    testsupport::await(state->_initializeBluetooth());
    QTRY_COMPARE(names(state->listedDevices()), (QStringList{"K71-000001", "TX950-0001", "MB726_00AB"}));
    QCOMPARE(state->listArea(), BluetoothConnectionContentState::ListArea::rows);
    // Waits past the repeated sightings at 90 and 120 ms before checking that the order has not
    // moved.
    QTest::qWait(150);
    QCOMPARE(names(state->listedDevices()), (QStringList{"K71-000001", "TX950-0001", "MB726_00AB"}));
    // The primary tracker and the three added ones: the stranger is left out of the listing, not
    // out of the provider's devices.
    QCOMPARE(m_provider->devices().size(), 4);
  }

  // Searching while the scan runs with nothing listed; empty once it has ended without a listed device.
  void listAreas() {
    makeScene(BleAdapterState::poweredOn, QStringLiteral("ZZ9-0000"));
    auto state = makeState();
    testsupport::await(state->_initializeBluetooth());
    // Waits until the provider holds the unknown tracker. The searching area below is then shown
    // although a device was found, because none of them can be listed.
    QTRY_COMPARE(m_provider->devices().size(), 1);
    QCOMPARE(state->listArea(), BluetoothConnectionContentState::ListArea::searching);
    testsupport::await(state->_stopScan());
    QCOMPARE(state->listArea(), BluetoothConnectionContentState::ListArea::empty);
  }

  // Refresh while scanning stops the scan, empties the list and scans afresh; while not scanning it starts one.
  void refresh() {
    const QString id = QStringLiteral("AA:00:00:00:00:09");
    Peripheral p = tracker(id, QStringLiteral("K71-0009"), 1);
    // The late sighting leaves a gap after the refresh in which this device must be absent. Had
    // the old list been kept, the name would still be there at the check straight after refresh().
    p.seenAtMs = {150};
    m_scene->addPeripheral(p);
    auto state = makeState();
    testsupport::await(state->_initializeBluetooth());
    QTRY_COMPARE(names(state->listedDevices()), (QStringList{"K71-000001", "K71-0009"}));
    testsupport::DiagCapture log;
    testsupport::await(state->refresh());
    QVERIFY(log.contains(QStringLiteral("Refreshing Bluetooth device list")));
    // One start from the initialization and one from the refresh. The refresh after _stopScan
    // makes it three.
    QCOMPARE(m_scene->scanStarts(), 2);
    QVERIFY(m_provider->isScanning());
    QVERIFY(!names(state->listedDevices()).contains(QStringLiteral("K71-0009")));
    QTRY_COMPARE(names(state->listedDevices()), (QStringList{"K71-000001", "K71-0009"}));

    testsupport::await(state->_stopScan());
    testsupport::await(state->refresh());
    QCOMPARE(m_scene->scanStarts(), 3);
    QVERIFY(m_provider->isScanning());
    state->dispose();
    // Stopping finishes after dispose() has returned, so the end of the scan is waited for.
    QTRY_VERIFY(!m_provider->isScanning());
  }

  // Opening the tab with a connected device drops the link unless a configuration file is open.
  void openingWithConnectedDevice_data() {
    QTest::addColumn<bool>("configFileMode");
    QTest::newRow("normal") << false;
    QTest::newRow("configuration-file mode") << true;
  }
  void openingWithConnectedDevice() {
    QFETCH(bool, configFileMode);
    const QString id = QStringLiteral("AA:00:00:00:00:0A");
    m_scene->addPeripheral(tracker(id, QStringLiteral("K71-000A"), 1));
    {
      // Configuration mode keeps this first tab from opening the device page. The block destroys
      // the state without touching the link, which leaves a connected device for the next tab to
      // find.
      auto first = scanUntilSeen(id, true);
      testsupport::await(first->_connectBluetoothDevice(scanned(id)));
      QVERIFY(CommunicationManager::instance().isConnected());
    }
    // Must follow the connection, since a successful connection clears this mode.
    m_current->setIsConfigFileMode(configFileMode);
    auto state = makeState();
    testsupport::await(state->_initializeBluetooth());
    QCOMPARE(CommunicationManager::instance().isConnected(), configFileMode);
    QCOMPARE(m_scene->isPeripheralConnected(id), configFileMode);
  }

  // The row's control by the device's flags and the tab's connecting state.
  void rowControl_data() {
    // The rows show two rules. A connected device shows as connected even while the tab still
    // connects it, and the control is disabled just where the tab is connecting this very row. The
    // provider's own connecting flag changes nothing by itself.
    QTest::addColumn<QString>("tabConnects");  // "this", "other" or "none"
    QTest::addColumn<bool>("deviceConnecting");
    QTest::addColumn<bool>("deviceConnected");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("look");
    using Look = BluetoothConnectionContentState::ControlLook;
    QTest::newRow("idle") << "none" << false << false << "gui_connection" << true << int(Look::idle);
    QTest::newRow("provider connecting, not by this tab")
        << "none" << true << false << "gui_connection" << true << int(Look::idle);
    QTest::newRow("other row connecting") << "other" << false << false << "gui_connection" << true << int(Look::idle);
    QTest::newRow("being connected") << "this" << false << false << "gui_connecting" << false << int(Look::connecting);
    QTest::newRow("connected, other row connecting")
        << "other" << false << true << "gui_connected" << true << int(Look::connected);
    QTest::newRow("connected while the tab still connects it")
        << "this" << true << true << "gui_connected" << false << int(Look::connected);
  }
  void rowControl() {
    QFETCH(QString, tabConnects);
    QFETCH(bool, deviceConnecting);
    QFETCH(bool, deviceConnected);
    QFETCH(QString, label);
    QFETCH(bool, enabled);
    QFETCH(int, look);
    const QString id = QStringLiteral("AA:00:00:00:00:0B");
    m_scene->addPeripheral(tracker(id, QStringLiteral("K71-000B"), 1));
    auto state = scanUntilSeen(id);
    // The flags are set on a copy, so the provider's device and the real connection stay as they
    // are.
    BluetoothDeviceModel row = scanned(id);
    row.isConnecting = deviceConnecting;
    row.isConnected = deviceConnected;
    // The connecting state is set before the attempt's first wait.
    std::optional<QCoro::Task<void>> running;
    if (tabConnects != "none") running = state->_connectBluetoothDevice(scanned(tabConnects == "this" ? id : kPrimary));
    // Read without returning to the event loop after the press, so the running attempt cannot have
    // finished or changed its state in between.
    const auto control = state->rowControl(row);
    QCOMPARE(control.labelKey, label);
    QCOMPARE(control.enabled, enabled);
    QCOMPARE(int(control.look), look);
    if (running) testsupport::await(std::move(*running));
  }

  // One device end to end: connected, the file's commands in the rule's order with the model's framing, the
  // QS600 family paced 300 ms / 5 s and any other model at the standard settings, disconnected. A second press
  // runs again; the count stays at one.
  void batchOneDevice_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("modelCode");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("interval");
    QTest::newRow("QS600, paced") << "QSB-0101"
                                  << "QS600" << 2 << "*QS," << 300;
    QTest::newRow("another model, standard") << "K71-0102"
                                             << "TX418N" << 1 << "" << 100;
  }
  void batchOneDevice() {
    QFETCH(QString, name);
    QFETCH(QString, modelCode);
    QFETCH(int, protocol);
    QFETCH(QString, prefix);
    QFETCH(int, interval);
    makeBatchScene();
    const QString id = QStringLiteral("BB:00:00:00:01:01");
    m_scene->addPeripheral(tracker(id, name, protocol));
    // Another model than the file's: in configuration mode the list is narrowed to the file's
    // model, so this tracker must not appear.
    m_scene->addPeripheral(tracker(QStringLiteral("BB:00:00:00:01:02"), QStringLiteral("MB726_0103"), 1));
    openForBatch(configFile(testsupport::sourcePath(kBatchFile), modelCode));
    auto state = scanUntilSeen(id, true);
    QCOMPARE(names(state->listedDevices()), QStringList{name});
    testsupport::DiagCapture log;

    testsupport::await(state->_doConfigDevice(scanned(id)));

    verifyConfigured(*state, id, protocol, prefix);
    QCOMPARE(state->configuredCount(), 1);
    // One dialog with four rows: of the file's five commands VERSION is left out, the custom GPSON
    // is kept.
    QCOMPARE(m_presenter.opened, QList<qsizetype>{4});
    QCOMPARE(state->configControl(scanned(id)).chip, BluetoothConnectionContentState::ConfigChip::complete);
    QVERIFY(state->configControl(scanned(id)).enabled);
    // Just the first value differs between the rows, 300 for QS600 and 100 for the other model.
    // The settings are compared through their logged JSON form.
    const CommandRunSettings settings{interval, 5, 1};
    QVERIFY2(log.contains(QStringLiteral("Command run settings: ") + json::dump(settings.toJson())),
             qPrintable(log.lines().join('\n')));
    QVERIFY(log.contains(QStringLiteral("Configuration execution completed, successful: true")));
    QVERIFY(log.contains(QStringLiteral("已为蓝牙设备 ") + id + QStringLiteral(" 存储配置记录，共 4 条命令")));
    QVERIFY(m_ui.calls.isEmpty());

    testsupport::await(state->_doConfigDevice(scanned(id)));
    QCOMPARE(state->configResult(id), std::optional<QString>("success"));
    // Four writes from each of the two runs, eight in all.
    QCOMPARE(m_scene->received(id).size(), 2 * kBatchOrder.size());
    QCOMPARE(state->configuredCount(), 1);
  }

  // A device that refuses the connection: the failure dialog, then a run that writes none of its commands. The
  // device ends failed (the "configured" filter lists it) with no record, as nothing took place to record: its chip
  // says why, and so does the alert it opens, also when the page was opened without a current device (the refused
  // device leaves none behind).
  void batchRefusedConnection_data() {
    QTest::addColumn<bool>("fromDevicePanel");
    QTest::newRow("from the device panel") << true;
    QTest::newRow("from the home page's file card") << false;
  }
  void batchRefusedConnection() {
    QFETCH(bool, fromDevicePanel);
    makeBatchScene();
    const QString id = QStringLiteral("BB:00:00:00:02:01");
    Peripheral refusing = tracker(id, QStringLiteral("QSB-0201"), 2);
    refusing.connect = SimulatedBlePeripheral::ConnectAnswer::refuse;
    m_scene->addPeripheral(refusing);
    openForBatch(configFile(testsupport::sourcePath(kBatchFile), QStringLiteral("QS600")), fromDevicePanel);
    auto state = scanUntilSeen(id, true);

    testsupport::await(state->_doConfigDevice(scanned(id)));

    QCOMPARE(m_ui.calls, QStringList{"showBluetoothConnectionFailedDialog"});
    QCOMPARE(state->configResult(id), std::optional<QString>("failed"));
    QCOMPARE(state->configuredCount(), 1);
    // The dialog opens with the file's four rows even though the connection was refused; the run
    // behind it then writes nothing.
    QCOMPARE(m_presenter.opened, QList<qsizetype>{4});
    const std::optional<QList<CommandItem>> records = state->configRecords(id);
    // No record at all is expected, not an empty list, as this decides between the alert and the
    // results dialog. The message guards against the empty optional it is built from.
    QVERIFY2(!records, qPrintable(QStringLiteral("a record of %1 rows").arg(records ? records->size() : 0)));
    QVERIFY(m_scene->received(id).isEmpty());
    const BluetoothConnectionContentState::ConfigControl chip = state->configControl(scanned(id));
    QCOMPARE(chip.chip, BluetoothConnectionContentState::ConfigChip::failed);
    const QString why = m_language.translate("gui_commandRunNotStarted");
    QCOMPARE(chip.why, why);
    QVERIFY(!CommunicationManager::instance().isMonitoringPaused());

    // No records: its chip opens the alert, which says why.
    state->_showPreviousExecutionResult(scanned(id));
    // Still the one dialog from the run, so showing the result opened no second one.
    QCOMPARE(m_presenter.opened, QList<qsizetype>{4});
    QVERIFY2(m_ui.calls.last().startsWith(QStringLiteral("showAlert Configuration results of device QSB-0201 | ") +
                                          why + QStringLiteral(" | ")),
             qPrintable(m_ui.calls.last()));
  }

  // Files that give no run: the device is connected and disconnected, ends failed, and has no records.
  void batchWithoutRun_data() {
    QTest::addColumn<QString>("file");  // "none", "custom only", "bad json", "missing cloud file"
    QTest::addColumn<QString>("logged");
    QTest::newRow("no file") << "none"
                             << "No profile found";
    QTest::newRow("custom commands only") << "custom only"
                                          << "No configuration commands found in profile";
    QTest::newRow("not JSON") << "bad json"
                              << "Profile application failed: ";
    QTest::newRow("cloud file not found") << "missing cloud file"
                                          << "Profile application failed: ";
  }
  void batchWithoutRun() {
    QFETCH(QString, file);
    QFETCH(QString, logged);
    makeBatchScene();
    const QString id = QStringLiteral("BB:00:00:00:03:01");
    m_scene->addPeripheral(tracker(id, QStringLiteral("QSB-0301"), 2));
    const QString local = testsupport::workDir() + QStringLiteral("/batch_without_run.json");
    if (file == "custom only") {
      // Neither command counts as a configuration command, the first by an explicit false and the
      // second by having no flag, so the file is readable but yields no run.
      testsupport::writeFile(local, R"({"commands": [{"name": "Gps", "command": "GPSON", "isConfigCommand": false},
                                                    {"name": "Version", "command": "VERSION"}]})");
    } else {
      // The array is never closed, so parsing fails. The rows "none" and "missing cloud file"
      // write this text too but do not use it.
      testsupport::writeFile(local, "{\"commands\": [");
    }
    openForBatch(
        configFile(file == "missing cloud file" ? m_server.baseUrl() + QStringLiteral("/cloud/gone.json") : local,
                   QStringLiteral("QS600")));
    // Removed after openForBatch, so configuration-file mode and the current device stay set and
    // the file alone is absent.
    if (file == "none") m_current->setConfigFile(nullptr);
    auto state = scanUntilSeen(id, true);
    testsupport::DiagCapture log;

    testsupport::await(state->_doConfigDevice(scanned(id)));

    QVERIFY2(log.contains(logged), qPrintable(log.lines().join('\n')));
    QCOMPARE(state->configResult(id), std::optional<QString>("failed"));
    QVERIFY(!state->configRecords(id));
    QVERIFY(m_presenter.opened.isEmpty());
    QVERIFY(m_scene->received(id).isEmpty());
    // The device is connected before the file turns out to give no run, and so has to be
    // disconnected again.
    QCOMPARE(m_scene->connectRequests(), 1);
    QVERIFY(!m_scene->isPeripheralConnected(id));
    QVERIFY(!CommunicationManager::instance().isMonitoringPaused());
    // Without records its chip opens the alert.
    state->_showPreviousExecutionResult(scanned(id));
    QVERIFY2(m_ui.calls.last().startsWith(
                 QStringLiteral("showAlert Configuration results of device QSB-0301 | No results available. | ")),
             qPrintable(m_ui.calls.last()));
  }

  // A cloud file is fetched again for every device, into the cloud folder under a name made safe.
  void batchCloudFile() {
    makeBatchScene();
    const QStringList ids = {QStringLiteral("BB:00:00:00:04:01"), QStringLiteral("BB:00:00:00:04:02")};
    m_scene->addPeripheral(tracker(ids[0], QStringLiteral("QSB-0401"), 2));
    m_scene->addPeripheral(tracker(ids[1], QStringLiteral("QSB-0402"), 2));
    // Has a parent folder step, a slash and a colon, so using it unchanged as a file name would
    // leave the cloud folder.
    const QString name = QStringLiteral("../batch:cloud");
    openForBatch(configFile(m_server.baseUrl() + QStringLiteral("/cloud/ble_batch.json"), "QS600", name));
    const QString copy =
        QDir(file_ops::cloudFolder()).filePath(QStringLiteral("temp_") + file_ops::cloudCopyName(name));
    // Removes a copy left by an earlier run, so the comparison at the end can succeed only with
    // what this case downloaded.
    QFile::remove(copy);
    auto state = scanUntilSeen(ids[1], true);
    [&] { QTRY_COMPARE(state->listedDevices().size(), 2); }();

    for (const QString& id : ids) {
      testsupport::await(state->_doConfigDevice(scanned(id)));
      verifyConfigured(*state, id, 2, QStringLiteral("*QS,"));
    }

    int fetches = 0;
    for (const Json& request : m_server.requests()) {
      // The default "" lets a request without a path be passed over rather than raise an error.
      if (request.value("path", "") == "/cloud/ble_batch.json") ++fetches;
    }
    QCOMPARE(fetches, 2);
    QVERIFY(!file_ops::cloudCopyName(name).contains('/'));
    // The copy must hold the same bytes as the fixture, so the download is stored unchanged.
    QCOMPARE(testsupport::readFile(copy), testsupport::readFile(testsupport::sourcePath(kBatchFile)));
    QCOMPARE(state->configuredCount(), 2);
  }

  // A device whose disconnection fails ends failed, and the link's reports are resumed all the same: a later
  // loss of another device's link opens the reconnect dialog.
  void batchFailingDisconnection() {
    makeBatchScene(&m_context);
    // Installed for this case alone; cleanup takes it back. Without it the reconnect dialog at the
    // end would not be recorded.
    testsupport::coreUi().recovery = &m_recovery;
    m_recovery.calls.clear();
    const QString sticky = QStringLiteral("BB:00:00:00:05:01");
    const QString next = QStringLiteral("BB:00:00:00:05:02");
    Peripheral stays = tracker(sticky, QStringLiteral("QSB-0501"), 2);
    stays.disconnect = SimulatedBlePeripheral::DisconnectAnswer::fail;
    m_scene->addPeripheral(stays);
    m_scene->addPeripheral(tracker(next, QStringLiteral("QSB-0502"), 2));
    openForBatch(configFile(testsupport::sourcePath(kBatchFile), QStringLiteral("QS600")));
    auto state = scanUntilSeen(next, true);
    testsupport::DiagCapture log;

    testsupport::await(state->_doConfigDevice(scanned(sticky)));

    QVERIFY(log.contains(QStringLiteral("Device configuration failed: the device could not be disconnected")));
    QCOMPARE(state->configResult(sticky), std::optional<QString>("failed"));
    // The four commands did run and were recorded before the disconnection failed, unlike the
    // refused connection, which ends failed without records.
    QCOMPARE(state->configRecords(sticky)->size(), 4);
    QVERIFY(!CommunicationManager::instance().isMonitoringPaused());
    QVERIFY(!state->isConnecting());

    testsupport::await(state->_connectBluetoothDevice(scanned(next)));
    QVERIFY(CommunicationManager::instance().isConnected());
    m_scene->dropLink(next);
    // value(0) gives an empty string as long as nothing is recorded, so the check can be repeated
    // safely until the dialog arrives.
    QTRY_COMPARE(m_recovery.calls.value(0), QStringLiteral("showReconnectDialog"));
  }

  // One step at a time: a press while another device is being connected is ignored with a log line.
  void batchSecondPressIgnored() {
    makeBatchScene();
    const QString first = QStringLiteral("BB:00:00:00:06:01");
    const QString second = QStringLiteral("BB:00:00:00:06:02");
    m_scene->addPeripheral(tracker(first, QStringLiteral("QSB-0601"), 2));
    m_scene->addPeripheral(tracker(second, QStringLiteral("QSB-0602"), 2));
    openForBatch(configFile(testsupport::sourcePath(kBatchFile), QStringLiteral("QS600")));
    auto state = scanUntilSeen(second, true);
    testsupport::DiagCapture log;

    // The task runs up to its first wait, so the chip already shows configuring on the next line.
    // It is awaited further down, before the state goes out of scope.
    auto running = state->_doConfigDevice(scanned(first));
    QCOMPARE(state->configControl(scanned(first)).chip, BluetoothConnectionContentState::ConfigChip::configuring);
    QVERIFY(!state->configControl(scanned(first)).enabled);
    testsupport::await(state->_doConfigDevice(scanned(second)));
    QVERIFY(log.contains(QStringLiteral("Device configuration in progress, ignored: QSB-0602")));
    // The ignored press leaves no outcome, not a failed one, so the second device can still be
    // configured later.
    QVERIFY(!state->configResult(second));
    testsupport::await(std::move(running));

    QCOMPARE(state->configResult(first), std::optional<QString>("success"));
    QCOMPARE(m_scene->connectRequests(), 1);
    QVERIFY(m_scene->received(second).isEmpty());
  }

  // The filter lists all devices, the configured ones (failed ones included) or the others; disposing the tab
  // forgets the outcomes.
  void batchFilter() {
    makeBatchScene();
    const QStringList ids = {QStringLiteral("BB:00:00:00:07:01"), QStringLiteral("BB:00:00:00:07:02"),
                             QStringLiteral("BB:00:00:00:07:03")};
    m_scene->addPeripheral(tracker(ids[0], QStringLiteral("QSB-0701"), 2));
    Peripheral refusing = tracker(ids[1], QStringLiteral("QSB-0702"), 2);
    // Gives one success and one failure, so the filter can show that a failed device counts as
    // configured.
    refusing.connect = SimulatedBlePeripheral::ConnectAnswer::refuse;
    m_scene->addPeripheral(refusing);
    m_scene->addPeripheral(tracker(ids[2], QStringLiteral("QSB-0703"), 2));
    openForBatch(configFile(testsupport::sourcePath(kBatchFile), QStringLiteral("QS600")));
    auto state = scanUntilSeen(ids[2], true);
    [&] { QTRY_COMPARE(state->listedDevices().size(), 3); }();
    testsupport::await(state->_doConfigDevice(scanned(ids[0])));
    testsupport::await(state->_doConfigDevice(scanned(ids[1])));

    QCOMPARE(state->configuredCount(), 2);
    // Index 0 lists all devices, 1 those with an outcome and 2 those without one.
    state->setFilterIndex(1);
    QCOMPARE(names(state->listedDevices()), (QStringList{"QSB-0701", "QSB-0702"}));
    state->setFilterIndex(2);
    QCOMPARE(names(state->listedDevices()), QStringList{"QSB-0703"});
    state->setFilterIndex(0);
    QCOMPARE(state->listedDevices().size(), 3);

    // The object itself still exists after dispose(), which is why the cleared outcomes can be
    // asked for.
    state->dispose();
    QCOMPARE(state->configuredCount(), 0);
    QVERIFY(!state->configResult(ids[0]));
  }
};

// The Q_OBJECT class is declared in this .cpp, so the moc output has to be included after it;
// without that line the meta-object code would not be linked.
KORVANE_TEST_MAIN(TestBluetoothConnectionFlow)
#include "test_bluetooth_connection_flow.moc"
