#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <stdexcept>

#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/link/bluetooth_provider.h"
#include "core/link/communication_manager.h"
#include "core/link/navigator_context.h"
#include "core/link/serial_port_provider.h"
#include "core/util/clock.h"
#include "simulated_ble_peripheral.h"
#include "support/device_simulator_process.h"
#include "support/harness.h"
#include "support/recording_link_recovery.h"

namespace {
const QString kDevice = QStringLiteral("C4:7F:51:00:00:01");
constexpr int kSetUpBaud = 57600;
// Retries every 250 ms instead of 5 s; the restart pause is 30 ms.
constexpr double kTimeScale = 0.05;

class OneEnumerator : public SerialPortEnumerator {
 public:
  explicit OneEnumerator(QString name) : m_name(std::move(name)) {}
  QStringList portNames() override { return {m_name}; }
  QList<SerialPortListing> ports() override { return {{m_name, QStringLiteral("Simulator")}}; }

 private:
  QString m_name;
};

// Fails to show the connection-failed dialog, as a window being torn down would.
class FailingRecovery : public testsupport::RecordingLinkRecovery {
 public:
  void showConnectionFailedDialog(QObject*, bool, std::function<void()>, std::function<void()>) override {
    throw std::runtime_error("no overlay");
  }
};
}  // namespace

// What the device link does after a loss, over time: the retry cycle against the real simulator, the
// connection-failed dialog's two ways on, the forced way out when no dialog can be shown, and the restart flow.
class TestLinkRecovery : public QObject {
  Q_OBJECT
 private:
  std::unique_ptr<testsupport::DeviceSimulatorProcess> m_sim;
  std::unique_ptr<SerialPortProvider> m_serial;
  std::unique_ptr<BluetoothProvider> m_bluetooth;
  SimulatedBlePeripheral* m_peripheral = nullptr;
  testsupport::RecordingLinkRecovery m_recovery;
  QObject m_context;
  AppRoot m_root;
  CommonFlagProvider m_flags;

  CommunicationManager& manager() { return CommunicationManager::instance(); }

  bool setUpSerial() {
    if (!m_serial->isPortOpen() && QCoro::waitFor(m_serial->connectPort(m_sim->link(), kSetUpBaud)) != 0) return false;
    return QCoro::waitFor(manager().setupSerialPortConnection(m_sim->link(), kSetUpBaud));
  }
  bool setUpBluetooth() {
    m_peripheral->setConnectable(true);
    if (!QCoro::waitFor(m_bluetooth->connectDevice(kDevice, 30000))) return false;
    return QCoro::waitFor(manager().setupBluetoothConnection(kDevice, m_peripheral->serviceUuid(), m_peripheral->writeUuid(),
                                                             m_peripheral->notifyUuid(), BluetoothProtocol::iotV2));
  }
  bool waitForCall(const QString& call, int timeoutMs = 3000) {
    return QTest::qWaitFor([&] { return m_recovery.calls.contains(call); }, timeoutMs);
  }
  // The serial link lost, its loss reported and the first retry waiting.
  bool pullCable() {
    if (!m_sim->unplug()) return false;
    if (!QTest::qWaitFor([this] { return !manager().isConnected(); }, 3000)) return false;
    return waitForCall(QStringLiteral("showReconnectDialog"));
  }

