// The Bluetooth tab's widget over the scripted peripheral scene and the fake server: which view and list area
// it shows, the row buttons in their states, the switch-on button, configuration mode's chips, count and filter;
// screenshots of each.
#include <QApplication>
#include <QLabel>
#include <QMenu>

#include "core/api/api_client.h"
#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/toast_notification_manager.h"
#include "core/config/config_manager.h"
#include "core/config/configuration_file.h"
#include "core/config/current_device_provider.h"
#include "core/connection/bluetooth_connection_content_state.h"
#include "core/link/bluetooth_provider.h"
#include "core/link/communication_manager.h"
#include "core/util/clock.h"
#include "simulated_ble_peripheral.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_connection_ui.h"
#include "support/recording_core_ui.h"
#include "ui/connection/bluetooth_connection_content.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_palette.h"
#include "ui/runner/command_progress_dialog.h"

namespace {
using Peripheral = SimulatedBlePeripheral::Peripheral;

// Makes a peripheral with a single sighting at the given time; fields not set here, such as the
// answer to a connect, keep their defaults. It returns a copy, so a test can change connect or
// advertiseEveryMs before handing it to addPeripheral().
Peripheral tracker(const QString& id, const QString& name, int seenAtMs) {
  Peripheral p;
  p.id = id;
  p.name = name;
  p.protocol = 1;
  p.seenAtMs = {seenAtMs};
  return p;
}

// Gives null while no popup is open or when the active popup is not a QMenu, so it can be polled
// with QTRY_VERIFY before it is dereferenced.
QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// Drawn greyed: the grey fill with the hint-coloured text, whatever the pointer does.
bool greyed(const CommonButton* button) {
  // Looks at the colours, not at isEnabled(): in configuration mode a button can be greyed and
  // still enabled. The hover colour must match as well, or the grey would change under the
  // pointer.
  const CommonButton::Options& o = button->options();
  return o.backgroundColor == kit_palette::fill && o.hoverBackgroundColor == kit_palette::fill &&
         o.textColor == kit_palette::neutralHint;
}
}  // namespace

// The server, the toast list and the recording UI last for the whole run, while a test gets its
// own root, scene and language through makeRoot(). A test calls makeRoot() first, adds peripherals
// to m_scene, then builds a tab and drives it with mouse clicks. init() empties what the recorders
// hold and cleanup() resets the shared connection and clock.
class TestBluetoothConnectionContent : public QObject {
  Q_OBJECT

  FakeServerProcess m_server;
  // Shared by the tests through coreUi(), so init() has to empty it before a test can count its
  // toasts.
  ToastNotificationManager m_toasts;
  testsupport::RecordingConnectionUi m_ui;
  // Owns the current test's objects. It stays alive after a test and is replaced by the next
  // makeRoot(), at which point the old m_language and m_scene pointers are no longer valid.
  std::unique_ptr<AppRoot> m_root;
  LanguageProvider* m_language = nullptr;
  // Not owned: the scene is handed over to the BluetoothProvider, and this pointer is kept to
  // script it and read its counters.
  SimulatedBlePeripheral* m_scene = nullptr;

  // A root with a provider over a fresh scene whose primary tracker advertises under primaryName; its trackers
  // answer from the model file.
  void makeRoot(BleAdapterState adapter, const QString& primaryName = QStringLiteral("K71-000001"),
                const QString& model = QStringLiteral("tests/fixtures/device/tx418n.json")) {
    DeviceScript script;
    QVERIFY(script.load(testsupport::sourcePath(model), nullptr));
    auto scene = std::make_unique<SimulatedBlePeripheral>(script, QStringLiteral("C4:7F:51:00:00:01"), primaryName);
    // Taken before the scene is moved into the provider below, after which the local pointer is
    // null.
    m_scene = scene.get();
    m_scene->setAdapterState(adapter);
    m_scene->setCanEnable(false);
    // The assignment destroys the previous test's root. The objects made below take the new root
    // as their parent, so they live as long as it does.
    m_root = std::make_unique<AppRoot>();
    m_language = new LanguageProvider(testsupport::services(), m_root.get());
    m_root->registerInstance<LanguageProvider>(m_language);
    m_root->registerInstance<BluetoothProvider>(new BluetoothProvider(std::move(scene), m_root.get()));
    m_root->registerInstance<DeviceModelListViewModel>(
        new DeviceModelListViewModel(*testsupport::services().deviceModelListApi, m_root.get()));
    m_root->registerInstance<DeviceModelViewModel>(
        new DeviceModelViewModel(*testsupport::services().deviceModelApi, m_root.get()));
    m_root->registerInstance<CurrentDeviceProvider>(new CurrentDeviceProvider(ConfigManager::instance(), m_root.get()));
    // The communication manager is a singleton and has no parent here. It outlives the root and
    // carries its state from test to test, which is why cleanup() disconnects it and takes its
    // provider away.
    m_root->registerInstance<CommunicationManager>(&CommunicationManager::instance());
    testsupport::setRoot(m_root.get());
    // The texts must be loaded before a tab is built: rows() compares buttons with the English
    // words themselves, other tests with translate().
    testsupport::await(m_language->loadLanguageConfigFromFile("en"));
    m_language->setCurrentLanguageCode("en");
  }

