/*
 * Drives the shared CommunicationManager from both ends: commands go in through the manager and
 * are compared with the bytes a simulated device received, and replies or injected chunks are
 * compared with what registered listeners were given. BleLink and SerialLink build a provider over
 * a simulated device and bind it to the manager. The order matters: the provider connects first,
 * the manager's set-up then adopts that connection, and sending comes last. The manager is reached
 * through instance(), so init() renews the services before each case, and cases remove listeners
 * that capture their local variables. Framing, listener hand-out and counter rules are checked
 * without a device.
 */
#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <stdexcept>

#include "core/link/bluetooth_provider.h"
#include "core/link/communication_manager.h"
#include "core/link/data_converter.h"
#include "core/link/serial_port_provider.h"
#include "one_port_enumerator.h"
#include "simulated_ble_peripheral.h"
#include "support/await_task.h"
#include "support/device_simulator_process.h"
#include "support/harness.h"

namespace {
// A receiver registered by its member function, as the pages do.
class Console : public QObject {
 public:
  // Appends rather than overwrites, so a test can see a listener that was called twice for one
  // chunk.
  void onData(const QByteArray& bytes) { received << bytes; }
  QList<QByteArray> received;
};

// BleLink gives this address to the peripheral and connects to it, so data reported under another
// address counts as another device's.
const QString kBleAddress = QStringLiteral("C4:7F:51:00:00:01");

// A fixture that cannot be loaded stops the whole test program through qFatal, since no link built
// on an empty script would mean anything.
DeviceScript script(const QString& fixture) {
  DeviceScript s;
  QString error;
  if (!s.load(testsupport::sourcePath(fixture), &error)) qFatal("%s", qPrintable(error));
  return s;
}

// A Bluetooth LE link to a simulated tracker of the fixture's protocol, already adopted by the manager.
struct BleLink {
  explicit BleLink(const QString& fixture) {
    auto transport =
        std::make_unique<SimulatedBlePeripheral>(script(fixture), kBleAddress, QStringLiteral("K71-000001"));
    // The raw pointer is taken before the move, because afterwards the local unique_ptr is empty
    // and the provider owns the peripheral.
    peripheral = transport.get();
    provider = std::make_unique<BluetoothProvider>(std::move(transport));
  }
  // Connects at the provider first and binds it to the manager only on success; the manager's
  // set-up then takes over the connected device. The UUIDs are asked of the peripheral, so they
  // fit whichever fixture was loaded. False means that either the connect or the set-up failed.
  bool open(BluetoothProtocol protocol) {
    testsupport::await(provider->initialize());
    if (!testsupport::await(provider->connectDevice(kBleAddress, 30000))) return false;
    CommunicationManager::instance().setBluetoothProvider(provider.get());
    return testsupport::await(CommunicationManager::instance().setupBluetoothConnection(
        kBleAddress, peripheral->serviceUuid(), peripheral->writeUuid(), peripheral->notifyUuid(), protocol));
  }
  // Not owned: it points into the provider below and is valid only as long as that provider lives.
  SimulatedBlePeripheral* peripheral;
  // The manager is given the raw pointer, so the BleLink has to stay alive while a test uses the
  // link.
  std::unique_ptr<BluetoothProvider> provider;
};
// The real simulator's port under a provider bound to the manager; the port is not opened yet.
struct SerialLink {
  // The simulator has to run first, because its link() names the one port the enumerator offers,
  // and the refresh makes the provider pick that port up. A true result means bound, not
  // connected: the test still calls connectPort and then the manager's set-up.
  bool start() {
    if (!sim.start()) return false;
    provider = std::make_unique<SerialPortProvider>(SerialPortNotificationSimulator::instance(),
                                                    std::make_shared<OnePortEnumerator>(sim.link()));
    testsupport::await(provider->refreshAvailablePorts());
    CommunicationManager::instance().setSerialPortProvider(provider.get());
    return true;
  }
  // Declared before the provider so that it is destroyed after it: the provider goes while the
  // simulator still holds the other end of the port.
  testsupport::DeviceSimulatorProcess sim;
  std::unique_ptr<SerialPortProvider> provider;
};
}  // namespace

class TestCommunicationManager : public QObject {
  Q_OBJECT
 private slots:
  // A link of its own for each case: no provider, listener, count or state of the last one.
  void init() { testsupport::renewServices(); }