 private slots:
  void initTestCase() {
    clock_source::setTimeScale(kTimeScale);
    m_root.registerInstance<CommonFlagProvider>(&m_flags);
    AppRoot::setCurrent(&m_root);
    m_sim = std::make_unique<testsupport::DeviceSimulatorProcess>();
    QVERIFY(m_sim->start());
    m_serial = std::make_unique<SerialPortProvider>(std::make_shared<OneEnumerator>(m_sim->link()));
    QCoro::waitFor(m_serial->refreshAvailablePorts());
    m_serial->setContext(&m_context);
    DeviceScript script;
    QVERIFY(script.load(testsupport::sourcePath(QStringLiteral("tests/fixtures/device/tx418n.json")), nullptr));
    auto transport = std::make_unique<SimulatedBlePeripheral>(script, kDevice, QStringLiteral("K71-000001"));
    m_peripheral = transport.get();
    m_bluetooth = std::make_unique<BluetoothProvider>(std::move(transport));
    QCoro::waitFor(m_bluetooth->initialize());
    manager().setRecovery(&m_recovery);
    manager().setSerialPortProvider(m_serial.get());
    manager().setBluetoothProvider(m_bluetooth.get());
  }
  void cleanupTestCase() {
    manager().setRecovery(nullptr);
    manager().setSerialPortProvider(nullptr);
    manager().setBluetoothProvider(nullptr);
    manager().dispose();
    AppRoot::setCurrent(nullptr);
  }
  void init() {
    m_recovery.calls.clear();
    m_recovery.mounted = true;
    m_recovery.canPop = false;
    m_recovery.countdownMs = 50;
    m_recovery.closeAfterMs = 0;
    manager().setRecovery(&m_recovery);
    if (!manager().serialPortProvider()) manager().setSerialPortProvider(m_serial.get());
    QVERIFY(m_sim->plug());
  }
  void cleanup() {
    manager().dispose();
    navigator_context::setSource({});
  }

