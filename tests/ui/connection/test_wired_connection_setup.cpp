// The driver card's faces, the wired setup view's serial faces and pickers, and the tab's driver side against the
// fake server and the recording Windows tools.
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/api/recording_network_error_hook.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/toast_notification_manager.h"
#include "core/app/toast_service.h"
#include "core/connection/driver_service.h"
#include "core/connection/wired_connection_content_state.h"
#include "core/util/clock.h"
#include "listed_ports_enumerator.h"
#include "support/await_task.h"
#include "support/device_simulator_process.h"
#include "support/driver_packages.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/recording_windows_tools.h"
#include "support/toast_log.h"
#include "ui/connection/driver_status_widget.h"
#include "ui/connection/wired_connection_content.h"
#include "ui/connection/wired_connection_setup.h"
#include "ui/kit/common_button.h"

Q_DECLARE_METATYPE(DriverStatus)

namespace {
QString cardText(QWidget* card) {
  auto* label = card->findChild<QLabel*>(QStringLiteral("driverStatusText"));
  return label ? label->text() : QString();
}

// Null when no popup is open or when the open one is not a menu.
QMenu* activeMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

QStringList menuTexts(QMenu* menu) {
  QStringList out;
  for (QAction* action : menu->actions()) out << action->text();
  return out;
}

// Popups stack, and Qt names the topmost one as active, so closing it uncovers the next until none
// is left.
void closeMenus() {
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}
}  // namespace

// Goes from the widgets alone to the whole tab: the card and serial cases feed hand-made values
// into the views, driverSideOfTheTab drives the view from a WiredConnectionContentState with
// recorded tools, and wiredTabWithTheSimulatorsPort runs the tab on the fake server and a
// simulated device. The server, the service root and the toast manager live for all cases; init
// clears popups and toasts in between, so that no case sees what an earlier one left open.
class TestWiredConnectionSetup : public QObject {
  Q_OBJECT

  FakeServerProcess m_server;
  RecordingNetworkErrorHook m_dialog;
  AppRoot m_root;
  LanguageProvider* m_language = nullptr;
  // Used directly by driverSideOfTheTab. The lazy registration in initTestCase creates a separate
  // instance for what is resolved through m_root.
  DeviceModelViewModel m_model{*testsupport::services().deviceModelApi};
  // Has to come before m_toastLog, which takes it on construction. initTestCase also makes it the
  // stack that toasts raised through the core UI go to.
  ToastNotificationManager m_toasts;
  // Every toast shown since the case began, however short its (scaled) life.
  testsupport::ToastLog m_toastLog{m_toasts};

  QStringList toastTexts() { return m_toastLog.texts; }

