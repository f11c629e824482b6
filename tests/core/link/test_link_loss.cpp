#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <optional>

#include "core/link/communication_manager.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/recording_link_recovery.h"
#include "support/simulated_links.h"

// How the device link takes the providers' connection reports: where its state goes, what is notified and
// which recovery steps (dialogs, retry timer) it asks for.
class TestLinkLoss : public QObject {
  Q_OBJECT
 private:
  std::unique_ptr<testsupport::SimulatedLinks> m_links;
  testsupport::RecordingLinkRecovery m_recovery;

  CommunicationManager& manager() { return CommunicationManager::instance(); }

  // A port owner's side of the device return that notes what it is told; it waits for a device once one was lost.
  struct ReturnOwner : QObject {
    QStringList calls;
    bool waiting = false;
    ReconnectionFlow::DeviceReturn host(SerialPortProvider* ports = nullptr, const QString& port = {}) {
      ReconnectionFlow::DeviceReturn host;
      host.ports = [ports] { return ports; };
      host.port = [port] { return port; };
      host.baudRate = [] { return 115200; };
      host.isWaitingForDevice = [this] { return waiting; };
      host.deviceUp = [this] {
        waiting = false;
        calls << QStringLiteral("up");
      };
      host.deviceLost = [this] {
        waiting = true;
        calls << QStringLiteral("lost");
      };
      host.deviceInserted = [this] { calls << QStringLiteral("inserted"); };
      host.deviceBack = [this]() -> QCoro::Task<void> {
        waiting = false;
        calls << QStringLiteral("back");
        co_return;
      };
      return host;
    }
  };

 private slots:
  void initTestCase() {
    // A retry wait of 500 ms: a cycle can reach its third attempt within a case.
    clock_source::setTimeScale(0.1);
    m_links = std::make_unique<testsupport::SimulatedLinks>();
    QVERIFY(m_links->start());
    testsupport::coreUi().recovery = &m_recovery;
  }
  void cleanupTestCase() {
    testsupport::coreUi().recovery = nullptr;
    m_links.reset();
  }
  void init() {
    manager().resumeConnectionListeners();
    m_recovery.countdownMs = 50;
    m_recovery.calls.clear();
  }
  // Ends a retry cycle a case has started, so its timer cannot fire into the next case.
  void cleanup() { manager().dispose(); }

  // The dialogs open after the current frame.
  static void settle() { QTest::qWait(10); }

  // The link at its third failed attempt with no dialog counted as showing: the cable is out and the provider is
  // unbound during the cycle's last wait, so the attempt finds nothing to reopen and leaves the panel.
  bool reachThirdAttemptWithoutDialog() {
    if (!m_links->sim().unplug()) return false;
    if (!QTest::qWaitFor([this] { return manager().retryCount() == 3; }, 5000)) return false;
    manager().setSerialPortProvider(nullptr);
    if (!QTest::qWaitFor([this] { return !manager().isShowingFailedDialog() && !manager().isInDevicePanel(); }, 5000)) {
      return false;
    }
    manager().setSerialPortProvider(&m_links->serial());
    return m_links->sim().plug() && manager().retryCount() == 3 && !manager().isShowingReconnectDialog();
  }

  // The link set up while its port is closed: its fields name the device, the link is down, no cycle runs.
  bool setUpWhileDown() {
    manager().pauseConnectionListeners();
    testsupport::await(m_links->serial().disconnectPort());
    manager().resumeConnectionListeners();
    return !testsupport::await(manager().setupSerialPortConnection(m_links->sim().link(), 115200)) &&
           !manager().isConnected() && !manager().isUserDisconnected();
  }