  // Pulled out, then plugged back before the third attempt: the link comes back at the set-up baud rate, the
  // dialog goes and the count starts over.
  void pluggedBackBeforeThirdAttempt() {
    QVERIFY(setUpSerial());
    testsupport::DiagCapture log;
    QVERIFY(pullCable());
    QCOMPARE(manager().retryCount(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Serial port reconnection failed, will attempt next retry")), 3000);
    QVERIFY(manager().retryCount() >= 2);
    QVERIFY(m_sim->plug());
    QTRY_VERIFY_WITH_TIMEOUT(manager().isConnected(), 3000);
    QVERIFY(log.contains(QStringLiteral("Serial port reconnected successfully!")));
    QVERIFY(waitForCall(QStringLiteral("hideReconnectDialog")));
    QCOMPARE(manager().retryCount(), 0);
    QVERIFY(!manager().isShowingReconnectDialog());
    QVERIFY(!manager().isRetryPending());
    QCOMPARE(m_serial->baudRate(), kSetUpBaud);
    QVERIFY(!m_recovery.calls.join(',').contains(QStringLiteral("showConnectionFailedDialog")));
    // The resubscribed link carries the device's replies again.
    QVERIFY(QCoro::waitFor(manager().sendCommand(QStringLiteral("CHECK"))));
    QVERIFY(m_sim->waitForReceived(7));
  }

  // A device that stays away: three attempts, the failed dialog with both buttons; retry runs three more;
  // return closes the link and goes back to the connection page.
  void staysAwayThenRetryThenReturn() {
    QVERIFY(setUpSerial());
    QVERIFY(pullCable());
    QVERIFY(waitForCall(QStringLiteral("showConnectionFailedDialog(hideRetry=false)")));
    QVERIFY(manager().isShowingFailedDialog());
    QVERIFY(!manager().isShowingReconnectDialog());
    QCOMPARE(manager().connectionType(), ConnectionType::serial);
    QVERIFY(!manager().isConnected());
    QVERIFY(!manager().isRetryPending());
    // Sending is refused on the dead link.
    QVERIFY(!QCoro::waitFor(manager().sendCommand(QStringLiteral("CHECK"))));

    m_recovery.calls.clear();
    m_recovery.onRetry();
    QCOMPARE(m_recovery.calls, (QStringList{"hideConnectionFailedDialog", "showReconnectDialog"}));
    QCOMPARE(manager().retryCount(), 1);
    QVERIFY(manager().isShowingReconnectDialog());
    QVERIFY(!manager().isShowingFailedDialog());
    QVERIFY(waitForCall(QStringLiteral("showConnectionFailedDialog(hideRetry=false)")));

    m_recovery.calls.clear();
    testsupport::DiagCapture log;
    m_recovery.onReturn();
    QCOMPARE(m_recovery.calls,
             (QStringList{"hideConnectionFailedDialog", "hideReconnectDialog", "returnToConnectionPage"}));
    QVERIFY(manager().isUserDisconnected());
    QVERIFY(!manager().isShowingFailedDialog());
    QTRY_COMPARE(manager().connectionType(), ConnectionType::none);
    QVERIFY(!manager().currentDeviceId());
    QTest::qWait(clock_source::scaledMs(CommunicationManager::kRetryIntervalMs) * 2);
    QVERIFY(!log.contains(QStringLiteral("Retry timer triggered")));
  }

  // A Bluetooth device that drops and comes back within the cycle is resubscribed.
  void bluetoothComesBack() {
    QVERIFY(setUpBluetooth());
    m_peripheral->setConnectable(false);
    m_peripheral->dropLink();
    QTRY_VERIFY(!manager().isConnected());
    QVERIFY(waitForCall(QStringLiteral("showReconnectDialog")));
    m_peripheral->setConnectable(true);
    QTRY_VERIFY_WITH_TIMEOUT(manager().isConnected(), 5000);
    QTRY_COMPARE(manager().retryCount(), 0);
    QVERIFY(!manager().isShowingReconnectDialog());
    QTRY_VERIFY(m_peripheral->notifying());
  }

  // Nothing left to reconnect (the provider went away): the failed dialog with retry, and the panel is left.
  void nothingToReconnect() {
    navigator_context::setSource([this]() -> QObject* { return &m_context; });
    QVERIFY(setUpSerial());
    QVERIFY(pullCable());
    manager().setSerialPortProvider(nullptr);
    testsupport::DiagCapture log;
    QVERIFY(waitForCall(QStringLiteral("showConnectionFailedDialog(hideRetry=false)")));
    QVERIFY(log.contains(QStringLiteral("Cannot retry connection: Provider null or device ID null")));
    QVERIFY(log.contains(QStringLiteral("串口提供者: 为空")));
    QCOMPARE(manager().connectionType(), ConnectionType::none);
    QVERIFY(!manager().isInDevicePanel());
  }

  // When the failed dialog cannot be shown, the user is taken out of the device panel instead.
  void forcedReturn_data() {
    QTest::addColumn<bool>("navigator");
    QTest::addColumn<bool>("mounted");
    QTest::addColumn<bool>("bound");
    QTest::addColumn<bool>("canPop");
    QTest::addColumn<bool>("failShow");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("navigator, link bound") << true << false << true << false << false << QStringList{"openAlone /home"};
    QTest::newRow("navigator, nothing bound, can go back") << true << false << false << true << false
                                                          << QStringList{"goBack"};
    QTest::newRow("navigator, nothing bound") << true << false << false << false << false
                                             << QStringList{"openAlone /connection"};
    QTest::newRow("provider context only, showing fails") << false << true << true << false << true
                                                          << QStringList{"openAloneOn /connection"};
    QTest::newRow("no context at all") << false << false << true << false << false << QStringList();
  }
  void forcedReturn() {
    QFETCH(bool, navigator);
    QFETCH(bool, mounted);
    QFETCH(bool, bound);
    QFETCH(bool, canPop);
    QFETCH(bool, failShow);
    QFETCH(QStringList, calls);
    FailingRecovery failing;
    testsupport::RecordingLinkRecovery& recovery = failShow ? failing : m_recovery;
    manager().setRecovery(&recovery);
    if (navigator) navigator_context::setSource([this]() -> QObject* { return &m_context; });
    if (bound) QVERIFY(setUpSerial());
    recovery.mounted = mounted;
    recovery.canPop = canPop;
    testsupport::DiagCapture log;
    manager().showConnectErrorDialog();
    QTest::qWait(20);
    QCOMPARE(recovery.calls, calls);
    QVERIFY(log.contains(QStringLiteral("Force navigating back to connection page")));
    if (!navigator && !mounted) QVERIFY(log.contains(QStringLiteral("Cannot force navigate: no context available")));
    QVERIFY(log.contains(QStringLiteral("Force exiting device panel")));
    QCOMPARE(manager().connectionType(), ConnectionType::none);
    QVERIFY(!manager().isInDevicePanel());
    QVERIFY(!manager().isShowingFailedDialog());
  }

  // The serial restart: reports are ignored and the device information refresh is off while the countdown
  // runs, then the port is reopened at the set-up baud rate and the link notified as up.
  void serialRestart() {
    QVERIFY(setUpSerial());
    m_recovery.countdownMs = 100;
    testsupport::DiagCapture log;
    auto flow = manager().showRestartDialog(&m_context);
    QVERIFY(manager().isRestarting());
    QVERIFY(!m_flags.isNeedRefreshInfo());
    // A second request while it runs is ignored.
    QCoro::waitFor(manager().showRestartDialog(&m_context));
    QVERIFY(log.contains(QStringLiteral("Dialog already showing, ignoring restart dialog request")));
    manager().handleSerialConnectionState(m_sim->link(), false, QStringLiteral("串口设备已移除"));
    QVERIFY(log.contains(QStringLiteral("Processing restart, ignoring serial port connection state change")));
    QVERIFY(manager().isConnected());

    QCoro::waitFor(std::move(flow));
    QCOMPARE(m_recovery.calls, (QStringList{"showRestartDialog", "restartDialogClosed"}));
    QVERIFY(log.indexOf(QStringLiteral("Attempting to reconnect Serial port: ")) >
            log.indexOf(QStringLiteral("Restart countdown completed")));
    QVERIFY(log.contains(QStringLiteral("Serial port reconnection successful. Setting up notifications...")));
    QVERIFY(log.contains(QStringLiteral("Connection monitoring resumed")));
    QVERIFY(manager().isConnected());
    QVERIFY(!manager().isRestarting());
    QVERIFY(!manager().isRestartDialogShowing());
    QVERIFY(!manager().isUserDisconnected());
    QVERIFY(m_flags.isNeedRefreshInfo());
    QCOMPARE(m_serial->baudRate(), kSetUpBaud);
    QVERIFY(m_serial->isPortOpen());
    QVERIFY(!m_recovery.calls.contains(QStringLiteral("showReconnectDialog")));
  }

  // A device that does not come back after its restart hands over to the normal reconnection, also when the
  // countdown dialog closes before the reopen has finished.
  void restartWithoutReturn_data() {
    QTest::addColumn<int>("closeAfterMs");
    QTest::newRow("dialog closes after the reopen") << 500;
    QTest::newRow("dialog closes before the reopen finished") << 0;
  }
  void restartWithoutReturn() {
    QFETCH(int, closeAfterMs);
    QVERIFY(setUpSerial());
    m_recovery.closeAfterMs = closeAfterMs;
    QVERIFY(m_sim->unplug());
    testsupport::DiagCapture log;
    QCoro::waitFor(manager().showRestartDialog(&m_context));
    QVERIFY(log.contains(QStringLiteral("Serial port reconnection attempt failed with error code: ")));
    QCOMPARE(log.contains(QStringLiteral("waiting for its result")), closeAfterMs == 0);
    QVERIFY(!manager().isConnected());
    QVERIFY(!manager().isRestarting());
    QVERIFY(m_flags.isNeedRefreshInfo());
    QVERIFY(waitForCall(QStringLiteral("showReconnectDialog")));
    QVERIFY(manager().isShowingReconnectDialog());
    QVERIFY(manager().isRetryPending());
  }

  // A Bluetooth restart: the link is marked down after the countdown; once the dialog closes the normal
  // reconnection starts.
  void bluetoothRestart() {
    QVERIFY(setUpBluetooth());
    m_recovery.closeAfterMs = 100;
    auto flow = manager().showRestartDialog(&m_context);
    QTRY_VERIFY(!manager().isConnected());
    QVERIFY(!m_recovery.calls.contains(QStringLiteral("showReconnectDialog")));
    QCoro::waitFor(std::move(flow));
    QVERIFY(waitForCall(QStringLiteral("showReconnectDialog")));
    QVERIFY(manager().isRetryPending());
  }

  void restartWithoutContext() {
    QVERIFY(setUpSerial());
    m_recovery.mounted = false;
    testsupport::DiagCapture log;
    QCoro::waitFor(manager().showRestartDialog(&m_context));
    QVERIFY(log.contains(QStringLiteral("Context unavailable, cannot show restart dialog")));
    QVERIFY(m_recovery.calls.isEmpty());
    QVERIFY(!manager().isRestarting());
    QVERIFY(!manager().isRestartDialogShowing());
    QVERIFY(m_flags.isNeedRefreshInfo());
  }
};

KORVANE_TEST_MAIN(TestLinkRecovery)
#include "test_link_recovery.moc"
