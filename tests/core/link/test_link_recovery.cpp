#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <stdexcept>

#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/link/communication_manager.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/recording_link_recovery.h"
#include "support/simulated_links.h"

namespace {
constexpr int kSetUpBaud = 57600;
// Retries every 250 ms instead of 5 s; the restart pause is 30 ms.
constexpr double kTimeScale = 0.05;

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
  std::unique_ptr<testsupport::SimulatedLinks> m_links;
  testsupport::RecordingLinkRecovery m_recovery;
  AppRoot m_root;
  CommonFlagProvider m_flags;

  CommunicationManager& manager() { return CommunicationManager::instance(); }

  bool waitForCall(const QString& call, int timeoutMs = 3000) {
    return QTest::qWaitFor([&] { return m_recovery.calls.contains(call); }, timeoutMs);
  }
  // The serial link lost, its loss reported and the first retry waiting.
  bool pullCable() {
    if (!m_links->sim().unplug()) return false;
    if (!QTest::qWaitFor([this] { return !manager().isConnected(); }, 3000)) return false;
    return waitForCall(QStringLiteral("showReconnectDialog"));
  }

 private slots:
  void initTestCase() {
    clock_source::setTimeScale(kTimeScale);
    m_root.registerInstance<CommonFlagProvider>(&m_flags);
    testsupport::setRoot(&m_root);
    m_links = std::make_unique<testsupport::SimulatedLinks>();
    QVERIFY(m_links->start());
    testsupport::coreUi().recovery = &m_recovery;
  }
  void cleanupTestCase() {
    testsupport::coreUi().recovery = nullptr;
    m_links.reset();
    testsupport::setRoot(nullptr);
  }
  void init() {
    m_recovery.calls.clear();
    m_recovery.mounted = true;
    m_recovery.canPop = false;
    m_recovery.countdownMs = 50;
    m_recovery.closeAfterMs = 0;
    testsupport::coreUi().recovery = &m_recovery;
    if (!manager().serialPortProvider()) manager().setSerialPortProvider(&m_links->serial());
    QVERIFY(m_links->sim().plug());
  }
  void cleanup() {
    manager().dispose();
    testsupport::coreUi().navigatorSource = {};
  }

