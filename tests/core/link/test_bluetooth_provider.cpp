/*
 * Drives a BluetoothProvider against a simulated peripheral through scanning, connecting,
 * subscribing, writing and loss of the adapter. Each test builds its own Rig, so no device list or
 * subscription carries over from one to the next. Calls go in through the provider and are
 * awaited. The tests then compare the provider's state with the peripheral's request counters, or
 * emit peripheral signals to imitate events from the radio. The clock scale is the one setting
 * shared by the whole run.
 */
#include <QCoro/QCoroTask>
#include <QSignalSpy>

#include "core/link/ble_permission_helper.h"
#include "core/link/bluetooth_provider.h"
#include "core/util/clock.h"
#include "simulated_ble_peripheral.h"
#include "support/await_task.h"
#include "support/harness.h"

namespace {
const QString kDevice = QStringLiteral("C4:7F:51:00:00:01");

// Bundles an initialized provider with a view of the peripheral behind it. The provider owns the
// peripheral, so the raw pointer is valid only as long as the provider lives.
struct Rig {
  Rig() {
    DeviceScript script;
    script.load(testsupport::sourcePath(QStringLiteral("tests/fixtures/device/tx418n.json")), nullptr);
    auto transport = std::make_unique<SimulatedBlePeripheral>(script, kDevice, QStringLiteral("K71-000001"));
    // The pointer has to be taken before the move, which leaves transport empty.
    peripheral = transport.get();
    provider = std::make_unique<BluetoothProvider>(std::move(transport));
    testsupport::await(provider->initialize());
  }
  SimulatedBlePeripheral* peripheral;
  std::unique_ptr<BluetoothProvider> provider;
};
}  // namespace

class TestBluetoothProvider : public QObject {
  Q_OBJECT
 private slots:
  // Runs once ahead of the first test, so the scale already applies when connectTimesOut has to
  // sit through its 30000 ms limit.
  void initTestCase() { clock_source::setTimeScale(0.01); }

  void scanListsAndMergesResults() {
    Rig rig;
    QVERIFY(rig.provider->isInitialized());
    QCOMPARE(rig.peripheral->commandTimeoutMs(), 10000);
    testsupport::await(rig.provider->startScan());
    QVERIFY(rig.provider->isScanning());
    // The awaited startScan may finish before a result has arrived, so this polls while the event
    // loop runs. The checks after the emits below need no polling, because the provider handles
    // those signals within the emit.
    QTRY_COMPARE(rig.provider->devices().size(), 1);
    QCOMPARE(rig.provider->devices().at(0).toString(),
             QStringLiteral("BluetoothDeviceModel(id: C4:7F:51:00:00:01, name: K71-000001, isConnected: false)"));
    QCOMPARE(rig.provider->devices().at(0).rssi, -52);
    // A later result without a name or strength keeps the old values; a new device is appended.
    emit rig.peripheral->scanResult({kDevice, std::nullopt, std::nullopt});
    emit rig.peripheral->scanResult({QStringLiteral("AA"), std::nullopt, std::nullopt});
    QCOMPARE(rig.provider->devices().size(), 2);
    QCOMPARE(rig.provider->devices().at(0).name, QStringLiteral("K71-000001"));
    QCOMPARE(rig.provider->devices().at(0).rssi, -52);
    // A device first seen without a name or strength gets the placeholder name and 0, in contrast
    // to the known device above, which keeps K71-000001 and -52.
    QCOMPARE(rig.provider->devices().at(1).name, QStringLiteral("Unknown Device"));
    QCOMPARE(rig.provider->devices().at(1).rssi, 0);
    testsupport::await(rig.provider->stopScan());
    QVERIFY(!rig.provider->isScanning());
  }

  void connectTimesOut() {
    Rig rig;
    testsupport::await(rig.provider->startScan());
    QTRY_COMPARE(rig.provider->devices().size(), 1);
    // The device is made unreachable only after it was listed, so there is an entry whose flags
    // can be checked after the failed attempt.
    rig.peripheral->setConnectable(false);
    testsupport::DiagCapture log;
    QVERIFY(!testsupport::await(rig.provider->connectDevice(kDevice, 30000)));
    QVERIFY(log.contains(QStringLiteral("Failed to connect device: 连接超时")));
    // The connecting flag must be cleared on failure too, or the entry would look busy for good.
    QVERIFY(!rig.provider->devices().at(0).isConnecting);
    QVERIFY(!rig.provider->devices().at(0).isConnected);
    QVERIFY(!rig.provider->connectedDevice());
    // The MTU is requested only once a link exists, so a timed-out connect leaves the count at
    // zero.
    QCOMPARE(rig.peripheral->mtuRequests(), 0);
  }