  // Pulling the real simulator: the serial provider's report marks the link down and starts the retry cycle.
  void pulledCableStartsReconnection() {
    QVERIFY(m_links->setUpSerial());
    QSignalSpy changed(&manager(), &CommunicationManager::changed);
    testsupport::DiagCapture log;
    QVERIFY(m_links->sim().unplug());
    QTRY_VERIFY_WITH_TIMEOUT(!manager().isConnected(), testsupport::kAwaitTimeoutMs);
    QVERIFY(log.contains(QStringLiteral("Current serial port disconnected")));
    settle();
    QCOMPARE(m_recovery.calls, QStringList{"showReconnectDialog"});
    QVERIFY(manager().isRetryPending());
    QCOMPARE(manager().retryCount(), 1);
    QVERIFY(log.contains(QStringLiteral("Starting retry attempt #1")));
    QVERIFY(manager().isShowingReconnectDialog());
    QVERIFY(manager().isInDevicePanel());
    QVERIFY(!manager().isUserDisconnected());
    QCOMPARE(manager().connectionType(), ConnectionType::serial);
    QVERIFY(changed.count() >= 1);
    // A second report while the dialog shows runs no second cycle.
    manager().handleSerialConnectionState(m_links->sim().link(), false, QStringLiteral("串口设备已移除"));
    settle();
    QCOMPARE(m_recovery.calls.size(), 1);
    QVERIFY(log.contains(QStringLiteral("Dialog already showing, ignoring this disconnect handling")));

    QVERIFY(m_links->sim().plug());
  }

  // A retry still waiting when the link is back by another way (the technician sets it up again, its port is
  // opened again) is dropped with its dialog: it neither closes nor reopens the port the link holds, so what the
  // device sends goes on unbroken and a device that said who it is stays known.
  void linkBackDropsTheWaitingRetry_data() {
    QTest::addColumn<bool>("setUpAgain");
    QTest::newRow("set up again") << true;
    QTest::newRow("port opened again") << false;
  }
  void linkBackDropsTheWaitingRetry() {
    QFETCH(bool, setUpAgain);
    QVERIFY(m_links->setUpSerial());
    QVERIFY(m_links->sim().unplug());
    QTRY_VERIFY_WITH_TIMEOUT(manager().isRetryPending(), testsupport::kAwaitTimeoutMs);
    QVERIFY(m_links->sim().plug());
    testsupport::DiagCapture log;
    if (setUpAgain) {
      QVERIFY(m_links->setUpSerial());
    } else {
      QCOMPARE(testsupport::await(m_links->serial().connectPort(m_links->sim().link())), 0);
    }
    QVERIFY(manager().isConnected());
    QVERIFY(!manager().isRetryPending());
    QVERIFY(!manager().isShowingReconnectDialog());
    settle();
    QVERIFY2(m_recovery.calls.contains(QStringLiteral("hideReconnectDialog")), qPrintable(m_recovery.calls.join(", ")));
    const quint64 breaks = manager().receivedStreamBreaks();
    const bool identified = manager().isDeviceIdentified();
    // The dropped retry's deadline came before this wait's end.
    QTest::qWait(clock_source::scaledMs(CommunicationManager::kRetryIntervalMs));
    QVERIFY2(!log.contains(QStringLiteral("Attempting to reconnect serial port")), qPrintable(log.lines().join("\n")));
    QCOMPARE(manager().receivedStreamBreaks(), breaks);
    QCOMPARE(manager().isDeviceIdentified(), identified);
    QCOMPARE(manager().isDeviceIdentified(), setUpAgain);
    QVERIFY(manager().isConnected());
    QVERIFY(m_links->serial().isPortOpen());
    QCOMPARE(manager().retryCount(), 0);
  }