  void byteTexts_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("ascii");
    // The length is given because the data contains a zero byte; without it the QByteArray would
    // end after 0x79.
    QTest::newRow("frame bytes") << QByteArray("\x79\x00\x0a", 3) << "79 00 0a"
                                 << "y..";
    QTest::newRow("empty") << QByteArray() << ""
                           << "";
    QTest::newRow("reply line") << QByteArray("OK\r\n") << "4f 4b 0d 0a"
                                << "OK..";
    // Both sides of the printable range: 0x20 and 0x7e stand for themselves, while 0x1f, 0x7f and
    // 0xff each turn into a dot, which gives ". ~..".
    QTest::newRow("edges") << QByteArray("\x1f\x20\x7e\x7f\xff", 5) << "1f 20 7e 7f ff"
                           << ". ~..";
  }
  void byteTexts() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, hex);
    QFETCH(QString, ascii);
    QCOMPARE(devicelink::DataConverter::bytesToHex(bytes), hex);
    QCOMPARE(devicelink::DataConverter::bytesToAscii(bytes), ascii);
  }

  void enumTexts() {
    QCOMPARE(connectionTypeText(ConnectionType::none), QStringLiteral("ConnectionType.none"));
    QCOMPARE(connectionTypeText(ConnectionType::serial), QStringLiteral("ConnectionType.serial"));
    QCOMPARE(bluetooth_protocol::text(BluetoothProtocol::iotV2), QStringLiteral("BluetoothProtocol.iotV2"));
    QCOMPARE(bluetooth_protocol::fromValue(3), BluetoothProtocol::iotV3);
    // Values without a protocol, here 0 below the range and 7 above it, fall back to iotV1 instead
    // of failing.
    QCOMPARE(bluetooth_protocol::fromValue(0), BluetoothProtocol::iotV1);
    QCOMPARE(bluetooth_protocol::fromValue(7), BluetoothProtocol::iotV1);
  }

  // One byte per UTF-16 code unit (its low 8 bits); iotV2 length = text + 1, refused above 16 bits.
  void framing() {
    using M = CommunicationManager;
    // U+8BBE keeps only its low byte, 0xBE. A serial link ends the text with CR LF.
    QCOMPARE(*M::frame(QString(QChar(0x8BBE)), ConnectionType::serial, BluetoothProtocol::iotV1),
             QByteArray("\xBE\r\n"));
    // The protocol counts only on a Bluetooth link: with no connection type, iotV2 still gives
    // plain text and CR LF, not a frame.
    QCOMPARE(*M::frame(QStringLiteral("A"), ConnectionType::none, BluetoothProtocol::iotV2), QByteArray("A\r\n"));
    // The longest text that fits: 65534 + 1 = 65535, or 0xFFFF, the largest value two length bytes
    // can hold.
    const QString longest(65534, QLatin1Char('x'));
    const QByteArray frame = *M::frame(longest, ConnectionType::bluetooth, BluetoothProtocol::iotV2);
    // The five extra bytes are 0x79, two length bytes, 0x43 and the closing 0x03.
    QCOMPARE(frame.size(), 65534 + 5);
    QCOMPARE(frame.left(4), QByteArray("\x79\xFF\xFF\x43"));
    // One character more would need the length 65536, so frame() returns no value instead of a
    // wrapped length.
    QVERIFY(!M::frame(longest + QLatin1Char('x'), ConnectionType::bluetooth, BluetoothProtocol::iotV2));
    // iotV3 sends bare text with no length field, so the same 65535 characters pass and nothing is
    // added to them.
    QCOMPARE(
        M::frame(longest + QLatin1Char(QLatin1Char(0x78)), ConnectionType::bluetooth, BluetoothProtocol::iotV3)->size(),
        65535);
  }

  void serialWireFormat_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("prefix");  // null: none given
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("plain") << "VERSION" << QString() << QString() << QByteArray::fromHex("56 45 52 53 49 4F 4E 0D 0A");
    QTest::newRow("suffix added") << "LOG,0" << QString() << "#" << QByteArray("LOG,0#\r\n");
    // The suffix is left out when the command already ends with it, so a user may type the "#" or
    // not.
    QTest::newRow("suffix kept once") << "LOG,0#" << QString() << "#" << QByteArray("LOG,0#\r\n");
    // A command that equals the suffix counts as already ending with it and goes out as a single
    // "#".
    QTest::newRow("only the suffix") << "#" << QString() << "#" << QByteArray("#\r\n");
    // Unlike the suffix, the prefix is added even where the command already begins with it: "AB"
    // before "ABC" gives "ABABC".
    QTest::newRow("prefix never merged") << "ABC"
                                         << "AB" << QString() << QByteArray("ABABC\r\n");
    QTest::newRow("both") << "APN,cmnet"
                          << "*"
                          << "#" << QByteArray("*APN,cmnet#\r\n");
  }
  // What the simulator receives on the serial line.
  void serialWireFormat() {
    QFETCH(QString, command);
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    QFETCH(QByteArray, wire);
    testsupport::DeviceSimulatorProcess sim;
    QVERIFY(sim.start());
    SerialPortProvider provider(SerialPortNotificationSimulator::instance(),
                                std::make_shared<OnePortEnumerator>(sim.link()));
    testsupport::await(provider.refreshAvailablePorts());
    CommunicationManager& m = CommunicationManager::instance();
    m.setSerialPortProvider(&provider);
    // The port has to be open before the set-up, which adopts an open port and does not open one
    // itself. A result of 0 means the connect succeeded.
    QCOMPARE(testsupport::await(provider.connectPort(sim.link())), 0);
    QVERIFY(testsupport::await(m.setupSerialPortConnection(sim.link(), 115200)));
    QCOMPARE(m.connectionType(), ConnectionType::serial);
    QVERIFY(m.isConnected());

    // A null QString in the table stands for an argument that was not given. isNull() is used, not
    // isEmpty(), so that a row could still pass an empty prefix.
    const std::optional<QString> p = prefix.isNull() ? std::nullopt : std::optional<QString>(prefix);
    const std::optional<QString> s = suffix.isNull() ? std::nullopt : std::optional<QString>(suffix);
    QVERIFY(testsupport::await(m.sendCommand(command, p, s)));
    // Waits for the expected number of bytes; the short wait after it lets surplus bytes arrive,
    // such as a doubled suffix, which the exact comparison would then catch.
    QVERIFY(sim.waitForReceived(wire.size()));
    QTest::qWait(20);
    QCOMPARE(sim.received(), wire);
    QCOMPARE(m.sendCount(), 1u);
  }

  // Replies of the real simulator reach every listener in registration order, whole.
  void serialRoundTripInOrder() {
    SerialLink link;
    QVERIFY(link.start());
    const testsupport::DeviceSimulatorProcess& sim = link.sim;
    SerialPortProvider& provider = *link.provider;
    CommunicationManager& m = CommunicationManager::instance();
    QCOMPARE(testsupport::await(provider.connectPort(sim.link())), 0);
    QVERIFY(testsupport::await(m.setupSerialPortConnection(sim.link(), 115200)));

    QStringList calls;
    QObject a;
    QObject b;
    // Both listeners use the name "rx" but belong to different objects, so the manager keeps them
    // as two. The letter in front of each entry shows who was called and in which order.
    m.addDataListener(
        DataCallback(&a, "rx", [&calls](const QByteArray& bytes) { calls << "A:" + QString::fromLatin1(bytes); }),
        QStringLiteral("CommandExecution"));
    m.addDataListener(
        DataCallback(&b, "rx", [&calls](const QByteArray& bytes) { calls << "B:" + QString::fromLatin1(bytes); }),
        QStringLiteral("调试下发"));
    QVERIFY(testsupport::await(m.sendCommand(QStringLiteral("IMEI"), std::nullopt, QStringLiteral("#"))));
    // Two calls mean one for each listener. If the reply came in pieces, the entries compared next
    // would not hold the whole line.
    QTRY_COMPARE(calls.size(), 2);
    QCOMPARE(calls, (QStringList{"A:IMEI:861234567890123\r\n", "B:IMEI:861234567890123\r\n"}));

    // Set and query a per-model parameter.
    calls.clear();
    // This command carries its own "#", so no suffix is passed.
    QVERIFY(testsupport::await(m.sendCommand(QStringLiteral("APN,internet.m2m#"))));
    QTRY_COMPARE(calls.size(), 2);
    QCOMPARE(calls[0], QStringLiteral("A:APN:internet.m2m OK\r\n"));
    calls.clear();
    QVERIFY(testsupport::await(m.sendCommand(QStringLiteral("APN?"))));
    QTRY_COMPARE(calls.size(), 2);
    QCOMPARE(calls[0], QStringLiteral("A:APN:internet.m2m\r\n"));

    // disconnect closes the port as the user's doing and clears the link.
    QVERIFY(testsupport::await(m.disconnect()));
    QCOMPARE(m.connectionType(), ConnectionType::none);
    QVERIFY(!m.currentDeviceId());
    QVERIFY(!m.baudRate());
    QVERIFY(m.isUserDisconnected());
    QVERIFY(!provider.isPortOpen());
    // Listeners outlive a disconnect. They are removed by hand below, because their callbacks hold
    // a reference to the local calls list.
    QCOMPARE(m.dataListeners().size(), 2);
    m.removeAllDataListeners();
  }

  // Binding another provider closes the previous one's port and stops listening to it; a set-up on a closed
  // port keeps the link fields but leaves the link down.
  void bindingReleasesThePreviousProvider() {
    testsupport::DeviceSimulatorProcess sim;
    QVERIFY(sim.start());
    // Both providers share one enumerator and so offer the same port, which lets the second one
    // compete for it.
    auto enumerator = std::make_shared<OnePortEnumerator>(sim.link());
    SerialPortProvider first(SerialPortNotificationSimulator::instance(), enumerator);
    SerialPortProvider second(SerialPortNotificationSimulator::instance(), enumerator);
    testsupport::await(first.refreshAvailablePorts());
    testsupport::await(second.refreshAvailablePorts());
    CommunicationManager& m = CommunicationManager::instance();
    m.setSerialPortProvider(&first);
    QCOMPARE(testsupport::await(first.connectPort(sim.link())), 0);
    QVERIFY(testsupport::await(m.setupSerialPortConnection(sim.link(), 57600)));

    testsupport::DiagCapture log;
    // Binding alone has to close the first provider's port; no disconnect is called here.
    m.setSerialPortProvider(&second);
    QVERIFY(log.contains(QStringLiteral("CommunicationManager: Released previous serial port Provider")));
    QVERIFY(!first.isPortOpen());
    QVERIFY(!m.isConnected());
    QCOMPARE(m.serialPortProvider(), &second);

    // The second provider has not opened the port, so the set-up reports failure, yet the device,
    // baud rate and type it was asked for stay readable.
    QVERIFY(!testsupport::await(m.setupSerialPortConnection(sim.link(), 57600)));
    QVERIFY(log.contains(QStringLiteral("Serial port not connected")));
    QCOMPARE(m.currentDeviceId(), std::optional<QString>(sim.link()));
    QCOMPARE(m.baudRate(), std::optional<int>(57600));
    QCOMPARE(m.connectionType(), ConnectionType::serial);
    // Neither the rebinding nor the failed set-up leaves the link marked as disconnected by the
    // user.
    QVERIFY(!m.isUserDisconnected());

    // The released provider's reports no longer reach the link.
    QCOMPARE(testsupport::await(first.connectPort(sim.link())), 0);
    QVERIFY(!m.isConnected());
    // The first provider holds the port again, so the second one's connect ends with a non-zero
    // result. This shows that the first connect really opened it.
    QCOMPARE(testsupport::await(second.connectPort(sim.link())), 170);
  }

  // The provider's reports reach the link from its binding on, before any set-up (the apply page's device return
  // takes them then), and still after a set-up has put a transport of its own over the provider.
  void providerReportsBeforeAndAfterSetUp() {
    SerialLink link;
    QVERIFY(link.start());
    const QString port = link.sim.link();
    SerialPortProvider& provider = *link.provider;
    CommunicationManager& m = CommunicationManager::instance();
    QObject owner;
    ReconnectionFlow::DeviceReturn host;
    host.ports = [] { return nullptr; };
    host.isWaitingForDevice = [] { return false; };
    host.deviceUp = [] {};
    host.deviceLost = [] {};
    testsupport::DiagCapture log;
    // The device return notes every report it is given, the program's own closes too.
    auto reports = [&log] {
      // Turns each matching log line into "<port> up" or "<port> down". The text before the flag
      // is the port; the text after it is tested with startsWith, so anything following the value
      // does not matter.
      const QString lead = QStringLiteral("配置页面收到连接状态变化: deviceId=");
      const QString flag = QStringLiteral(", isConnected=");
      QStringList out;
      for (const QString& line : log.lines()) {
        if (!line.startsWith(lead)) continue;
        const QString rest = line.mid(lead.size());
        out << rest.section(flag, 0, 0) + (rest.section(flag, 1).startsWith(QLatin1String("true")) ? " up" : " down");
      }
      return out;
    };
    // Started before the connect and without any set-up, so the "up" entry can only have come
    // through the binding itself.
    m.reconnection().beginDeviceReturn(&owner, host);
    QCOMPARE(testsupport::await(provider.connectPort(port)), 0);
    QCOMPARE(reports(), QStringList{port + " up"});

    // Paused during the set-ups, so that the list below holds just the first connect and the final
    // disconnect.
    m.reconnection().endDeviceReturn(&owner);
    QVERIFY(testsupport::await(m.setupSerialPortConnection(port, 115200)));
    // The second set-up replaces what the first one put over the provider; dropping the old
    // transport must not cut the provider's reports off from the link.
    QVERIFY(testsupport::await(m.setupSerialPortConnection(port, 115200)));
    // Carries out pending deleteLater() calls now. Otherwise a replaced object could still be
    // alive when the disconnect is reported, and the check would prove less.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m.reconnection().beginDeviceReturn(&owner, host);
    QVERIFY(testsupport::await(provider.disconnectPort()));
    QCOMPARE(reports(), (QStringList{port + " up", port + " down"}));
    m.reconnection().endDeviceReturn(&owner);
  }

  // Binding a second Bluetooth provider has to disconnect the device held through the first one
  // and stop its notifications from reaching the listeners. The second link is built but not
  // opened, so the binding is the only cause.
  void bluetoothRebindReleasesDevice() {
    BleLink link(QStringLiteral("tests/fixtures/device/tx418n.json"));
    QVERIFY(link.open(BluetoothProtocol::iotV2));
    CommunicationManager& m = CommunicationManager::instance();
    QByteArray received;
    QObject owner;
    m.addDataListener(DataCallback(&owner, "rx", [&received](const QByteArray& b) { received += b; }),
                      QStringLiteral("a"));
    BleLink other(QStringLiteral("tests/fixtures/device/tx418n.json"));
    m.setBluetoothProvider(other.provider.get());
    // Polled, because the old device may be let go some time after setBluetoothProvider returns.
    QTRY_VERIFY(!testsupport::await(link.provider->isDeviceConnected(kBleAddress)));
    // A valid frame that would arrive as "A" if the old provider were still heard.
    link.peripheral->pushNotification(QByteArray::fromHex("79 00 02 43 41 03"));
    QVERIFY(received.isEmpty());
    m.removeAllDataListeners();
  }

  // Walks through the rules for listeners: a callback is known by its object and name, a second
  // registration is refused with a warning, an exception stays with the listener that threw it,
  // and removal works by callback or by label.
  void listenerRules() {
    CommunicationManager& m = CommunicationManager::instance();
    testsupport::DiagCapture log;
    QStringList calls;
    QObject runner;
    QObject console;
    const DataCallback runnerCallback(&runner, "rx", [&calls](const QByteArray&) { calls << "runner"; });
    // Placed between two good listeners, so that the console's call proves the pass goes on after
    // the exception.
    const DataCallback failing(&console, "fail", [&calls](const QByteArray&) {
      calls << "failing";
      throw std::runtime_error("boom");
    });
    const DataCallback consoleCallback(&console, "rx", [&calls](const QByteArray&) { calls << "console"; });
    m.addDataListener(runnerCallback, QStringLiteral("CommandExecution"));
    m.addDataListener(failing, QStringLiteral("设备状态信息下发"));
    m.addDataListener(consoleCallback, QStringLiteral("CommandExecution"));
    // Same object and name as the first registration, so it is ignored and three listeners remain.
    m.addDataListener(runnerCallback, QStringLiteral("CommandExecution"));
    QVERIFY(log.contains(QStringLiteral("CommunicationManager: Warning - Attempting to add existing listener")));
    QCOMPARE(m.dataListeners().size(), 3);

    QSignalSpy changed(&m, &CommunicationManager::changed);
    m.notifyDataReceived("OK");
    QCOMPARE(calls, (QStringList{"runner", "failing", "console"}));
    // The number in the message is the listener's place in the pass counted from one: the failing
    // one was registered second.
    QVERIFY(log.contains(QStringLiteral("CommunicationManager: 数据监听器 设备状态信息下发 #2 错误: boom")));
    QCOMPARE(changed.count(), 0);  // notified later, never inside the pass
    QTRY_COMPARE(changed.count(), 1);

    // Called without an argument, it removes the listeners labelled "CommandExecution". Runner and
    // console go together, and the one with the other label stays.
    m.removeDataListenerForLable();
    QCOMPARE(m.dataListeners().size(), 1);
    QCOMPARE(m.dataListeners().at(0).label, QStringLiteral("设备状态信息下发"));
    // The runner went with its label just above, so this removal finds nothing and only logs a
    // warning.
    m.removeDataListener(runnerCallback);
    QVERIFY(log.contains(QStringLiteral("CommunicationManager: Warning - Attempting to remove non-existent listener")));
    m.removeDataListener(failing);
    QVERIFY(m.dataListeners().isEmpty());

    // The same member function of the same object is one listener; of another object, a second one.
    Console one;
    Console two;
    m.addDataListener(DataCallback(&one, &Console::onData), QStringLiteral("调试下发"));
    m.addDataListener(DataCallback(&one, &Console::onData), QStringLiteral("调试下发"));
    m.addDataListener(DataCallback(&two, &Console::onData), QStringLiteral("调试下发"));
    QCOMPARE(m.dataListeners().size(), 2);
    m.notifyDataReceived("Z");
    QCOMPARE(one.received, QList<QByteArray>{"Z"});
    QCOMPARE(two.received, QList<QByteArray>{"Z"});
    // A newly built callback is enough to remove the listener, because the object and member
    // function are compared, not the DataCallback instance.
    m.removeDataListener(DataCallback(&one, &Console::onData));
    QCOMPARE(m.dataListeners().size(), 1);
    m.removeAllDataListeners();
  }

  // A listener that removes itself (or another) during the pass does not make the next one miss the chunk;
  // a listener removed before its turn is not called.
  void removalDuringHandOut() {
    CommunicationManager& m = CommunicationManager::instance();
    QStringList calls;
    QObject owner;
    const DataCallback third(&owner, "third", [&calls](const QByteArray&) { calls << "third"; });
    const DataCallback fourth(&owner, "fourth", [&calls](const QByteArray&) { calls << "fourth"; });
    // Declared empty and assigned afterwards, because the lambda refers to the variable itself in
    // order to remove its own listener.
    DataCallback second;
    second = DataCallback(&owner, "second", [&](const QByteArray&) {
      calls << "second";
      m.removeDataListener(second);
      m.removeDataListener(fourth);
    });
    m.addDataListener(DataCallback(&owner, "first", [&calls](const QByteArray&) { calls << "first"; }),
                      QStringLiteral("a"));
    m.addDataListener(second, QStringLiteral("b"));
    m.addDataListener(third, QStringLiteral("c"));
    m.addDataListener(fourth, QStringLiteral("d"));
    // While "X" is handed out, the second listener removes itself and the fourth. The third must
    // still get its turn although the list shrank before it, and the fourth must not be called.
    m.notifyDataReceived("X");
    QCOMPARE(calls, (QStringList{"first", "second", "third"}));
    calls.clear();
    m.notifyDataReceived("Y");
    QCOMPARE(calls, (QStringList{"first", "third"}));
    m.removeAllDataListeners();
  }

  // A listener added during the pass (a page subscribing on a reply) receives that chunk too, after the ones
  // before it; one added twice is still called once.
  void additionDuringHandOut() {
    CommunicationManager& m = CommunicationManager::instance();
    QStringList calls;
    QObject owner;
    const DataCallback late(&owner, "late",
                            [&calls](const QByteArray& b) { calls << "late " + QString::fromLatin1(b); });
    // Registers the late listener on every chunk, so the first pass tests adding and the second
    // tests adding a duplicate.
    const DataCallback adder(&owner, "adder", [&](const QByteArray& b) {
      calls << "adder " + QString::fromLatin1(b);
      m.addDataListener(late, QStringLiteral("c"));
    });
    m.addDataListener(adder, QStringLiteral("a"));
    m.addDataListener(DataCallback(&owner, "next", [&calls](const QByteArray&) { calls << "next"; }),
                      QStringLiteral("b"));
    // At the start of the pass the list holds adder and next. Late is appended during adder's call
    // and is reached after next, within the same chunk.
    m.notifyDataReceived("X");
    QCOMPARE(calls, (QStringList{"adder X", "next", "late X"}));
    calls.clear();
    m.notifyDataReceived("Y");
    QCOMPARE(calls, (QStringList{"adder Y", "next", "late Y"}));
    m.removeAllDataListeners();
  }

  void emptyChunks() {
    CommunicationManager& m = CommunicationManager::instance();
    int called = 0;
    QObject owner;
    m.addDataListener(DataCallback(&owner, "rx", [&called](const QByteArray&) { ++called; }), QStringLiteral("a"));
    testsupport::DiagCapture log;
    // Four empty chunks but three matching lines: the log stops repeating the notice within one
    // run of empty data. Listeners are not called for any of them.
    for (int i = 0; i < 4; ++i) m.notifyDataReceived(QByteArray());
    QCOMPARE(log.lines().filter(QStringLiteral("CommunicationManager: Received empty data")).size(), 3);
    QCOMPARE(log.lines().filter(QStringLiteral("Received empty data three times consecutively")).size(), 1);
    QCOMPARE(called, 0);
    // A chunk with data ends the run: the empty counter returns to 0 and the listener gets its
    // first call.
    m.notifyDataReceived("A");
    QCOMPARE(m.emptyDataCount(), 0);
    QCOMPARE(called, 1);
    m.removeAllDataListeners();
  }

  // With no provider bound, sending and both set-ups answer false and log the reason, so callers
  // can rely on the result without checking the link first.
  void refusalsWithoutLink() {
    CommunicationManager& m = CommunicationManager::instance();
    testsupport::DiagCapture log;
    QVERIFY(!testsupport::await(m.sendData("X")));
    QVERIFY(log.contains(QStringLiteral("No device connected")));
    QVERIFY(!testsupport::await(m.sendCommand(QStringLiteral("CHECK"))));
    QVERIFY(log.contains(QStringLiteral("CommunicationManager: No device connected")));
    QVERIFY(!testsupport::await(m.setupSerialPortConnection(QStringLiteral("COM3"), 9600)));
    QVERIFY(log.contains(QStringLiteral("Serial port provider not set")));
    QVERIFY(!testsupport::await(m.setupBluetoothConnection(kBleAddress, "s", "w", "n", BluetoothProtocol::iotV1)));
    QVERIFY(log.contains(QStringLiteral("Bluetooth provider not set")));

    const bool before = m.isUserDisconnected();
    // Disconnecting with no link still succeeds, but must not mark the link as disconnected by the
    // user.
    QVERIFY(testsupport::await(m.disconnect()));
    QCOMPARE(m.isUserDisconnected(), before);
  }

  // After the largest 32-bit value the counter goes to 1 and skips 0, the count that
  // bluetoothIotV2 reads on a link that has sent nothing.
  void sendCounterWraps() {
    QCOMPARE(CommunicationManager::nextSendCount(4294967294u), 4294967295u);
    QCOMPARE(CommunicationManager::nextSendCount(4294967295u), 1u);
  }

  // iotV2: the peripheral receives the frame; a notification frame reaches the listeners without its frame.
  void bluetoothIotV2() {
    BleLink link(QStringLiteral("tests/fixtures/device/tx418n.json"));
    QVERIFY(link.open(BluetoothProtocol::iotV2));
    CommunicationManager& m = CommunicationManager::instance();
    QCOMPARE(m.connectionType(), ConnectionType::bluetooth);
    QCOMPARE(m.sendCount(), 0u);
    QList<QByteArray> chunks;
    QObject owner;
    m.addDataListener(DataCallback(&owner, "rx", [&chunks](const QByteArray& b) { chunks << b; }), QStringLiteral("a"));

    testsupport::DiagCapture log;
    QVERIFY(testsupport::await(m.sendCommand(QStringLiteral("VERSION"))));
    // The length 00 08 is the seven characters of VERSION plus one. The text stands between 0x43
    // and the closing 0x03, without CR LF.
    QCOMPARE(link.peripheral->received().last(), QByteArray::fromHex("79 00 08 43 56 45 52 53 49 4F 4E 03"));
    QVERIFY(log.contains(QStringLiteral("tempdata HEX: 79 00 08 43 56 45 52 53 49 4f 4e 03")));
    QTRY_COMPARE(chunks.size(), 1);
    QCOMPARE(chunks[0], QByteArray("VERSION:TX418N_V2.1.7_20261101"));

    chunks.clear();
    // Length 2 means one character, so the listeners get "A". The next frame has length 1 and no
    // text, and it is passed on whole instead of as an empty chunk.
    link.peripheral->pushNotification(QByteArray::fromHex("79 00 02 43 41 03"));
    link.peripheral->pushNotification(QByteArray::fromHex("79 00 01 43 03"));
    QCOMPARE(chunks, (QList<QByteArray>{"A", QByteArray::fromHex("79 00 01 43 03")}));

    // Another device's data, or data while the link is not Bluetooth, is dropped.
    chunks.clear();
    // Given straight to the manager's handler, because the simulated peripheral was created for
    // one address.
    m.handleBluetoothValue(QStringLiteral("C4:7F:51:00:00:02"), link.peripheral->notifyUuid(), "X");
    QVERIFY(chunks.isEmpty());

    // Too long for the 16-bit length: refused, nothing written.
    const int writes = static_cast<int>(link.peripheral->received().size());
    // 65535 characters would need the length 65536. The unchanged write count shows that no part
    // of the text went out.
    QVERIFY(!testsupport::await(m.sendString(QString(65535, QLatin1Char('x')))));
    QVERIFY(log.contains(QStringLiteral("too long for one iotV2 frame")));
    QCOMPARE(link.peripheral->received().size(), writes);
    // One character fewer fits: 65534 plus the five frame bytes makes 65539.
    QVERIFY(testsupport::await(m.sendString(QString(65534, QLatin1Char('x')))));
    QCOMPARE(link.peripheral->received().last().size(), 65539);

    // Once the link is closed, its own device's values are dropped too.
    QVERIFY(testsupport::await(m.disconnect()));
    chunks.clear();
    m.handleBluetoothValue(kBleAddress, link.peripheral->notifyUuid(), QByteArray::fromHex("79 00 02 43 41 03"));
    QVERIFY(chunks.isEmpty());
    m.removeAllDataListeners();
  }

  // The protocol is stored as its number and turned into the enum by fromValue in the test. Each
  // row needs a fixture whose device speaks that protocol.
  void bluetoothBareText_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("protocol");
    QTest::newRow("iotV1") << "tests/fixtures/device/mb726.json" << 1;
    QTest::newRow("iotV3") << "tests/fixtures/device/chunked.json" << 3;
  }
  void bluetoothBareText() {
    QFETCH(QString, fixture);
    QFETCH(int, protocol);
    BleLink link(fixture);
    QVERIFY(link.open(bluetooth_protocol::fromValue(protocol)));
    CommunicationManager& m = CommunicationManager::instance();
    QByteArray received;
    QObject owner;
    // Chunks are joined because a reply may arrive in several pieces; the test therefore waits for
    // the start and the end of the text, not for a number of chunks.
    m.addDataListener(DataCallback(&owner, "rx", [&received](const QByteArray& b) { received += b; }),
                      QStringLiteral("a"));
    QVERIFY(testsupport::await(m.sendCommand(QStringLiteral("VERSION"))));
    // Just the seven characters of VERSION: these protocols add neither a frame nor the CR LF of
    // the serial line.
    QCOMPARE(link.peripheral->received().last(), QByteArray::fromHex("56 45 52 53 49 4F 4E"));
    QTRY_VERIFY(received.startsWith("VERSION:"));
    // The two fixtures answer with different version texts, so the last character to wait for
    // depends on the row.
    QTRY_VERIFY(received.endsWith(protocol == 1 ? "#" : "2"));
    m.removeAllDataListeners();
  }
};

KORVANE_TEST_MAIN(TestCommunicationManager)
#include "test_communication_manager.moc"