  void connectAndShortcutWhenConnected() {
    Rig rig;
    testsupport::await(rig.provider->startScan());
    QTRY_COMPARE(rig.provider->devices().size(), 1);
    testsupport::DiagCapture log;
    QVERIFY(testsupport::await(rig.provider->connectDevice(kDevice, 30000)));
    QCOMPARE(rig.provider->mtu(), 247);
    QVERIFY(log.contains(QStringLiteral("MTU set to: 247")));
    QVERIFY(rig.provider->devices().at(0).isConnected);
    QCOMPARE(rig.provider->connectedDevice()->id, kDevice);
    QCOMPARE(rig.peripheral->connectRequests(), 1);
    // Connecting to the device that is already connected succeeds at once: both counters stay at
    // 1, so neither a second connect nor a second MTU request reaches the peripheral.
    QVERIFY(testsupport::await(rig.provider->connectDevice(kDevice, 4000)));
    QCOMPARE(rig.peripheral->connectRequests(), 1);
    QCOMPARE(rig.peripheral->mtuRequests(), 1);

    // A null string is the result of a disconnect that worked; the connected device and the flag
    // in the list must both be cleared with it.
    QVERIFY(testsupport::await(rig.provider->disconnectDevice(kDevice)).isNull());
    QVERIFY(!rig.provider->connectedDevice());
    QVERIFY(!rig.provider->devices().at(0).isConnected);
  }

  void subscriptions_data() {
    QTest::addColumn<bool>("upperService");
    QTest::addColumn<QString>("characteristic");  // notify | write | missing
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("logged");
    QTest::newRow("exact UUIDs") << false << "notify" << true << QString();
    // Service UUIDs are matched with exact letter case, so the upper-case form of an existing
    // service is reported as not found.
    QTest::newRow("service in other letter case")
        << true << "notify" << false << "Failed to monitor characteristic value: 服务不存在: 0000FEE0";
    QTest::newRow("unknown characteristic")
        << false << "missing" << false << "Failed to monitor characteristic value: 特征不存在: 0000ffff";
    // The write characteristic exists but offers neither notification nor indication, so this row
    // passes the lookup and is refused at the later capability check.
    QTest::newRow("cannot notify") << false << "write" << false
                                   << "Characteristic does not support notification or indication";
  }
  void subscriptions() {
    QFETCH(bool, upperService);
    QFETCH(QString, characteristic);
    QFETCH(bool, ok);
    QFETCH(QString, logged);
    Rig rig;
    // No scan comes first: connecting by id works for a device that is not in the list.
    QVERIFY(testsupport::await(rig.provider->connectDevice(kDevice, 30000)));
    const QString service = upperService ? rig.peripheral->serviceUuid().toUpper() : rig.peripheral->serviceUuid();
    const QString c = characteristic == QLatin1String("notify") ? rig.peripheral->notifyUuid()
                      : characteristic == QLatin1String("write")
                          ? rig.peripheral->writeUuid()
                          : SimulatedBlePeripheral::fullUuid(QStringLiteral("ffff"));
    testsupport::DiagCapture log;
    QCOMPARE(testsupport::await(rig.provider->startNotification(kDevice, service, c, [](const QByteArray&) {})), ok);
    // The success row has no expected message and skips this; on a failure the captured lines are
    // printed to show what was logged instead.
    if (!logged.isEmpty()) QVERIFY2(log.contains(logged), qPrintable(log.lines().join('\n')));
    // A refused subscription must also leave notifications switched off on the peripheral, not
    // just return false.
    QCOMPARE(rig.peripheral->notifying(), ok);
  }