  std::unique_ptr<BluetoothConnectionContent> makeTab() {
    // The last argument is the configuration mode, off here; the two configuration tests pass true
    // and so build their tab themselves. The tab is shown because the tests check visibility and
    // send real mouse clicks.
    auto tab = std::make_unique<BluetoothConnectionContent>(testsupport::servicesWith(m_root.get()), false);
    tab->resize(1000, 640);
    tab->show();
    return tab;
  }

  // A row's object name is the id of its peripheral, so the result can be compared with the ids a
  // test gave to tracker(), in display order.
  QStringList rowNames(BluetoothConnectionContent& tab) {
    QStringList names;
    for (QWidget* row : tab.rows()) names << row->objectName();
    return names;
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_server.isRunning());
    // Needs the running server checked above, and has to come before the first test sends a
    // request.
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    testsupport::coreUi().toastStack = &m_toasts;
    testsupport::coreUi().connection = &m_ui;
    testsupport::coreUi().presenter = CommandProgressDialog::presenter();
  }
  void cleanupTestCase() {
    // These globals point into this test object or its root, so they are cleared before the object
    // goes.
    testsupport::coreUi().connection = nullptr;
    testsupport::coreUi().presenter = nullptr;
    testsupport::setRoot(nullptr);
  }
  void init() {
    m_ui.calls.clear();
    // Loops over a copy because removeToast() changes the list being walked.
    for (const ToastData& toast : QList<ToastData>(m_toasts.toasts())) m_toasts.removeToast(toast);
  }
  void cleanup() {
    CommunicationManager& link = CommunicationManager::instance();
    // The singleton link must let go of its device and then of the provider, since the provider
    // belongs to a root that the next makeRoot() destroys.
    testsupport::await(link.disconnect());
    link.setBluetoothProvider(nullptr);
    // The time scale is global. Resetting it here, which also happens after a failed test, keeps a
    // 0.1 set by one test from speeding up the next.
    clock_source::setTimeScale(1.0);
  }

  // Initializing until the first frame has passed; then the list, searching while nothing known is seen,
  // empty once the scan has ended.
  void initializingSearchingEmpty() {
    // A tracker named ZZ9-0000 gets no row, so the scan runs with something in the air and the
    // list still stays empty.
    makeRoot(BleAdapterState::poweredOn, QStringLiteral("ZZ9-0000"));
    auto tab = makeTab();
    // Compared without retrying: the first view has to be checked before the event loop moves on
    // to the list.
    QCOMPARE(tab->currentView(), tab->initializingView());
    testsupport::saveScreenshot(tab.get(), "bluetooth_connection_content_initializing");
    QTRY_COMPARE(tab->currentView(), tab->listView());
    QTRY_COMPARE(tab->currentListArea(), tab->searchingArea());
    testsupport::saveScreenshot(tab.get(), "bluetooth_connection_content_searching");
    // Having no rows is not enough for the empty area; the scan must have ended too, so the test
    // ends it rather than waiting.
    testsupport::await(tab->state()->_stopScan());
    QTRY_COMPARE(tab->currentListArea(), tab->emptyArea());
    QVERIFY(tab->rows().isEmpty());
    testsupport::saveScreenshot(tab.get(), "bluetooth_connection_content_empty");
  }

  // Adapter off: the disabled view; its button switches Bluetooth on and the scan lists, or a refusal toasts.
  void disabled_data() {
    QTest::addColumn<bool>("refuse");
    QTest::newRow("switched on") << false;
    QTest::newRow("refused") << true;
  }
  void disabled() {
    QFETCH(bool, refuse);
    makeRoot(BleAdapterState::poweredOff);
    // The answer is set before the click, so the scene already knows whether to switch on or
    // refuse when the request comes.
    m_scene->setEnableAnswer(refuse ? SimulatedBlePeripheral::EnableAnswer::refuse
                                    : SimulatedBlePeripheral::EnableAnswer::switchOn);
    auto tab = makeTab();
    QTRY_COMPARE(tab->currentView(), tab->disabledView());
    if (!refuse) testsupport::saveScreenshot(tab.get(), "bluetooth_connection_content_disabled");
    QTest::mouseClick(tab->enableButton(), Qt::LeftButton);
    QTRY_COMPARE(m_scene->enableRequests(), 1);
    if (refuse) {
      // init() removed earlier toasts, so a size of 1 means this refusal gave exactly one.
      QTRY_COMPARE(m_toasts.toasts().size(), 1);
      QCOMPARE(m_toasts.toasts().first().message(), m_language->translate("gui_enableBluetoothFailed"));
      QCOMPARE(tab->currentView(), tab->disabledView());
    } else {
      QTRY_COMPARE(tab->currentView(), tab->listView());
      // The primary tracker advertises under the default name K71-000001 here, which is listed;
      // its row carries the address given to the scene in makeRoot().
      QTRY_COMPARE(rowNames(*tab), QStringList{"C4:7F:51:00:00:01"});
    }
  }

  // Rows in the order of first sight, the buttons idle, connecting (disabled, grey) and connected; refresh
  // empties the list and fills it again.
  void rows() {
    // The primary tracker gets an unlisted name so that the rows come from the peripherals added
    // below.
    makeRoot(BleAdapterState::poweredOn, QStringLiteral("ZZ9-0000"));
    m_scene->addPeripheral(tracker("B1", "K71-100001", 10));
    m_scene->addPeripheral(tracker("B2", "ZZ9-0002", 20));
    Peripheral slow = tracker("B3", "MB726_00AB", 30);
    slow.connect = SimulatedBlePeripheral::ConnectAnswer::never;
    m_scene->addPeripheral(slow);
    m_scene->addPeripheral(tracker("B4", "TX950-0004", 40));
    auto tab = makeTab();
    // B2 is missing because of its ZZ9 name; the others follow their sighting times of 10, 30 and
    // 40 ms. The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QTRY_COMPARE(rowNames(*tab), (QStringList{"B1", "B3", "B4"}));
    QCOMPARE(tab->currentListArea(), tab->rowsArea());
    for (QWidget* row : tab->rows()) {
      QCOMPARE(BluetoothConnectionContent::rowButton(row)->options().text, QStringLiteral("Connect"));
      QVERIFY(BluetoothConnectionContent::rowButton(row)->isEnabled());
    }
    testsupport::saveScreenshot(tab.get(), "bluetooth_connection_content_rows_idle");

    // A device that never answers holds its row at "Connecting..." for the connect time-out (3 s here).
    clock_source::setTimeScale(0.1);
    // Index 1 is B3, as B2 has no row. The pointer is used again after the state changes, so the
    // test relies on the row's button being updated in place, not replaced.
    CommonButton* slowButton = BluetoothConnectionContent::rowButton(tab->rows()[1]);
    QTest::mouseClick(slowButton, Qt::LeftButton);
    QTRY_COMPARE(slowButton->options().text, QStringLiteral("Connecting..."));
    QVERIFY(!slowButton->isEnabled());
    QCOMPARE(slowButton->options().backgroundColor, kit_palette::fill);
    // Outside configuration mode a connection in progress leaves the other rows enabled and in
    // their normal colours, unlike in configurationModeGreyedWhileConnecting().
    QVERIFY(BluetoothConnectionContent::rowButton(tab->rows()[0])->isEnabled());
    QVERIFY(!greyed(BluetoothConnectionContent::rowButton(tab->rows()[0])));
    QTRY_COMPARE(m_scene->connectRequests(), 1);
    testsupport::saveScreenshot(tab.get(), "bluetooth_connection_content_rows_connecting");
    // Comparing the whole list shows that the failure dialog was the sole UI call so far. The
    // limit is raised to 10 s because the 3 s time-out uses up much of the default 5 s.
    QTRY_COMPARE_WITH_TIMEOUT(m_ui.calls, QStringList{"showBluetoothConnectionFailedDialog"}, 10000);
    QTRY_COMPARE(slowButton->options().text, QStringLiteral("Connect"));
    QVERIFY(slowButton->isEnabled());

    CommonButton* first = BluetoothConnectionContent::rowButton(tab->rows()[0]);
    QTest::mouseClick(first, Qt::LeftButton);
    // Calling last() is fine here because the list already holds the failure dialog's call from
    // the step before.
    QTRY_COMPARE(m_ui.calls.last(), QStringLiteral("replaceRoute /device"));
    QTRY_COMPARE(first->options().text, QStringLiteral("Connected"));
    QVERIFY(!first->isEnabled());
    testsupport::saveScreenshot(tab.get(), "bluetooth_connection_content_rows_connected");

    QTest::mouseClick(tab->refreshButton(), Qt::LeftButton);
    // The names after a refresh equal those before it, so they alone would not show that anything
    // happened. The second scan start does; the first came from opening the tab.
    QTRY_COMPARE(m_scene->scanStarts(), 2);
    QTRY_COMPARE(rowNames(*tab), (QStringList{"B1", "B3", "B4"}));
  }

  // A busy scene: redraws are coalesced to one per 100 ms, and the rows keep their order.
  void redrawsCoalesced() {
    makeRoot(BleAdapterState::poweredOn, QStringLiteral("ZZ9-0000"));
    // Makes P00 to P29, first seen at 0 to 29 ms. Zero padding keeps the ids uniform, for example
    // P07 with the name K71-0007. At one advertisement per 5 ms each, 500 ms brings roughly 3000
    // sightings.
    for (int i = 0; i < 30; ++i) {
      Peripheral p = tracker(QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0')),
                             QStringLiteral("K71-%1").arg(i, 4, 10, QLatin1Char('0')), i);
      p.advertiseEveryMs = 5;
      m_scene->addPeripheral(p);
    }
    auto tab = makeTab();
    QTRY_COMPARE(tab->rows().size(), 30);
    // Read once the 30 rows are there, so the redraws that built the list are not counted.
    const int before = tab->redrawCount();
    QElapsedTimer elapsed;
    elapsed.start();
    QTest::qWait(500);
    const int redraws = tab->redrawCount() - before;
    // The bound uses the measured time because qWait() can overrun. For exactly 500 ms it is 500 /
    // 100 + 1 = 6, the extra one allowing for a redraw at the edge of the window. The lower bound
    // below shows that redraws still go on.
    QVERIFY2(redraws <= elapsed.elapsed() / BluetoothConnectionContent::kRedrawIntervalMs + 1,
             qPrintable(QString::number(redraws)));
    QVERIFY(redraws >= 2);
    QCOMPARE(rowNames(*tab).first(), QStringLiteral("P00"));
    QCOMPARE(rowNames(*tab).last(), QStringLiteral("P29"));
    testsupport::await(tab->state()->_stopScan());
  }
  // Configuration mode: a device's chip while its step runs, then green (taps ignored) or red after a refused
  // connection (a tap opens its records), the configured count and the filter menu.
  void configurationMode() {
    makeRoot(BleAdapterState::poweredOn, QStringLiteral("ZZ9-0000"),
             QStringLiteral("tests/fixtures/device/ble_batch.json"));
    m_scene->addPeripheral(tracker("C1", "K71-0901", 10));
    Peripheral refusing = tracker("C2", "K71-0902", 20);
    refusing.connect = SimulatedBlePeripheral::ConnectAnswer::refuse;
    m_scene->addPeripheral(refusing);
    m_scene->addPeripheral(tracker("C3", "K71-0903", 30));
    // An MB726 name gets a row in rows() but not here: with a configuration file for TX418N the
    // list is narrower.
    m_scene->addPeripheral(tracker("C4", "MB726_0904", 40));
    auto file = std::make_shared<ConfigurationFile>();
    file->name = QStringLiteral("ble_batch");
    file->path = testsupport::sourcePath(QStringLiteral("tests/fixtures/server/files/cloud/ble_batch.json"));
    file->modelCode = QStringLiteral("TX418N");
    auto applyPageDevice = std::make_shared<DeviceItem>();
    applyPageDevice->modelCode = file->modelCode;
    CurrentDeviceProvider* current = m_root->get<CurrentDeviceProvider>();
    // Device, file and mode are set before the tab is built, so it finds them from the start.
    current->setCurrentDevice(applyPageDevice);
    current->setConfigFile(file);
    current->setIsConfigFileMode(true);
    // The progress dialog's countdown lasts 0.5 s.
    clock_source::setTimeScale(0.1);
    auto tab = std::make_unique<BluetoothConnectionContent>(testsupport::servicesWith(m_root.get()), true);
    tab->resize(1000, 640);
    tab->show();
    QTRY_COMPARE(rowNames(*tab), (QStringList{"C1", "C2", "C3"}));
    // The count stays hidden while nothing has been configured.
    QVERIFY(!tab->configuredCountLabel()->isVisible());
    for (QWidget* row : tab->rows()) {
      QCOMPARE(BluetoothConnectionContent::rowButton(row)->options().text, m_language->translate("gui_config"));
      QVERIFY(!BluetoothConnectionContent::rowChip(row)->isVisible());
    }
    testsupport::saveScreenshot(tab.get(), "bluetooth_connection_content_config_idle");

    QAbstractButton* firstChip = BluetoothConnectionContent::rowChip(tab->rows()[0]);
    QTest::mouseClick(BluetoothConnectionContent::rowButton(tab->rows()[0]), Qt::LeftButton);
    QTRY_COMPARE(firstChip->text(), m_language->translate("gui_configuring"));
    QVERIFY(firstChip->isVisible());
    QTRY_VERIFY(!BluetoothConnectionContent::rowButton(tab->rows()[0])->isEnabled());
    testsupport::saveScreenshot(tab.get(), "bluetooth_connection_content_config_configuring");
    // The step covers connecting, sending and the dialog's countdown, so it gets 20 s instead of
    // the default 5 s.
    QTRY_COMPARE_WITH_TIMEOUT(firstChip->text(), m_language->translate("gui_complete"), 20000);
    QTRY_VERIFY(tab->configuredCountLabel()->isVisible());
    QCOMPARE(tab->configuredCountLabel()->text(), m_language->translate("gui_configured") + ": 1");
    // Checks at the peripheral's end that the commands really arrived, not just that the chip says
    // so.
    QCOMPARE(m_scene->received("C1").size(), 4);
    // The dialog must be gone before going on, since the checks below take its absence as proof
    // that a tap opened nothing.
    QTRY_VERIFY(tab->findChildren<CommandProgressDialog*>().isEmpty());
    testsupport::saveScreenshot(tab.get(), "bluetooth_connection_content_config_complete");
    // The green chip takes no tap.
    QVERIFY(!firstChip->isEnabled());
    QTest::mouseClick(firstChip, Qt::LeftButton);
    // Something that must not happen cannot be polled for, so the test gives a dialog 50 ms in
    // which it would appear.
    QTest::qWait(50);
    QVERIFY(tab->findChildren<CommandProgressDialog*>().isEmpty());

    QAbstractButton* secondChip = BluetoothConnectionContent::rowChip(tab->rows()[1]);
    QTest::mouseClick(BluetoothConnectionContent::rowButton(tab->rows()[1]), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(secondChip->text(), m_language->translate("gui_failed"), 20000);
    QVERIFY(m_ui.calls.contains(QStringLiteral("showBluetoothConnectionFailedDialog")));
    // The count takes in failed devices too: C1 completed and C2 was refused, which makes 2.
    QCOMPARE(tab->configuredCountLabel()->text(), m_language->translate("gui_configured") + ": 2");
    QTRY_VERIFY(tab->findChildren<CommandProgressDialog*>().isEmpty());
    testsupport::saveScreenshot(tab.get(), "bluetooth_connection_content_config_failed");
    // None of its commands went out: no record of it. The red chip says why and opens the alert that says it too.
    const QString why = m_language->translate("gui_commandRunNotStarted");
    QCOMPARE(secondChip->toolTip(), why);
    QVERIFY(secondChip->isEnabled());
    QTest::mouseClick(secondChip, Qt::LeftButton);
    QTRY_VERIFY(!m_ui.calls.isEmpty() && m_ui.calls.last().startsWith(QStringLiteral("showAlert ")));
    // The separators on both sides make sure the reason is a whole field of the recorded call, not
    // part of a longer text.
    QVERIFY2(m_ui.calls.last().contains(QStringLiteral(" | ") + why + QStringLiteral(" | ")),
             qPrintable(m_ui.calls.last()));
    QVERIFY(tab->findChildren<CommandProgressDialog*>().isEmpty());
    testsupport::saveScreenshot(tab.get(), "bluetooth_connection_content_config_records");

    QTest::mouseClick(tab->filterButton(), Qt::LeftButton);
    QTRY_VERIFY(openMenu());
    testsupport::saveScreenshot(tab.get(), "bluetooth_connection_content_config_filter_menu");
    const QList<QAction*> entries = openMenu()->actions();
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[1]->text(), m_language->translate("gui_configured"));
    // Triggering the action from code does not close the popup as a click would, so the menu is
    // closed by hand afterwards.
    entries[1]->trigger();
    openMenu()->close();
    // The filter keeps the devices whose step has ended, the failed C2 included; C3 was not
    // touched and drops out.
    QTRY_COMPARE(rowNames(*tab), (QStringList{"C1", "C2"}));
    QCOMPARE(tab->state()->filterIndex(), 1);
    // Rows made anew show from the next turn of the event loop.
    QTRY_VERIFY(tab->rows().last()->isVisible());
    testsupport::saveScreenshot(tab.get(), "bluetooth_connection_content_config_filtered");
    testsupport::await(tab->state()->_stopScan());
  }

  // Configuration mode while a device is being connected: its own button is "Configuring..." and inert, every
  // other row's button is drawn greyed yet still takes a press; all are back to normal once the step has ended.
  void configurationModeGreyedWhileConnecting() {
    makeRoot(BleAdapterState::poweredOn, QStringLiteral("ZZ9-0000"),
             QStringLiteral("tests/fixtures/device/ble_batch.json"));
    // A peripheral that does not answer holds the connecting state for the whole time-out, long
    // enough to check both buttons and take a screenshot.
    Peripheral slow = tracker("G1", "K71-0911", 10);
    slow.connect = SimulatedBlePeripheral::ConnectAnswer::never;
    m_scene->addPeripheral(slow);
    m_scene->addPeripheral(tracker("G2", "K71-0912", 20));
    auto file = std::make_shared<ConfigurationFile>();
    file->name = QStringLiteral("ble_batch");
    file->path = testsupport::sourcePath(QStringLiteral("tests/fixtures/server/files/cloud/ble_batch.json"));
    file->modelCode = QStringLiteral("TX418N");
    CurrentDeviceProvider* current = m_root->get<CurrentDeviceProvider>();
    current->setConfigFile(file);
    current->setIsConfigFileMode(true);
    // The connect time-out lasts 3 s, the progress dialog's countdown 0.5 s.
    clock_source::setTimeScale(0.1);
    auto tab = std::make_unique<BluetoothConnectionContent>(testsupport::servicesWith(m_root.get()), true);
    tab->resize(1000, 640);
    tab->show();
    QTRY_COMPARE(rowNames(*tab), (QStringList{"G1", "G2"}));
    CommonButton* connecting = BluetoothConnectionContent::rowButton(tab->rows()[0]);
    CommonButton* other = BluetoothConnectionContent::rowButton(tab->rows()[1]);
    QVERIFY(!greyed(connecting));
    QVERIFY(!greyed(other));

    QTest::mouseClick(connecting, Qt::LeftButton);
    QTRY_COMPARE(m_scene->connectRequests(), 1);
    // Other rows are greyed by colour alone: the button keeps its text and stays enabled, whereas
    // the connecting one is greyed, disabled and renamed.
    QTRY_VERIFY(greyed(other));
    QVERIFY(other->isEnabled());
    QCOMPARE(other->options().text, m_language->translate("gui_config"));
    QVERIFY(greyed(connecting));
    QVERIFY(!connecting->isEnabled());
    QCOMPARE(connecting->options().text, m_language->translate("gui_configuring"));
    testsupport::saveScreenshot(tab.get(), "bluetooth_connection_content_config_connecting");

    // The time-out ends the step as a failure, and the colours are checked after that. The failed
    // device's button is enabled again, so it can be tried once more.
    QTRY_COMPARE_WITH_TIMEOUT(BluetoothConnectionContent::rowChip(tab->rows()[0])->text(),
                              m_language->translate("gui_failed"), 20000);
    QTRY_VERIFY(!greyed(other));
    QVERIFY(!greyed(connecting));
    QVERIFY(connecting->isEnabled());
    QTRY_VERIFY(tab->findChildren<CommandProgressDialog*>().isEmpty());
    testsupport::await(tab->state()->_stopScan());
  }
};

// The .moc file included below holds the class's meta-object code, which has to be pulled in here
// because the Q_OBJECT class is declared in a .cpp file.
KORVANE_TEST_MAIN(TestBluetoothConnectionContent)
#include "support/service_set.h"
#include "test_bluetooth_connection_content.moc"
