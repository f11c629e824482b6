#include <QCoro/QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include "core/link/serial_port_provider.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/device_simulator_process.h"
#include "support/harness.h"

namespace {
struct Report {
  QString name;
  bool connected;
  QString reason;
};

class ListEnumerator : public SerialPortEnumerator {
 public:
  QStringList portNames() override {
    QStringList out;
    for (const SerialPortListing& l : list) out << l.name;
    return out;
  }
  QList<SerialPortListing> ports() override { return list; }
  QList<SerialPortListing> list;
};

void record(SerialPortProvider& provider, QList<Report>& reports) {
  provider.setConnectionStateListener([&reports](const QString& name, bool connected, const QString& reason) {
    reports.append({name, connected, reason});
  });
}
}  // namespace

class TestSerialPortProvider : public QObject {
  Q_OBJECT
 private slots:
  // The 2 s watchdog checks every 200 ms here.
  void initTestCase() { clock_source::setTimeScale(0.1); }
  // No notification a case scheduled reaches the next.
  void init() { testsupport::renewServices(); }
  void cleanup() { clock_source::setTimeScale(0.1); }

  void errorCodesAndTexts_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("busy") << "Access denied, win32 error code is 170" << 170 << "串口被其他程序占用";
    QTest::newRow("not found") << "x, win32 error code is 2" << 2 << "找不到指定的串口设备";
    QTest::newRow("denied") << "win32 error code is 5" << 5 << "访问被拒绝，请检查设备权限";
    QTest::newRow("overlapped") << "win32 error code is 997." << 997 << "重叠I/O操作正在进行中";
    QTest::newRow("unlisted code") << "win32 error code is 31" << 31 << "未知错误";
    QTest::newRow("no code") << "something went wrong" << -1 << "未知错误";
    QTest::newRow("other wording") << "Win32 Error Code: 170" << -1 << "未知错误";
  }
  void errorCodesAndTexts() {
    QFETCH(QString, failure);
    QFETCH(int, code);
    QFETCH(QString, message);
    QCOMPARE(SerialPortProvider::errorCodeFromText(failure), code);
    QCOMPARE(SerialPortProvider::errorMessageForCode(code), message);
  }

  // success, unknown name, missing path, port held by another process
  void connectPortCodes() {
    testsupport::DeviceSimulatorProcess sim;
    QVERIFY(sim.start());
    const QString missing = testsupport::workDir() + QStringLiteral("/ttyGONE");
    auto enumerator = std::make_shared<ListEnumerator>();
    enumerator->list = {{sim.link(), QStringLiteral("Simulator")}, {missing, QStringLiteral("Gone")}};
    SerialPortProvider provider(SerialPortNotificationSimulator::instance(), enumerator);
    QList<Report> reports;
    record(provider, reports);
    testsupport::await(provider.refreshAvailablePorts());
    QCOMPARE(provider.ports().size(), 2);
    QCOMPARE(
        provider.ports().at(0).toString(),
        QStringLiteral("SerialPortDeviceModel(name: %1, description: Simulator, isConnected: false)").arg(sim.link()));

    QCOMPARE(testsupport::await(provider.connectPort(sim.link())), 0);
    QVERIFY(provider.isPortOpen());
    QVERIFY(provider.ports().at(0).isConnected);
    QCOMPARE(provider.baudRate(), 115200);
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.last().connected, true);
    QVERIFY(reports.last().reason.isNull());

    // An unknown name leaves the open port open and reports nothing.
    QCOMPARE(testsupport::await(provider.connectPort(QStringLiteral("COM99"))), -1);
    QCOMPARE(provider.lastError(), QStringLiteral("设备不存在: COM99"));
    QVERIFY(provider.isPortOpen());
    QCOMPARE(reports.size(), 1);

    // A listed path that does not exist: the open port is closed first (a user close), then code 2.
    QCOMPARE(testsupport::await(provider.connectPort(missing)), 2);
    QCOMPARE(provider.lastError(), QStringLiteral("打开串口失败: 找不到指定的串口设备 (错误代码: 2)"));
    QCOMPARE(reports.size(), 3);
    QCOMPARE(reports[1].name, sim.link());
    QCOMPARE(reports[1].reason, QStringLiteral("用户主动断开"));
    QCOMPARE(reports[2].name, missing);
    QCOMPARE(reports[2].connected, false);
    QCOMPARE(reports[2].reason, provider.lastError());
    QVERIFY(!provider.isPortOpen());
    QVERIFY(!provider.connectedDevice());

    // Another process holds the port.
    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(testsupport::binary(QStringLiteral("device-simulator")), {QStringLiteral("--hold"), sim.link()});
    QVERIFY(holder.waitForReadyRead(5000));
    QVERIFY(holder.readLine().startsWith("held"));
    QCOMPARE(testsupport::await(provider.connectPort(sim.link())), 170);
    QCOMPARE(provider.lastError(), QStringLiteral("打开串口失败: 串口被其他程序占用 (错误代码: 170)"));
    QVERIFY(!provider.isPortOpen());
    holder.write("quit\n");
    QVERIFY(holder.waitForFinished(5000));

    QCOMPARE(testsupport::await(provider.connectPort(sim.link())), 0);
  }

  // The baud rate named last is used when none is named; a new provider starts at 115200.
  void rememberedBaudRate() {
    testsupport::DeviceSimulatorProcess sim;
    QVERIFY(sim.start());
    auto enumerator = std::make_shared<ListEnumerator>();
    enumerator->list = {{sim.link(), QString()}};
    SerialPortProvider provider(SerialPortNotificationSimulator::instance(), enumerator);
    testsupport::await(provider.refreshAvailablePorts());
    QCOMPARE(provider.ports().at(0).description, QStringLiteral("Unknown Device"));
    QCOMPARE(testsupport::await(provider.connectPort(sim.link(), 9600)), 0);
    QCOMPARE(testsupport::await(provider.connectPort(sim.link())), 0);
    QCOMPARE(provider.baudRate(), 9600);
    SerialPortProvider fresh(SerialPortNotificationSimulator::instance(), enumerator);
    QCOMPARE(fresh.baudRate(), 115200);
  }

  // Pulling the simulator: one loss report, the port closed; plugged back, it opens again.
  void unplugIsOneLossAndPlugBackReconnects() {
    testsupport::DeviceSimulatorProcess sim;
    QVERIFY(sim.start());
    qputenv("KORVANE_EXTRA_SERIAL_PORTS", (QStringLiteral("/nonexistent/tty:") + sim.link()).toLocal8Bit());
    SerialPortProvider provider(SerialPortNotificationSimulator::instance());
    QList<Report> reports;
    record(provider, reports);
    testsupport::await(provider.refreshAvailablePorts());
    QVERIFY(std::any_of(provider.ports().cbegin(), provider.ports().cend(),
                        [&](const SerialPortDeviceModel& p) { return p.name == sim.link(); }));
    QCOMPARE(testsupport::await(provider.connectPort(sim.link(), 9600)), 0);
    reports.clear();

    QVERIFY(sim.unplug());
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, testsupport::kAwaitTimeoutMs);
    QCOMPARE(reports[0].name, sim.link());
    QCOMPARE(reports[0].connected, false);
    const QStringList reasons{QStringLiteral("串口连接已关闭"), QStringLiteral("串口设备已移除"),
                              QStringLiteral("串口PortInfo不可用"), QStringLiteral("串口连接已断开: ")};
    QVERIFY2(std::any_of(reasons.cbegin(), reasons.cend(),
                         [&](const QString& r) { return reports[0].reason.startsWith(r); }),
             qPrintable(reports[0].reason));
    // A pulled cable is a loss, not a port taken by another program.
    QVERIFY(!reports[0].reason.contains(QLatin1String("errno = 5")));
    QVERIFY(!provider.isPortOpen());
    QVERIFY(!provider.connectedDevice());
    QVERIFY(!provider.isWatchdogRunning());
    QTest::qWait(clock_source::scaledMs(2300));
    QCOMPARE(reports.size(), 1);

    QVERIFY(!provider.getPortInfo(sim.link()));
    QVERIFY(sim.plug());
    QVERIFY(provider.getPortInfo(sim.link()));
    QCOMPARE(testsupport::await(provider.disconnectPort()), true);
    QCOMPARE(testsupport::await(provider.connectPort(sim.link())), 0);
    QCOMPARE(provider.baudRate(), 9600);
    QVERIFY(provider.isPortOpen());
    qunsetenv("KORVANE_EXTRA_SERIAL_PORTS");
  }

  void watchdogLossReasons_data() {
    QTest::addColumn<bool>("dropName");
    QTest::addColumn<QString>("reason");
    QTest::newRow("name gone from the list") << true << "串口设备已移除";
    QTest::newRow("friendly list lost it") << false << "串口PortInfo不可用";
  }
  void watchdogLossReasons() {
    QFETCH(bool, dropName);
    QFETCH(QString, reason);
    testsupport::DeviceSimulatorProcess sim;
    QVERIFY(sim.start());
    class SplitEnumerator : public SerialPortEnumerator {
     public:
      QStringList portNames() override { return names; }
      QList<SerialPortListing> ports() override { return listings; }
      QStringList names;
      QList<SerialPortListing> listings;
    };
    auto enumerator = std::make_shared<SplitEnumerator>();
    enumerator->names = {sim.link()};
    enumerator->listings = {{sim.link(), QStringLiteral("Simulator")}};
    SerialPortProvider provider(SerialPortNotificationSimulator::instance(), enumerator);
    QList<Report> reports;
    record(provider, reports);
    testsupport::await(provider.refreshAvailablePorts());
    QCOMPARE(testsupport::await(provider.connectPort(sim.link())), 0);
    reports.clear();
    if (dropName) {
      enumerator->names.clear();
    } else {
      enumerator->listings.clear();
    }
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, testsupport::kAwaitTimeoutMs);
    QCOMPARE(reports[0].reason, reason);
    QVERIFY(!provider.isPortOpen());
  }

  // An open port's watchdog asks about that port alone; scanning every port each tick is what an idle tool
  // must not do.
  void watchdogLooksAtTheOpenPortAlone() {
    testsupport::DeviceSimulatorProcess sim;
    QVERIFY(sim.start());
    class CountingEnumerator : public ListEnumerator {
     public:
      QStringList portNames() override {
        ++scans;
        return ListEnumerator::portNames();
      }
      QList<SerialPortListing> ports() override {
        ++scans;
        return ListEnumerator::ports();
      }
      bool listsPort(const QString& name) override {
        ++asked;
        return present && name == list.value(0).name;
      }
      bool hasPortInfo(const QString& name) override { return listsPort(name); }
      int scans = 0;
      int asked = 0;
      bool present = true;
    };
    auto enumerator = std::make_shared<CountingEnumerator>();
    enumerator->list = {{sim.link(), QStringLiteral("Simulator")}};
    SerialPortProvider provider(SerialPortNotificationSimulator::instance(), enumerator);
    QList<Report> reports;
    record(provider, reports);
    testsupport::await(provider.refreshAvailablePorts());
    QCOMPARE(testsupport::await(provider.connectPort(sim.link())), 0);
    reports.clear();
    const int scansAtOpen = enumerator->scans;
    QTRY_VERIFY_WITH_TIMEOUT(enumerator->asked >= 6, testsupport::kAwaitTimeoutMs);
    QCOMPARE(enumerator->scans, scansAtOpen);
    QVERIFY(reports.isEmpty());

    enumerator->present = false;
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, testsupport::kAwaitTimeoutMs);
    QCOMPARE(reports[0].reason, QStringLiteral("串口设备已移除"));
    QCOMPARE(enumerator->scans, scansAtOpen);
    QVERIFY(!provider.isPortOpen());
  }

  // The open port's node is watched: its removal is a loss at once, with the 2 s look stretched beyond the test
  // and the device behind the node still answering (no I/O error to tell). Other files of its folder coming and
  // going are not the port's.
  void removedNodeIsALossAtOnce() {
    clock_source::setTimeScale(1000);
    testsupport::DeviceSimulatorProcess sim;
    QVERIFY(sim.start());
    qputenv("KORVANE_EXTRA_SERIAL_PORTS", QFile::encodeName(sim.link()));
    SerialPortProvider provider(SerialPortNotificationSimulator::instance());
    QList<Report> reports;
    record(provider, reports);
    testsupport::await(provider.refreshAvailablePorts());
    QCOMPARE(testsupport::await(provider.connectPort(sim.link())), 0);
    reports.clear();
    QVERIFY(provider.isWatchdogRunning());

    QFile sibling(QFileInfo(sim.link()).absolutePath() + QStringLiteral("/ttyKORVANE_sibling"));
    QVERIFY(sibling.open(QIODevice::WriteOnly));
    sibling.close();
    QVERIFY(sibling.remove());
    QVERIFY(QFile::remove(sim.link()));
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, testsupport::kAwaitTimeoutMs);
    QCOMPARE(reports[0].reason, QStringLiteral("串口设备已移除"));
    QVERIFY(!provider.isPortOpen());
    QVERIFY(!provider.isWatchdogRunning());
    qunsetenv("KORVANE_EXTRA_SERIAL_PORTS");
  }

  // The system's answer for one port: an extra path while it exists and is named in the variable, a system port
  // while its node is there.
  void systemEnumeratorListsOnePort_data() {
    QTest::addColumn<QString>("name");  // "<link>": the simulator's path
    QTest::addColumn<bool>("unplugged");
    QTest::addColumn<bool>("inVariable");
    QTest::addColumn<bool>("listed");
    QTest::newRow("extra path present") << "<link>" << false << true << true;
    QTest::newRow("extra path unplugged") << "<link>" << true << true << false;
    QTest::newRow("path not named in the variable") << "<link>" << false << false << false;
    QTest::newRow("system port that is not there") << "ttyKORVANE_NONE" << false << true << false;
  }
  void systemEnumeratorListsOnePort() {
    QFETCH(QString, name);
    QFETCH(bool, unplugged);
    QFETCH(bool, inVariable);
    QFETCH(bool, listed);
    testsupport::DeviceSimulatorProcess sim;
    QVERIFY(sim.start());
    if (name == QLatin1String("<link>")) name = sim.link();
    if (unplugged) QVERIFY(sim.unplug());
    qputenv("KORVANE_EXTRA_SERIAL_PORTS",
            (QStringLiteral("/nonexistent/tty:") + (inVariable ? sim.link() : QString())).toLocal8Bit());
    SystemSerialPortEnumerator system;
    QCOMPARE(system.listsPort(name), listed);
    QCOMPARE(system.hasPortInfo(name), listed);
    // The one-port answer agrees with the full lists.
    QCOMPARE(system.portNames().contains(name), listed);
    qunsetenv("KORVANE_EXTRA_SERIAL_PORTS");
  }

  // A write whose bytes back up in the port (the device stops reading) ends whatever happens to the port: the cable
  // pulled or the user's close fail it (its 500 ms limit is stretched here, so that only the event can end it); a
  // port that just stays busy ends at the limit, its bytes counted as handed on.
  void writeEndsWithinItsLimit_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("success");
    QTest::newRow("cable pulled") << "unplug" << false;
    QTest::newRow("user closes") << "disconnect" << false;
    QTest::newRow("port stays") << "" << true;
  }
  void writeEndsWithinItsLimit() {
    QFETCH(QString, event);
    QFETCH(bool, success);
    clock_source::setTimeScale(success ? 1 : 20);
    testsupport::DeviceSimulatorProcess sim;
    QVERIFY(sim.start());
    auto enumerator = std::make_shared<ListEnumerator>();
    enumerator->list = {{sim.link(), QStringLiteral("Simulator")}};
    SerialPortProvider provider(SerialPortNotificationSimulator::instance(), enumerator);
    testsupport::await(provider.refreshAvailablePorts());
    QCOMPARE(testsupport::await(provider.connectPort(sim.link())), 0);
    QVERIFY(sim.stall());
    QElapsedTimer clock;
    clock.start();
    auto write = provider.writeData(QByteArray(1 << 20, 'x'));
    QTimer::singleShot(100, &provider, [&] {
      if (event == QLatin1String("unplug")) QVERIFY(sim.unplug());
      if (event == QLatin1String("disconnect")) testsupport::await(provider.disconnectPort());
    });
    const SerialPortOperationResult result = testsupport::await(std::move(write));
    QCOMPARE(result.success, success);
    if (!success) QCOMPARE(result.message, QStringLiteral("写入数据失败: 串口已断开"));
    if (success) QVERIFY(clock.elapsed() >= 450);
  }

  // A device that reads slower than the tool writes fills the port's buffer, and the system refuses the next write
  // for a moment ("Resource temporarily unavailable", which the port reports as it reports a vanished device): no
  // loss. Each write ends as handed on, the port stays open, and once the device reads again it has every byte. A
  // pulled cable stays a loss (unplugIsOneLossAndPlugBackReconnects, writeEndsWithinItsLimit).
  void fullBufferIsNoLoss() {
    testsupport::DeviceSimulatorProcess sim;
    QVERIFY(sim.start());
    auto enumerator = std::make_shared<ListEnumerator>();
    enumerator->list = {{sim.link(), QStringLiteral("Simulator")}};
    SerialPortProvider provider(SerialPortNotificationSimulator::instance(), enumerator);
    QList<Report> reports;
    record(provider, reports);
    testsupport::await(provider.refreshAvailablePorts());
    QCOMPARE(testsupport::await(provider.connectPort(sim.link())), 0);
    reports.clear();
    QVERIFY(sim.stall());
    // More than the system's buffer holds, then a few writes more that each find it full.
    QByteArray sent(256 * 1024, 'a');
    QCOMPARE(testsupport::await(provider.writeData(sent)).success, true);
    for (int i = 0; i < 3; ++i) {
      const QByteArray more = QByteArray("MORE") + QByteArray::number(i) + "\r\n";
      const SerialPortOperationResult result = testsupport::await(provider.writeData(more));
      QVERIFY2(result.success, qPrintable(QStringLiteral("write %1: %2").arg(i).arg(result.message)));
      sent += more;
    }
    QVERIFY(sim.resume());
    QVERIFY2(sim.waitForReceived(sent.size(), testsupport::kAwaitTimeoutMs),
             qPrintable(QStringLiteral("received %1 of %2 bytes").arg(sim.received().size()).arg(sent.size())));
    QCOMPARE(sim.received().right(sent.size()), sent);
    QVERIFY2(reports.isEmpty(), qPrintable(reports.isEmpty() ? QString() : reports.first().reason));
    QVERIFY(provider.isPortOpen());
    QVERIFY(provider.connectedDevice());
  }

  void closingWithNothingOpen() {
    SerialPortProvider provider(SerialPortNotificationSimulator::instance(), std::make_shared<ListEnumerator>());
    QList<Report> reports;
    record(provider, reports);
    QSignalSpy changed(&provider, &SerialPortProvider::changed);
    QCOMPARE(testsupport::await(provider.disconnectPort()), true);
    QVERIFY(provider.isUserDisconnected());
    QVERIFY(reports.isEmpty());
    QCOMPARE(changed.count(), 0);
  }

  void noPortsAndWritesWithoutPort() {
    SerialPortProvider provider(SerialPortNotificationSimulator::instance(), std::make_shared<ListEnumerator>());
    testsupport::await(provider.refreshAvailablePorts());
    QVERIFY(provider.ports().isEmpty());
    QCOMPARE(provider.lastError(), QStringLiteral("当前无可用串口"));
    const SerialPortOperationResult result = testsupport::await(provider.writeData("X"));
    QCOMPARE(result.success, false);
    QCOMPARE(result.message, QStringLiteral("串口未连接"));
    QVERIFY(!testsupport::await(provider.startNotification([](const QByteArray&) {})));
  }

  // A reply the device writes in pieces within the 50 ms gather arrives as one chunk; a long stream arrives
  // whole and in order, in chunks of at most 1024 bytes.
  void gatherIntoChunks() {
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/chunked.json"));
    QVERIFY(sim.start());
    auto enumerator = std::make_shared<ListEnumerator>();
    enumerator->list = {{sim.link(), QString()}};
    SerialPortProvider provider(SerialPortNotificationSimulator::instance(), enumerator);
    testsupport::await(provider.refreshAvailablePorts());
    QCOMPARE(testsupport::await(provider.connectPort(sim.link())), 0);
    QList<QByteArray> chunks;
    QVERIFY(testsupport::await(provider.startNotification([&chunks](const QByteArray& b) { chunks << b; })));

    QVERIFY(testsupport::await(provider.writeData("VERSION\r\n")).success);
    QTRY_COMPARE(chunks.size(), 1);
    QCOMPARE(chunks[0], QByteArray("VERSION:TX950_V1.4.2\r\n"));
    QTest::qWait(100);
    QCOMPARE(chunks.size(), 1);

    chunks.clear();
    sim.control(QStringLiteral("stream 5000"), QStringLiteral("ok stream"));
    QTRY_COMPARE((std::accumulate(chunks.cbegin(), chunks.cend(), qsizetype(0),
                                  [](qsizetype n, const QByteArray& c) { return n + c.size(); })),
                 qsizetype(5000));
    QByteArray all;
    for (const QByteArray& c : std::as_const(chunks)) {
      QVERIFY(c.size() <= 1024);
      all += c;
    }
    for (int i = 0; i < all.size(); ++i)
      QCOMPARE(static_cast<unsigned char>(all[i]), static_cast<unsigned char>(i % 251));
  }

  // A model that echoes sends the command back before its reply.
  void echoingModel() {
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/mb726.json"));
    QVERIFY(sim.start());
    auto enumerator = std::make_shared<ListEnumerator>();
    enumerator->list = {{sim.link(), QString()}};
    SerialPortProvider provider(SerialPortNotificationSimulator::instance(), enumerator);
    testsupport::await(provider.refreshAvailablePorts());
    QCOMPARE(testsupport::await(provider.connectPort(sim.link())), 0);
    QByteArray received;
    QVERIFY(testsupport::await(provider.startNotification([&received](const QByteArray& b) { received += b; })));
    QVERIFY(testsupport::await(provider.writeData("VERSION#\r\n")).success);
    QTRY_COMPARE(received, QByteArray("VERSION#\r\nVERSION:MB726P_V3.0.1#\r\n"));
  }

  // "RESET" makes the simulated device drop off the port and come back, as a restarting tracker does.
  void restartingDeviceComesBack() {
    testsupport::DeviceSimulatorProcess sim;
    QVERIFY(sim.start());
    auto enumerator = std::make_shared<ListEnumerator>();
    enumerator->list = {{sim.link(), QString()}};
    SerialPortProvider provider(SerialPortNotificationSimulator::instance(), enumerator);
    QList<Report> reports;
    record(provider, reports);
    testsupport::await(provider.refreshAvailablePorts());
    QCOMPARE(testsupport::await(provider.connectPort(sim.link())), 0);
    QByteArray received;
    QVERIFY(testsupport::await(provider.startNotification([&received](const QByteArray& b) { received += b; })));
    reports.clear();
    QVERIFY(testsupport::await(provider.writeData("RESET#\r\n")).success);
    QTRY_COMPARE(received, QByteArray("RESET OK\r\n"));
    QVERIFY(!sim.waitForLine(QStringLiteral("unplugged")).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, testsupport::kAwaitTimeoutMs);
    QCOMPARE(reports[0].connected, false);
    QVERIFY(!sim.waitForLine(QStringLiteral("plugged")).isEmpty());
    QCOMPARE(testsupport::await(provider.connectPort(sim.link())), 0);
  }

  // The hub is shared: a later subscription cancels the earlier one.
  void laterSubscriberTakesOver() {
    testsupport::DeviceSimulatorProcess sim;
    QVERIFY(sim.start());
    auto enumerator = std::make_shared<ListEnumerator>();
    enumerator->list = {{sim.link(), QString()}};
    SerialPortProvider first(SerialPortNotificationSimulator::instance(), enumerator);
    SerialPortProvider second(SerialPortNotificationSimulator::instance(), enumerator);
    testsupport::await(first.refreshAvailablePorts());
    QCOMPARE(testsupport::await(first.connectPort(sim.link())), 0);
    QByteArray a;
    QByteArray b;
    QVERIFY(testsupport::await(first.startNotification([&a](const QByteArray& bytes) { a += bytes; })));
    // The second provider has no port: it cannot subscribe, so subscribe through the first again.
    QVERIFY(!testsupport::await(second.startNotification([&b](const QByteArray& bytes) { b += bytes; })));
    QVERIFY(testsupport::await(first.startNotification([&b](const QByteArray& bytes) { b += bytes; })));
    QCOMPARE(SerialPortNotificationSimulator::instance().subscriptionCount(), 1);
    QVERIFY(testsupport::await(first.writeData("IMEI#\r\n")).success);
    QTRY_COMPARE(b, QByteArray("IMEI:861234567890123\r\n"));
    QVERIFY(a.isEmpty());
  }

  // A gather that ends hands its chunk on at once, after what was already waiting (chunks handed on by a write)
  // and in arrival order; a listener that feeds the hub is never called again inside itself.
  void deliverNowKeepsArrivalOrder() {
    auto& hub = SerialPortNotificationSimulator::instance();
    QByteArrayList seen;
    hub.listen([&seen, &hub](const QByteArray& bytes) {
      seen << bytes;
      if (bytes == "a") {
        hub.simulateNotification("c");
        hub.deliverNow();
        seen << "a done";
      }
    });
    hub.simulateNotification("a");
    hub.simulateNotification("b");
    hub.deliverNow();
    QCOMPARE(seen, (QByteArrayList{"a", "a done", "b"}));
    QTRY_COMPARE(seen, (QByteArrayList{"a", "a done", "b", "c"}));
    hub.cancelAll();
  }
};

KORVANE_TEST_MAIN(TestSerialPortProvider)
#include "test_serial_port_provider.moc"