  void duplicateSubscriptionKeepsOneAndStopClears() {
    Rig rig;
    const QString s = rig.peripheral->serviceUuid();
    const QString n = rig.peripheral->notifyUuid();
    // Before a connection exists, subscribing fails. The same call succeeds after the connect
    // below.
    QVERIFY(!testsupport::await(rig.provider->startNotification(kDevice, s, n, [](const QByteArray&) {})));
    QVERIFY(testsupport::await(rig.provider->connectDevice(kDevice, 30000)));
    QVERIFY(testsupport::await(rig.provider->startNotification(kDevice, s, n, [](const QByteArray&) {})));
    // Repeating a subscription for the same device, service and characteristic reports success but
    // adds nothing, so both counts stay at 1.
    QVERIFY(testsupport::await(rig.provider->startNotification(kDevice, s, n, [](const QByteArray&) {})));
    QCOMPARE(rig.provider->recordedCallbackCount(), 1);
    QCOMPARE(rig.provider->hubSubscriptionCount(), 1);
    // Values travel only through the value callback; the recorded callback is never called.
    QList<QByteArray> values;
    rig.provider->setValueCallback([&values](const QString&, const QString&, const QByteArray& v) { values << v; });
    rig.peripheral->pushNotification("hi");
    // Exactly one "hi" is expected; a doubled subscription would deliver the value twice.
    QCOMPARE(values, QList<QByteArray>{"hi"});

    rig.peripheral->dropLink();
    // Stopping must succeed and clear both records even though the link is already gone, otherwise
    // stale entries would remain after a drop.
    QVERIFY(testsupport::await(rig.provider->stopNotification(kDevice, s, n)));
    QCOMPARE(rig.provider->recordedCallbackCount(), 0);
    QCOMPARE(rig.provider->hubSubscriptionCount(), 0);
  }

  void writesWithResponse() {
    Rig rig;
    QVERIFY(testsupport::await(rig.provider->connectDevice(kDevice, 30000)));
    QVERIFY(!testsupport::await(rig.provider->discoverServices(kDevice)).isEmpty());
    const BleOperationResult ok = testsupport::await(
        rig.provider->writeCharacteristic(kDevice, rig.peripheral->serviceUuid(), rig.peripheral->writeUuid(), "X"));
    // QVERIFY leaves the test on failure, so last() below is reached only after a write that
    // reported success.
    QVERIFY(ok.success);
    QCOMPARE(rig.peripheral->received().last(), QByteArray("X"));
    const BleOperationResult wrong = testsupport::await(
        rig.provider->writeCharacteristic(kDevice, rig.peripheral->serviceUuid(), rig.peripheral->notifyUuid(), "X"));
    // Writing to the notify characteristic is reported through the result's success flag.
    QVERIFY(!wrong.success);
  }

  // Switching Bluetooth off drops the connected device; connection changes reach the callback even for
  // devices the list does not know.
  void adapterAndConnectionChanges() {
    Rig rig;
    QList<QString> reports;
    // Registered before connecting so that the "up" report is caught. The lambda ignores the third
    // argument, the text that comes with a change.
    rig.provider->setConnectionStateCallback(
        [&reports](const QString& id, bool up, const QString&) { reports << id + (up ? " up" : " down"); });
    testsupport::await(rig.provider->startScan());
    QTRY_COMPARE(rig.provider->devices().size(), 1);
    QVERIFY(testsupport::await(rig.provider->connectDevice(kDevice, 30000)));
    // Comparing the whole list proves that one connect produces one report, not several.
    QCOMPARE(reports, QList<QString>{kDevice + " up"});
    rig.peripheral->setAdapterState(BleAdapterState::poweredOff);
    QCOMPARE(rig.provider->adapterState(), BleAdapterState::poweredOff);
    // Nothing asked for a disconnect here; the change of adapter state alone must clear both the
    // connected device and its flag.
    QVERIFY(!rig.provider->connectedDevice());
    QVERIFY(!rig.provider->devices().at(0).isConnected);

    emit rig.peripheral->connectionChanged(QStringLiteral("11:22"), false, QStringLiteral("gone"));
    QCOMPARE(reports.last(), QStringLiteral("11:22 down"));

    // Before a scan Bluetooth is switched on again.
    testsupport::DiagCapture log;
    // The adapter is still off from the step above, so the helper has to take its enabling path;
    // the log line and the final state confirm that it did.
    QVERIFY(testsupport::await(BlePermissionHelper::checkAndRequestPermissions(rig.provider.get())));
    QVERIFY(log.contains(QStringLiteral("Bluetooth not enabled, attempting to enable")));
    QCOMPARE(rig.provider->adapterState(), BleAdapterState::poweredOn);
  }
};

KORVANE_TEST_MAIN(TestBluetoothProvider)
#include "test_bluetooth_provider.moc"