  // Pulled out, then plugged back before the third attempt: the link comes back at the set-up baud rate, the
  // dialog goes and the count starts over.
  void pluggedBackBeforeThirdAttempt() {
    QVERIFY(m_links->setUpSerial(kSetUpBaud));
    testsupport::DiagCapture log;
    QVERIFY(pullCable());
    QCOMPARE(manager().retryCount(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Serial port reconnection failed, will attempt next retry")),
                             testsupport::kAwaitTimeoutMs);
    QVERIFY(manager().retryCount() >= 2);
    QVERIFY(m_links->sim().plug());
    QTRY_VERIFY_WITH_TIMEOUT(manager().isConnected(), testsupport::kAwaitTimeoutMs);
    QVERIFY(log.contains(QStringLiteral("Serial port reconnected successfully!")));
    QVERIFY(waitForCall(QStringLiteral("hideReconnectDialog")));
    QCOMPARE(manager().retryCount(), 0);
    QVERIFY(!manager().isShowingReconnectDialog());
    QVERIFY(!manager().isRetryPending());
    QCOMPARE(m_links->serial().baudRate(), kSetUpBaud);
    QVERIFY(!m_recovery.calls.join(',').contains(QStringLiteral("showConnectionFailedDialog")));
    // The resubscribed link carries the device's replies again.
    QVERIFY(testsupport::await(manager().sendCommand(QStringLiteral("CHECK"))));
    QVERIFY(m_links->sim().waitForReceived(7));
  }

  // A device that stays away: three attempts, the failed dialog with both buttons; retry runs three more;
  // return closes the link and goes back to the connection page.
  void staysAwayThenRetryThenReturn() {
    QVERIFY(m_links->setUpSerial(kSetUpBaud));
    QVERIFY(pullCable());
    QVERIFY(waitForCall(QStringLiteral("showConnectionFailedDialog(hideRetry=false)")));
    QVERIFY(manager().isShowingFailedDialog());
    QVERIFY(!manager().isShowingReconnectDialog());
    QCOMPARE(manager().connectionType(), ConnectionType::serial);
    QVERIFY(!manager().isConnected());
    QVERIFY(!manager().isRetryPending());
    // Sending is refused on the dead link.
    QVERIFY(!testsupport::await(manager().sendCommand(QStringLiteral("CHECK"))));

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
    QVERIFY(m_links->setUpBluetooth());
    m_links->peripheral().setConnectable(false);
    m_links->peripheral().dropLink();
    QTRY_VERIFY(!manager().isConnected());
    QVERIFY(waitForCall(QStringLiteral("showReconnectDialog")));
    m_links->peripheral().setConnectable(true);
    QTRY_VERIFY_WITH_TIMEOUT(manager().isConnected(), 5000);
    QTRY_COMPARE(manager().retryCount(), 0);
    QVERIFY(!manager().isShowingReconnectDialog());
    QTRY_VERIFY(m_links->peripheral().notifying());
  }

  // Nothing left to reconnect (the provider went away): the failed dialog with retry, and the panel is left.
  void nothingToReconnect() {
    testsupport::coreUi().navigatorSource = [this]() -> QObject* { return m_links->context(); };
    QVERIFY(m_links->setUpSerial(kSetUpBaud));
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
    QTest::newRow("navigator, nothing bound, can go back")
        << true << false << false << true << false << QStringList{"goBack"};
    QTest::newRow("navigator, nothing bound")
        << true << false << false << false << false << QStringList{"openAlone /connection"};
    QTest::newRow("provider context only, showing fails")
        << false << true << true << false << true << QStringList{"openAloneOn /connection"};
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
    testsupport::coreUi().recovery = &recovery;
    if (navigator) testsupport::coreUi().navigatorSource = [this]() -> QObject* { return m_links->context(); };
    if (bound) QVERIFY(m_links->setUpSerial(kSetUpBaud));
    recovery.mounted = mounted;
    recovery.canPop = canPop;
    testsupport::DiagCapture log;
    manager().showConnectErrorDialog();
    // The navigation is queued: wait for it, so that a loaded machine never hands it to the next row.
    if (calls.isEmpty()) QTest::qWait(20);
    QTRY_COMPARE(recovery.calls, calls);
    QVERIFY(log.contains(QStringLiteral("Force navigating back to connection page")));
    if (!navigator && !mounted) QVERIFY(log.contains(QStringLiteral("Cannot force navigate: no context available")));
    QVERIFY(log.contains(QStringLiteral("Force exiting device panel")));
    QCOMPARE(manager().connectionType(), ConnectionType::none);
    QVERIFY(!manager().isInDevicePanel());
    QVERIFY(!manager().isShowingFailedDialog());
  }

  // The serial restart: the device's drop starts no reconnection and the device information refresh is off while
  // the countdown runs, but the link follows the port; then the port is reopened at the set-up baud rate, the
  // countdown's end says the device came back, and the link is notified as up.
  void serialRestart() {
    QVERIFY(m_links->setUpSerial(kSetUpBaud));
    m_recovery.countdownMs = 100;
    testsupport::DiagCapture log;
    auto flow = manager().showRestartDialog(m_links->context());
    QVERIFY(manager().isRestarting());
    QVERIFY(!m_flags.isNeedRefreshInfo());
    // A second request while it runs is ignored.
    testsupport::await(manager().showRestartDialog(m_links->context()));
    QVERIFY(log.contains(QStringLiteral("Dialog already showing, ignoring restart dialog request")));
    manager().handleSerialConnectionState(m_links->sim().link(), false, QStringLiteral("串口设备已移除"));
    QCOMPARE(linkStateText(manager().state()), linkStateText(LinkState::restartLost));
    QVERIFY(!manager().isConnected());
    QVERIFY(!manager().isRetryPending());

    testsupport::await(std::move(flow));
    QCOMPARE(m_recovery.calls, (QStringList{"showRestartDialog", "restartDialogClosed"}));
    QTRY_COMPARE(m_recovery.restartBack, std::optional<bool>(true));
    QVERIFY(log.indexOf(QStringLiteral("Attempting to reconnect Serial port: ")) >
            log.indexOf(QStringLiteral("Restart countdown completed")));
    QVERIFY(log.contains(QStringLiteral("Serial port reconnection successful. Setting up notifications...")));
    QVERIFY(log.contains(QStringLiteral("Connection monitoring resumed")));
    QVERIFY(manager().isConnected());
    QVERIFY(!manager().isRestarting());
    QVERIFY(!manager().isRestartDialogShowing());
    QVERIFY(!manager().isUserDisconnected());
    QVERIFY(m_flags.isNeedRefreshInfo());
    QCOMPARE(m_links->serial().baudRate(), kSetUpBaud);
    QVERIFY(m_links->serial().isPortOpen());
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
    QVERIFY(m_links->setUpSerial(kSetUpBaud));
    m_recovery.closeAfterMs = closeAfterMs;
    QVERIFY(m_links->sim().unplug());
    testsupport::DiagCapture log;
    testsupport::await(manager().showRestartDialog(m_links->context()));
    QVERIFY(log.contains(QStringLiteral("Serial port reconnection attempt failed with error code: ")));
    QCOMPARE(log.contains(QStringLiteral("waiting for its result")), closeAfterMs == 0);
    if (closeAfterMs > 0) QTRY_COMPARE(m_recovery.restartBack, std::optional<bool>(false));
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
    QVERIFY(m_links->setUpBluetooth());
    m_recovery.closeAfterMs = 100;
    auto flow = manager().showRestartDialog(m_links->context());
    QTRY_VERIFY(!manager().isConnected());
    QVERIFY(!m_recovery.calls.contains(QStringLiteral("showReconnectDialog")));
    testsupport::await(std::move(flow));
    QVERIFY(waitForCall(QStringLiteral("showReconnectDialog")));
    QVERIFY(manager().isRetryPending());
  }

  void restartWithoutContext() {
    QVERIFY(m_links->setUpSerial(kSetUpBaud));
    m_recovery.mounted = false;
    testsupport::DiagCapture log;
    testsupport::await(manager().showRestartDialog(m_links->context()));
    QVERIFY(log.contains(QStringLiteral("Context unavailable, cannot show restart dialog")));
    QVERIFY(m_recovery.calls.isEmpty());
    QVERIFY(!manager().isRestarting());
    QVERIFY(!manager().isRestartDialogShowing());
    QVERIFY(m_flags.isNeedRefreshInfo());
  }
};

KORVANE_TEST_MAIN(TestLinkRecovery)
#include "support/service_set.h"
#include "test_link_recovery.moc"