  // Two ports with descriptions and none chosen, the starting point that the serial cases vary.
  // Works only after initTestCase, since it needs m_language.
  WiredConnectionSetup::Params pickerParams() {
    WiredConnectionSetup::Params params;
    params.currentDevice = std::make_shared<DeviceItem>();
    params.currentDevice->name = QStringLiteral("QS600");
    // Not among the twelve rates below, so the menu has to add it in its numeric place;
    // serialFaces looks for it there.
    params.currentDevice->baudRate = QStringLiteral("250000");
    params.driverStatus = DriverStatus::installed;
    params.baudRates = {"1280",  "2400",   "4800",   "9600",   "19200",  "38400",
                        "57600", "115200", "230400", "460800", "512000", "921600"};
    params.portNames = {QStringLiteral("COM3"), QStringLiteral("COM4")};
    params.portDevices = {{QStringLiteral("COM3"), QStringLiteral("USB-SERIAL CH340"), false},
                          {QStringLiteral("COM4"), QStringLiteral("Silicon Labs CP210x USB to UART Bridge"), false}};
    params.selectedPort = m_language->translate("gui_pleaseSelectSerialport");
    params.selectedBaudRate = QStringLiteral("250000");
    params.root = &m_root;
    params.images = testsupport::services().images;
    params.screen = testsupport::services().ui;
    return params;
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_server.isRunning());
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    m_dialog.runChecker = false;
    m_language = new LanguageProvider(testsupport::services(), &m_root);
    m_root.registerInstance<LanguageProvider>(m_language);
    m_root.registerLazy<DeviceModelListViewModel>(
        [] { return new DeviceModelListViewModel(*testsupport::services().deviceModelListApi); });
    m_root.registerLazy<DeviceModelViewModel>(
        [] { return new DeviceModelViewModel(*testsupport::services().deviceModelApi); });
    testsupport::setRoot(&m_root);
    testsupport::coreUi().toastStack = &m_toasts;
    testsupport::await(m_language->loadLanguageConfigFromFile("en"));
    m_language->setCurrentLanguageCode("en");
    // Scaled delays shrink to a thousandth, a second to a millisecond. Toasts can vanish almost at
    // once, which is why the cases read m_toastLog and not m_toasts.
    clock_source::setTimeScale(0.001);
  }
  void init() {
    closeMenus();
    for (const ToastData& toast : QList<ToastData>(m_toasts.toasts())) m_toasts.removeToast(toast);
    m_toastLog.clear();
  }

  void cardFaces_data() {
    // The name column is the suffix of the screenshot file. Of the four states only notInstalled
    // offers the button.
    QTest::addColumn<DriverStatus>("status");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("installButton");
    QTest::newRow("checking") << DriverStatus::checking << "checking"
                              << "Checking the driver..." << false;
    QTest::newRow("not installed") << DriverStatus::notInstalled << "not_installed"
                                   << "Driver not installed" << true;
    QTest::newRow("installed") << DriverStatus::installed << "installed"
                               << "Driver installed" << false;
    QTest::newRow("not exist") << DriverStatus::notExist << "not_exist"
                               << "Driver error" << false;
  }
  void cardFaces() {
    QFETCH(DriverStatus, status);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, installButton);
    QWidget host;
    host.resize(420, 110);
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, QColor(0xFA, 0xFA, 0xFA));
    host.setPalette(palette);
    auto* card = new DriverStatusWidget(&m_root, status, false, {}, &host);
    card->setGeometry(10, 10, 400, 90);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(cardText(card), text);
    QCOMPARE(card->findChild<CommonButton*>(QStringLiteral("installDriverButton")) != nullptr, installButton);
    testsupport::saveScreenshot(&host, QStringLiteral("driver_status_widget_") + name);
  }

  void installButtonDoesNothingWhileBusy() {
    int presses = 0;
    DriverStatusWidget card(&m_root, DriverStatus::notInstalled, false, [&presses] { ++presses; });
    card.resize(400, 90);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    auto* button = card.findChild<CommonButton*>(QStringLiteral("installDriverButton"));
    // While not busy each click counts: the card itself does not merge quick presses, the busy
    // flag passed to setState is what stops them.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(presses, 2);
    card.setState(DriverStatus::notInstalled, true);
    button = card.findChild<CommonButton*>(QStringLiteral("installDriverButton"));
    QVERIFY(button && button->isEnabled());  // same look
    // The button stays enabled while busy, so Qt will not discard the click; the card has to
    // swallow it.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(presses, 2);
    card.setState(DriverStatus::installed, false);
    // findChild also finds children that still wait for deleteLater, so the button must have left
    // the card as soon as setState returns.
    QVERIFY(!card.findChild<CommonButton*>(QStringLiteral("installDriverButton")));
  }

  // The pickers show before an attempt without any failure; the failure line joins them once an attempt failed.
  void serialFaces_data() {
    QTest::addColumn<bool>("detecting");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("face");
    QTest::newRow("detecting") << true << false << false << "detecting";
    QTest::newRow("connected") << false << true << false << "connected";
    QTest::newRow("pickers") << false << false << false << "pickers";
    QTest::newRow("failed") << false << false << true << "failed";
  }
  void serialFaces() {
    QFETCH(bool, detecting);
    QFETCH(bool, connected);
    QFETCH(bool, failed);
    QFETCH(QString, face);
    WiredConnectionSetup::Params params = pickerParams();
    params.isDetecting = detecting;
    params.isConnecting = detecting;
    params.isConnected = connected;
    params.attemptFailed = failed;
    int connects = 0;
    // Adds 1 for a manual call and 100 for an automatic one. A total of 1 thus means a single
    // manual connect, and a wrong flag would show as 100.
    params.onConnect = [&connects](bool manual) { connects += manual ? 1 : 100; };
    WiredConnectionSetup view(params);
    view.resize(700, 760);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* section = view.findChild<QWidget*>(QStringLiteral("serialSection"));
    QCOMPARE(section->property("face").toString(), face);
    QCOMPARE(view.findChild<QWidget*>(QLatin1String(WiredConnectionSetup::kPortField)) != nullptr,
             face == "pickers" || face == "failed");
    // Counts the labels with exactly this text, so a failure line shown twice fails as well as a
    // missing one.
    int failureLines = 0;
    for (const QLabel* label : view.findChildren<QLabel*>())
      failureLines += label->text() == QLatin1String("Baud rate or serial port connection failed");
    QCOMPARE(failureLines, failed ? 1 : 0);
    auto* connect = view.findChild<CommonButton*>(QStringLiteral("connectButton"));
    // The button reads Retry on every face but the detecting one, also before a first attempt.
    QCOMPARE(connect->options().text, QString(detecting ? "Connecting..." : "Retry"));
    QTest::mouseClick(connect, Qt::LeftButton);
    // The callback may arrive after the click returns, so the count is polled.
    QTRY_COMPARE_WITH_TIMEOUT(connects, detecting ? 0 : 1, testsupport::kAwaitTimeoutMs);
    if (face != "pickers") {
      testsupport::saveScreenshot(&view, QStringLiteral("wired_connection_setup_") + face);
      return;
    }
    // Two ports, none chosen: the placeholder in grey, both ports in the menu with their descriptions.
    auto* port = view.findChild<QAbstractButton*>(QLatin1String(WiredConnectionSetup::kPortField));
    QCOMPARE(port->text(), QStringLiteral("Please select a serial port"));
    // The click must return with the menu still open. A menu run by a blocking exec() would hold
    // the test here until it closed.
    QTest::mouseClick(port, Qt::LeftButton);
    QMenu* menu = activeMenu();
    QVERIFY(menu);
    QCOMPARE(menuTexts(menu).value(0), QStringLiteral("COM3 - USB-SERIAL CH340"));
    QCOMPARE(menu->width(), port->width());
    QCOMPARE(menu->pos(), port->mapToGlobal(QPoint(0, 32)));
    testsupport::saveScreenshot(&view, QStringLiteral("wired_connection_setup_pickers_port_menu"));
    closeMenus();
    auto* baud = view.findChild<QAbstractButton*>(QLatin1String(WiredConnectionSetup::kBaudRateField));
    QTest::mouseClick(baud, Qt::LeftButton);
    menu = activeMenu();
    QVERIFY(menu);
    // Positions 8 to 10: 230400 is the ninth listed rate and 460800 the tenth, and the chosen
    // 250000 is sorted in between them.
    QCOMPARE(menuTexts(menu).mid(8, 3), (QStringList{"230400", "250000", "460800"}));
    testsupport::saveScreenshot(&view, QStringLiteral("wired_connection_setup_pickers_baud_menu"));
    closeMenus();
  }

  void portTapRefreshesAndMayOnlyToast() {
    int refreshes = 0;
    QString chosen;
    WiredConnectionSetup::Params params = pickerParams();
    params.onRefreshPorts = [&refreshes] { ++refreshes; };
    params.onPortChanged = [&chosen](const QString& port) { chosen = port; };
    WiredConnectionSetup view(params);
    view.resize(700, 760);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(view.findChild<QAbstractButton*>(QLatin1String(WiredConnectionSetup::kPortField)),
                      Qt::LeftButton);
    QMenu* menu = activeMenu();
    QVERIFY(menu);
    menu->actions().value(1)->trigger();
    QCOMPARE(chosen, QStringLiteral("COM4"));
    QTRY_COMPARE_WITH_TIMEOUT(refreshes, 1, testsupport::kAwaitTimeoutMs);
    closeMenus();

    // Names and descriptions belong to the same ports and are emptied together; the callbacks in
    // params stay, so the counter goes on.
    params.portNames.clear();
    params.portDevices.clear();
    params.selectedPort = m_language->translate("gui_noValilSerialport");
    view.setParams(params);
    QTest::mouseClick(view.findChild<QAbstractButton*>(QLatin1String(WiredConnectionSetup::kPortField)),
                      Qt::LeftButton);
    QVERIFY(!activeMenu());
    // The tap asks for new ports even when there is nothing to list; the count goes from 1 to 2.
    QTRY_COMPARE_WITH_TIMEOUT(refreshes, 2, testsupport::kAwaitTimeoutMs);
    // The log covers the whole case, so this also shows that the tap with ports raised no toast.
    QCOMPARE(toastTexts(), QStringList{"No valid serial port"});
  }

  // Choosing a model checks its driver (card checking, then the result); the install button runs the install once.
  void driverSideOfTheTab() {
    QTemporaryDir dir;
    // Declared in this order because the service refers to the tools and the state to the service;
    // locals are destroyed in reverse, so each outlives its user.
    RecordingWindowsTools tools;
    // The store lists only other.inf, not the package's CH341SER.INF, so the first check ends in
    // notInstalled.
    tools.driverStoreRun = {0, "Original Name: other.inf", {}};
    DriverService drivers(tools, ApiConfig::instance());
    auto ports = std::make_shared<ListedPortsEnumerator>();
    ports->listed = {{QStringLiteral("/dev/ttyKV0"), QStringLiteral("Simulator")}};
    WiredConnectionContentState state(
        {nullptr, &m_model, m_language, &drivers, ports, testsupport::services().portNotifications}, {});
    testsupport::await(state._initDriverService());
    testsupport::await(state._initSerialPortProvider());
    // Model 12 (QS600) has a driver URL nobody answers: its own local package serves.
    testsupport::writeZip(QStringLiteral("drivers/QS600_old.zip"),
                          {{QStringLiteral("CH341SER.INF"), "[Version]"}, {QStringLiteral("setup/setup.exe"), "MZ"}});
    WiredConnectionSetup view(WiredConnectionContent::setupParams(&state, {}, testsupport::services()));
    QList<DriverStatus> shown;
    // The view is the connection's context, so the lambda is disconnected with it; it is declared
    // after the state and destroyed first.
    connect(&state, &WiredConnectionContentState::changed, &view, [&] {
      view.setParams(WiredConnectionContent::setupParams(&state, {}, testsupport::services()));
      auto* card = view.findChild<DriverStatusWidget*>();
      // The signal can fire several times for one status, so only a status that differs from the
      // last one is recorded.
      if (shown.isEmpty() || shown.last() != card->status()) shown << card->status();
    });
    view.resize(700, 760);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto item = std::make_shared<DeviceItem>();
    item->id = QStringLiteral("12");
    item->name = QStringLiteral("QS600");
    testsupport::await(state.chooseDevice(item));
    QCOMPARE(shown, (QList<DriverStatus>{DriverStatus::checking, DriverStatus::notInstalled}));
    QVERIFY(!state.isDriverBusy());
    // The model's detail refresh empties the port: it is chosen again (or comes from the history).
    QCOMPARE(view.findChild<QAbstractButton*>(QLatin1String(WiredConnectionSetup::kPortField))->text(),
             QStringLiteral("Serial port"));
    testsupport::saveScreenshot(&view, QStringLiteral("wired_connection_setup_driver_not_installed"));

    // Set before the click, because the check that follows the install reads it. The lower-case
    // name has to match the package's CH341SER.INF.
    tools.driverStoreRun = {0, "Original Name: ch341ser.inf", {}};
    // Drops the statuses of the first check, so that shown.last() below can only come from the
    // install.
    shown.clear();
    auto* install = view.findChild<CommonButton*>(QStringLiteral("installDriverButton"));
    QVERIFY(install);
    QTest::mouseClick(install, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(state.driverStatus(), DriverStatus::installed, 5000);
    // Exactly one program may have been started: the setup.exe from the package, unpacked to a
    // folder named after the model.
    QCOMPARE(tools.started.size(), 1);
    QVERIFY(tools.started.first().endsWith(QStringLiteral("drivers/QS600/setup/setup.exe")));
    QCOMPARE(shown.last(), DriverStatus::installed);
    QCOMPARE(cardText(view.findChild<DriverStatusWidget*>()), QStringLiteral("Driver installed"));
  }

  // The wired tab as the page builds it, on the system's ports plus the simulator's: the setup face of a model
  // chosen from the server's list, with the simulator's port picked from the menu.
  void wiredTabWithTheSimulatorsPort() {
    testsupport::DeviceSimulatorProcess simulator;
    QVERIFY(simulator.start());
    // Set before the tab exists, so that its first listing of the ports can include the
    // simulator's link.
    qputenv("KORVANE_EXTRA_SERIAL_PORTS", simulator.link().toUtf8());
    bool setup = false;
    WiredConnectionContent tab(
        testsupport::servicesWith(&m_root), [&setup](bool on) { setup = on; }, false);
    tab.resize(900, 800);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    // Models and ports may arrive in either order, so each gets its own wait before a model is
    // chosen.
    QTRY_VERIFY_WITH_TIMEOUT(!tab.state()->allDevices().isEmpty(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(tab.state()->availablePorts().contains(simulator.link()), 5000);
    DeviceItemPtr qs600;
    for (const DeviceItemPtr& item : tab.state()->allDevices()) {
      if (item->name == QLatin1String("QS600")) qs600 = item;
    }
    QVERIFY(qs600);
    testsupport::await(tab.state()->chooseDevice(qs600));
    QVERIFY(setup);
    // The callback has reported that the setup face is wanted; the test then switches to it
    // itself, in the role of the tab's owner.
    tab.setShowSetup(true);
    QVERIFY(tab.setupView());
    // Linux has no driver store: the model counts as installed.
    QCOMPARE(tab.state()->driverStatus(), DriverStatus::installed);
    QTest::mouseClick(tab.setupView()->findChild<QAbstractButton*>(QLatin1String(WiredConnectionSetup::kPortField)),
                      Qt::LeftButton);
    QMenu* menu = activeMenu();
    QVERIFY(menu);
    // Rows in the order of the port names; a long path is cut and shows whole in its tooltip.
    QAction* simulatorRow = menu->actions().value(tab.state()->availablePorts().indexOf(simulator.link()));
    QVERIFY(simulatorRow);
    // QAction::toolTip() returns a text made from the label when none is set, so this yields the
    // whole label for both short and cut rows.
    const QString rowText = simulatorRow->toolTip().isEmpty() ? simulatorRow->text() : simulatorRow->toolTip();
    // For a link /tmp/ttyKV0 the label is "/tmp/ttyKV0 - ttyKV0".
    const QString shown = simulator.link() + QStringLiteral(" - ") + QFileInfo(simulator.link()).fileName();
    QCOMPARE(rowText, shown);
    simulatorRow->trigger();
    closeMenus();
    // The state has the port as soon as the row is triggered; the field's text may follow later,
    // so that one is polled.
    QCOMPARE(tab.state()->selectedPort(), simulator.link());
    QTRY_COMPARE_WITH_TIMEOUT(
        tab.setupView()->findChild<QAbstractButton*>(QLatin1String(WiredConnectionSetup::kPortField))->text(), shown,
        testsupport::kAwaitTimeoutMs);
    testsupport::saveScreenshot(&tab, QStringLiteral("wired_connection_content_setup_simulator"));
    qunsetenv("KORVANE_EXTRA_SERIAL_PORTS");
  }
};

KORVANE_TEST_MAIN_WITH_DISPLAY(TestWiredConnectionSetup, 1400, 900)
#include "support/service_set.h"
#include "test_wired_connection_setup.moc"