  void reports_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("setup");   // paused | restarting | retry3 (no dialog) | dialog (failed) | down | ""
    QTest::addColumn<QString>("device");  // "current" or another id
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("linkUp");
    QTest::addColumn<bool>("userDisconnected");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("notified");
    const QStringList retry{"showReconnectDialog"};
    QTest::newRow("serial loss") << "serial"
                                 << ""
                                 << "current" << false << "串口设备已移除" << false << false << retry << true;
    QTest::newRow("serial user close, any port")
        << "serial"
        << ""
        << "COM9" << false << "用户主动断开" << false << true << QStringList() << true;
    QTest::newRow("serial port taken") << "serial"
                                       << ""
                                       << "current" << false << "串口连接已断开: busy (OS Error, errno = 5)" << false
                                       << true << QStringList() << true;
    QTest::newRow("serial pulled, errno 1167")
        << "serial"
        << ""
        << "current" << false << "串口连接已断开: x (OS Error, errno = 1167)" << false << false << retry << true;
    QTest::newRow("serial other port while up")
        << "serial"
        << ""
        << "COM9" << false << "串口设备已移除" << false << false << retry << true;
    QTest::newRow("serial third cycle") << "serial"
                                        << "retry3"
                                        << "current" << false << "串口连接已关闭" << false << false
                                        << QStringList{"showConnectionFailedDialog(hideRetry=true)"} << true;
    QTest::newRow("serial dialog showing")
        << "serial"
        << "dialog"
        << "current" << false << "串口连接已关闭" << false << false << QStringList() << true;
    QTest::newRow("serial paused") << "serial"
                                   << "paused"
                                   << "current" << false << "串口连接已关闭" << true << false << QStringList() << false;
    // During a restart a loss starts no reconnection, but the link follows its port; another port changes nothing.
    QTest::newRow("serial restarting") << "serial"
                                       << "restarting"
                                       << "current" << false << "串口连接已关闭" << false << false << QStringList()
                                       << true;
    QTest::newRow("serial restarting, other port")
        << "serial"
        << "restarting"
        << "COM9" << false << "串口设备已移除" << true << false << QStringList() << false;
    QTest::newRow("ble restarting") << "bluetooth"
                                    << "restarting"
                                    << "current" << false << QString() << false << false << QStringList() << true;
    QTest::newRow("serial back up") << "serial"
                                    << "down"
                                    << "current" << true << QString() << true << false << QStringList() << true;
    QTest::newRow("serial other port up") << "serial"
                                          << "down"
                                          << "COM9" << true << QString() << false << false << QStringList() << false;
    QTest::newRow("ble loss") << "bluetooth"
                              << ""
                              << "current" << false << QString() << false << false << retry << true;
    QTest::newRow("ble other device lost")
        << "bluetooth"
        << ""
        << "AA:AA:AA:AA:AA:AA" << false << QString() << true << false << QStringList() << false;
    QTest::newRow("ble user close, other device")
        << "bluetooth"
        << ""
        << "AA:AA:AA:AA:AA:AA" << false << "用户主动断开" << false << true << QStringList() << true;
    QTest::newRow("ble errno 5 is a loss") << "bluetooth"
                                           << ""
                                           << "current" << false << "errno = 5" << false << false << retry << true;
  }
  void reports() {
    QFETCH(QString, kind);
    QFETCH(QString, setup);
    QFETCH(QString, device);
    QFETCH(bool, connected);
    QFETCH(QString, reason);
    QFETCH(bool, linkUp);
    QFETCH(bool, userDisconnected);
    QFETCH(QStringList, calls);
    QFETCH(bool, notified);
    const bool serial = kind == QLatin1String("serial");
    QVERIFY(serial ? m_links->setUpSerial() : m_links->setUpBluetooth());
    QVERIFY(manager().isConnected());
    std::optional<QCoro::Task<void>> restart;
    if (setup == QLatin1String("paused")) manager().pauseConnectionListeners();
    if (setup == QLatin1String("restarting")) {
      m_recovery.countdownMs = 500;
      restart = manager().showRestartDialog(m_links->context());
      QVERIFY(manager().isRestarting());
      QTRY_VERIFY(m_recovery.calls.contains(QStringLiteral("showRestartDialog")));
    }
    if (setup == QLatin1String("retry3")) QVERIFY(reachThirdAttemptWithoutDialog());
    if (setup == QLatin1String("dialog")) manager().showConnectErrorDialog();
    if (setup == QLatin1String("down")) QVERIFY(setUpWhileDown());
    settle();
    m_recovery.calls.clear();

    const QString id = device == QLatin1String("current") ? *manager().currentDeviceId() : device;
    QSignalSpy changed(&manager(), &CommunicationManager::changed);
    if (serial) {
      manager().handleSerialConnectionState(id, connected, reason);
    } else {
      manager().handleBluetoothConnectionState(id, connected, reason);
    }
    settle();
    QCOMPARE(manager().isConnected(), linkUp);
    QCOMPARE(manager().isUserDisconnected(), userDisconnected);
    QCOMPARE(m_recovery.calls, calls);
    QCOMPARE(changed.count() > 0, notified);
    QCOMPARE(manager().isRetryPending(), calls.contains(QStringLiteral("showReconnectDialog")));
    if (setup == QLatin1String("retry3")) QVERIFY(manager().isShowingFailedDialog());
    if (restart) {
      testsupport::await(std::move(*restart));
      QVERIFY(!manager().isRestarting());
    }
  }

  // In the device return the reports go to the port's owner alone, whatever the device id: a loss tells it and
  // starts the polling once, the program's own close is no loss, a report of the device up stops the polling and
  // starts the insertion monitor. The link's state, its notifications and its dialogs are left alone; the owner's
  // end hands the reports back.
  void deviceReturnTakesReports() {
    QVERIFY(m_links->setUpSerial());
    ReturnOwner owner;
    ReconnectionFlow& flow = manager().reconnection();
    flow.beginDeviceReturn(&owner, owner.host());
    testsupport::DiagCapture log;
    QSignalSpy changed(&manager(), &CommunicationManager::changed);
    manager().handleSerialConnectionState(QStringLiteral("COM7"), false, QStringLiteral("串口设备已移除"));
    QVERIFY(flow.isPollingForDevice());
    manager().handleSerialConnectionState(QStringLiteral("COM7"), false, QStringLiteral("用户主动断开"));
    manager().handleBluetoothConnectionState(testsupport::SimulatedLinks::kDevice, false, QString());
    QCOMPARE(owner.calls, (QStringList{"lost", "lost"}));
    QVERIFY(log.contains(QStringLiteral("Not first disconnection, skipping reconnection polling")));
    QVERIFY(manager().isConnected());
    QCOMPARE(changed.count(), 0);
    QVERIFY(m_recovery.calls.isEmpty());

    manager().handleSerialConnectionState(QStringLiteral("COM7"), true, QString());
    QCOMPARE(owner.calls.last(), QStringLiteral("up"));
    QVERIFY(!flow.isPollingForDevice());
    QVERIFY(flow.isMonitoringForDevice());
    flow.endDeviceReturn(&owner);
    QVERIFY(!flow.isDeviceReturn());
    QVERIFY(!flow.isMonitoringForDevice());
    settle();
    QCOMPARE(m_recovery.calls, QStringList());
  }

  // Another owner's end leaves a running device return alone; an owner that goes without ending it ends it.
  void deviceReturnOwners() {
    ReconnectionFlow& flow = manager().reconnection();
    QObject other;
    {
      ReturnOwner owner;
      flow.beginDeviceReturn(&owner, owner.host());
      flow.endDeviceReturn(&other);
      QVERIFY(flow.isDeviceReturn());
    }
    QVERIFY(!flow.isDeviceReturn());
  }

  // The cable pulled and put back under the device return: the polling reopens the owner's port on its own, the
  // link is set up on it again and the owner takes the device in; no dialog of the link's own retry cycle.
  void deviceReturnBringsTheDeviceBack() {
    QVERIFY(m_links->setUpSerial());
    ReturnOwner owner;
    ReconnectionFlow& flow = manager().reconnection();
    flow.beginDeviceReturn(&owner, owner.host(&m_links->serial(), m_links->sim().link()));
    QVERIFY(m_links->sim().unplug());
    QTRY_VERIFY_WITH_TIMEOUT(!owner.calls.isEmpty(), 10000);
    QCOMPARE(owner.calls.first(), QStringLiteral("lost"));
    QVERIFY(flow.isPollingForDevice() || flow.isMonitoringForDevice());
    QVERIFY(m_links->sim().plug());
    QTRY_VERIFY_WITH_TIMEOUT(owner.calls.contains(QStringLiteral("back")), 20000);
    QVERIFY(manager().isConnected());
    QVERIFY(m_links->serial().isPortOpen());
    QVERIFY(!flow.isPollingForDevice());
    QCOMPARE(flow.deviceReturnAttempts(), 0);
    QVERIFY(m_recovery.calls.isEmpty());
    flow.endDeviceReturn(&owner);
  }

  // The page's switches leave the link's state alone: paused, a loss is held (not acted upon); in the page's device
  // return, the report goes to the page only; paused wins over the page. Switched back, the link handles the next
  // loss.
  void pageSwitches_data() {
    QTest::addColumn<bool>("paused");
    QTest::addColumn<bool>("external");
    QTest::addColumn<bool>("switchedBack");
    QTest::addColumn<int>("pageCalls");
    QTest::addColumn<QString>("logLine");
    const QString ignored = QStringLiteral("Connection state monitoring paused, holding the serial port loss of ");
    const QString retry = QStringLiteral("CommunicationManager: link down -> retrying (retry)");
    QTest::newRow("paused") << true << false << false << 0 << ignored;
    QTest::newRow("page") << false << true << false << 1 << QString();
    QTest::newRow("paused and page") << true << true << false << 0 << ignored;
    QTest::newRow("paused, resumed") << true << false << true << 0 << retry;
    QTest::newRow("page, handed back") << false << true << true << 0 << retry;
    QTest::newRow("both, both back") << true << true << true << 0 << retry;
  }
  void pageSwitches() {
    QFETCH(bool, paused);
    QFETCH(bool, external);
    QFETCH(bool, switchedBack);
    QFETCH(int, pageCalls);
    QFETCH(QString, logLine);
    QVERIFY(m_links->setUpSerial());
    ReturnOwner owner;
    if (paused) manager().pauseConnectionListeners();
    if (external) manager().reconnection().beginDeviceReturn(&owner, owner.host());
    QCOMPARE(manager().isMonitoringPaused(), paused);
    QCOMPARE(manager().reconnection().isDeviceReturn(), external);
    QCOMPARE(linkStateText(manager().state()), QStringLiteral("connected"));
    if (switchedBack) {
      manager().resumeConnectionListeners();
      manager().reconnection().endDeviceReturn(&owner);
    }
    testsupport::DiagCapture log;
    manager().handleSerialConnectionState(*manager().currentDeviceId(), false, QStringLiteral("串口设备已移除"));
    settle();
    manager().reconnection().endDeviceReturn(&owner);
    QCOMPARE(owner.calls.size(), pageCalls);
    if (!logLine.isEmpty()) QVERIFY2(log.contains(logLine), qPrintable(logLine));
    QCOMPARE(linkStateText(manager().state()), switchedBack ? QStringLiteral("retrying") : QStringLiteral("connected"));
    QCOMPARE(m_recovery.calls, switchedBack ? QStringList{"showReconnectDialog"} : QStringList());
    QCOMPARE(manager().isRetryPending(), switchedBack);
  }

  // A loss of the link's device while the reports are paused is held and handed on when they resume, once, to the
  // link's own retry cycle or to the page's device return: a port lost and back during a run is a device change
  // the page must hear of. The program's own close, another port and a report of the port up are not held; a link
  // closed or set up afresh before the resume drops what was held.
  void lossWhilePaused_data() {
    QTest::addColumn<bool>("page");
    QTest::addColumn<QStringList>("reports");   // "loss", "back", "close" (the program's own), "other" (another port)
    QTest::addColumn<QString>("beforeResume");  // "", "disconnect", "set up"
    QTest::addColumn<bool>("handedOn");
    const QStringList loss{"loss"};
    QTest::newRow("loss: the link's retry") << false << loss << "" << true;
    QTest::newRow("loss: the page") << true << loss << "" << true;
    QTest::newRow("loss and back: still a loss for the page") << true << QStringList{"loss", "back"} << "" << true;
    QTest::newRow("loss and back: still a loss for the link") << false << QStringList{"loss", "back"} << "" << true;
    QTest::newRow("two losses: handed on once") << true << QStringList{"loss", "loss"} << "" << true;
    QTest::newRow("the program's own close") << true << QStringList{"close"} << "" << false;
    QTest::newRow("another port") << false << QStringList{"other"} << "" << false;
    QTest::newRow("the port up") << true << QStringList{"back"} << "" << false;
    QTest::newRow("loss, then the link closed") << false << loss << "disconnect" << false;
    QTest::newRow("loss, then the page's link closed") << true << loss << "disconnect" << false;
    QTest::newRow("loss, then a link set up afresh") << false << loss << "set up" << false;
  }
  void lossWhilePaused() {
    QFETCH(bool, page);
    QFETCH(QStringList, reports);
    QFETCH(QString, beforeResume);
    QFETCH(bool, handedOn);
    QVERIFY(m_links->setUpSerial());
    const QString port = *manager().currentDeviceId();
    ReturnOwner owner;
    ReconnectionFlow& flow = manager().reconnection();
    if (page) flow.beginDeviceReturn(&owner, owner.host());
    manager().pauseConnectionListeners();
    for (const QString& report : std::as_const(reports)) {
      if (report == QLatin1String("loss")) manager().handleSerialConnectionState(port, false, "串口连接已断开: x");
      if (report == QLatin1String("back")) manager().handleSerialConnectionState(port, true, QString());
      if (report == QLatin1String("close")) manager().handleSerialConnectionState(port, false, "用户主动断开");
      if (report == QLatin1String("other")) manager().handleSerialConnectionState("COM9", false, "串口设备已移除");
    }
    if (beforeResume == QLatin1String("disconnect")) QVERIFY(testsupport::await(manager().disconnect()));
    if (beforeResume == QLatin1String("set up")) QVERIFY(m_links->setUpSerial());
    settle();
    // Nothing is acted upon while paused.
    QCOMPARE(owner.calls, QStringList());
    QCOMPARE(m_recovery.calls, QStringList());
    manager().resumeConnectionListeners();
    settle();
    const bool retry = handedOn && !page;
    QCOMPARE(owner.calls, handedOn && page ? QStringList{"lost"} : QStringList());
    QCOMPARE(flow.isPollingForDevice(), handedOn && page);
    QCOMPARE(m_recovery.calls, retry ? QStringList{"showReconnectDialog"} : QStringList());
    QCOMPARE(manager().isRetryPending(), retry);
    // Handed on once: a second resume has nothing left.
    owner.calls.clear();
    m_recovery.calls.clear();
    manager().resumeConnectionListeners();
    settle();
    QCOMPARE(owner.calls, QStringList());
    QCOMPARE(m_recovery.calls, QStringList());
    flow.endDeviceReturn(&owner);
  }

  // Every step of the link's state is logged with its transition; the user's end outlives the clearing of the
  // link, and the next set-up starts afresh.
  void stateTransitions() {
    testsupport::DiagCapture log;
    QVERIFY(m_links->setUpSerial());
    QCOMPARE(linkStateText(manager().state()), QStringLiteral("connected"));
    QVERIFY(log.contains(QStringLiteral("-> connected (set up)")));
    manager().showConnectErrorDialog();
    QCOMPARE(linkStateText(manager().state()), QStringLiteral("failed"));
    QVERIFY(log.contains(QStringLiteral("CommunicationManager: link connected -> failed (failed)")));
    QVERIFY(!manager().isConnected());
    QVERIFY(manager().isInDevicePanel());
    QVERIFY(testsupport::await(manager().disconnect()));
    QCOMPARE(linkStateText(manager().state()), QStringLiteral("userEnded"));
    QVERIFY(log.contains(QStringLiteral("CommunicationManager: link failed -> userEnded (disconnect)")));
    QVERIFY(!manager().isInDevicePanel());
    manager().dispose();
    QVERIFY(manager().isUserDisconnected());
    QVERIFY(m_links->setUpSerial());
    QVERIFY(log.contains(QStringLiteral("CommunicationManager: link userEnded -> connected (set up)")));
    QVERIFY(!manager().isUserDisconnected());
    settle();
  }

  void connectErrorDialogAndUserDisconnect() {
    QVERIFY(m_links->setUpSerial());
    manager().showConnectErrorDialog();
    settle();
    QCOMPARE(m_recovery.calls, QStringList{"showConnectionFailedDialog(hideRetry=true)"});
    QVERIFY(manager().isShowingFailedDialog());
    QVERIFY(!manager().isShowingReconnectDialog());

    m_recovery.calls.clear();
    testsupport::DiagCapture log;
    QVERIFY(testsupport::await(manager().disconnect()));
    QVERIFY(log.contains(QStringLiteral("User manually disconnected serial port, not triggering reconnection")));
    QVERIFY(m_recovery.calls.isEmpty());
    QVERIFY(manager().isUserDisconnected());
    QVERIFY(!manager().isShowingFailedDialog());
    QCOMPARE(manager().connectionType(), ConnectionType::none);
  }
};

KORVANE_TEST_MAIN(TestLinkLoss)
#include "test_link_loss.moc"
