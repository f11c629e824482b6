/*
 * Drives the command runner over a Bluetooth LE connection whose far end is a simulated device
 * that answers from a JSON fixture, and checks the run's result, its logged messages and the bytes
 * the device received. A test calls open() to build the link, then init() to prepare a run, then
 * run() or finished() to await it; the buffer test feeds the run by hand instead. The link manager
 * is a singleton that outlives each test, so cleanup() takes down run, link and provider in that
 * order before the next one begins.
 */
#include <QCoro/QCoroTask>

#include "core/api/language_provider.h"
#include "core/app/app_services.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/link/bluetooth_provider.h"
#include "core/link/communication_manager.h"
#include "core/runner/command_execution_controller.h"
#include "simulated_ble_peripheral.h"
#include "support/await_task.h"
#include "support/harness.h"

namespace {
using Controller = CommandExecutionController;
const QString kDevice = QStringLiteral("C4:7F:51:00:00:08");

// An unreadable fixture aborts the whole test program through qFatal, so open() has no script
// error to handle.
DeviceScript script(const QString& fixture) {
  DeviceScript s;
  QString error;
  if (!s.load(testsupport::sourcePath(fixture), &error)) qFatal("%s", qPrintable(error));
  return s;
}

CommandItem bleCommand(const QString& content) {
  CommandItem item;
  item.commandContent = content;
  return item;
}
}  // namespace

// The runner over a Bluetooth LE link to the simulated peripheral: replies arrive in fragments and are
// joined up to "#".
class TestCommandRunnerBle : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QVERIFY(testsupport::await(ConfigManager::instance().init()).isEmpty()); }

  void cleanup() {
    if (m_run) {
      // The completion callback writes to a list local to the test function, which is gone by now,
      // so it is cleared before stop().
      m_run->setOnComplete(nullptr);
      m_run->stop();
      m_run->retire();
      m_run.reset();
    }
    CommunicationManager& link = CommunicationManager::instance();
    // The manager holds only the raw pointer that open() gave it, so it must let go before
    // m_provider is destroyed.
    link.setBluetoothProvider(nullptr);
    link.dispose();
    m_provider.reset();
  }

  void fragmentsJoinedAtHash() {
    QVERIFY(open(QStringLiteral("tests/fixtures/device/runner.json"), BluetoothProtocol::iotV1));
    QList<bool> outcomes;
    CommandItem version = bleCommand(QStringLiteral("VERSION"));
    version.executeFlags = QStringList{QStringLiteral("RN200")};
    init({version}, &outcomes);
    const CommandRunResult result = run();
    QVERIFY(result.started);
    const CommandItem item = result.items[0];
    QCOMPARE(item.status, CommandStatus::success);
    QCOMPARE(item.responseText, QStringLiteral("R: VERSION:RN200_V1.0.0#"));
    QCOMPARE(outcomes, QList<bool>{true});
    // The reply ended at its "#" with nothing after it, so no joined text is left over.
    QVERIFY(!result.responseData.contains(QStringLiteral("partialData")));
    // Without prefix and suffix the write is the bare text.
    QCOMPARE(m_peripheral->received(), QList<QByteArray>{QByteArray("VERSION")});
  }

  void fragmentsWithoutHashCompleteNothing() {
    QVERIFY(open(QStringLiteral("tests/fixtures/device/runner.json"), BluetoothProtocol::iotV1));
    QList<bool> outcomes;
    init({bleCommand(QStringLiteral("NOHASH"))}, &outcomes, CommandRunSettings{100, 1, 1});
    const CommandRunResult result = run();
    QVERIFY(result.started);
    QCOMPARE(result.items[0].status, CommandStatus::timeout);
    // The unended text stays readable under this key, although the command itself timed out.
    QCOMPARE(result.responseData.value(QStringLiteral("partialData")), QStringLiteral("NOHASH OK"));
    QCOMPARE(outcomes, QList<bool>{false});
  }

  // A device that never sends "#" cannot grow the join buffer without end: the oldest text goes.
  void joinBufferCapped() {
    QVERIFY(open(QStringLiteral("tests/fixtures/device/runner.json"), BluetoothProtocol::iotV1));
    testsupport::DiagCapture diag;
    init({bleCommand(QStringLiteral("CHECK"))}, nullptr);
    const QByteArray block(1000, 'a');
    // Fed straight to the run, without awaiting it: 70 blocks of 1000 and the 4 characters of
    // "tail" make 70004, more than the cap keeps.
    for (int i = 0; i < 70; ++i) m_run->handleReceivedData(block);
    m_run->handleReceivedData("tail");
    const QString partial = m_run->responseData().value(QStringLiteral("partialData"));
    QCOMPARE(partial.size(), CommandRun::kMaxPartialChars);
    QVERIFY(partial.endsWith(QLatin1String("aaatail")));
    QVERIFY(diag.contains(QStringLiteral("dropped the oldest")));
  }

  // A reply whose first fragments came in before the command was written (the rest of an earlier answer) is not
  // the command's, though it ends after the write; the reply that comes in whole afterwards is.
  void joinedReplyCountsFromItsFirstFragment() {
    QVERIFY(open(QStringLiteral("tests/fixtures/device/runner.json"), BluetoothProtocol::iotV1));
    testsupport::DiagCapture diag;
    QList<bool> outcomes;
    // Answered at once: a command without reply is done once the device answered it.
    CommandItem first = bleCommand(QStringLiteral("VERSION"));
    first.isNeedResponse = false;
    CommandItem awaited = bleCommand(QStringLiteral("SILENT"));
    awaited.executeFlags = QStringList{QStringLiteral("OK")};
    // The second value is the reply window in seconds: 30 leaves time to send both replies by hand
    // below before "SILENT" could time out.
    init({first, awaited}, &outcomes, CommandRunSettings{100, 30, 1});
    CommunicationManager& link = CommunicationManager::instance();
    bool fragmentSent = false;
    // Before the pause that precedes the second command: its write is still to come.
    m_run->setOnStateChanged([&](const QList<CommandItem>& items, int, int, bool) {
      // The state can change again while the first command stands at success; the flag keeps the
      // fragment to a single one.
      if (!fragmentSent && items[0].status == CommandStatus::success) {
        fragmentSent = true;
        link.notifyDataReceived("OLD ");
      }
    });
    // The count belongs to the shared manager and may not start at zero, so the test compares
    // against this value.
    const quint32 sentBefore = link.sendCount();
    // A QCoro task starts running when it is called, so the run proceeds while the test waits for
    // the second write.
    auto task = finished();
    QTRY_VERIFY_WITH_TIMEOUT(link.sendCount() == sentBefore + 2, testsupport::kAwaitTimeoutMs);
    QVERIFY(fragmentSent);
    // Joins the earlier "OLD " into "OLD OK#". It holds the flag "OK" and ends after the write, so
    // judging it by its end alone would take it as the answer.
    link.notifyDataReceived("OK#");
    link.notifyDataReceived("SILENT OK#");
    const CommandRunResult result = testsupport::await(std::move(task));
    QVERIFY(result.started);
    const CommandItem item = result.items[1];
    QCOMPARE(item.status, CommandStatus::success);
    QCOMPARE(item.responseText, QStringLiteral("R: SILENT OK#"));
    QVERIFY(diag.contains(QStringLiteral("Ignoring data that came in before the command was written: OLD OK#")));
    // One entry for two commands: the callback reports the run as a whole.
    QCOMPARE(outcomes, QList<bool>{true});
  }

  // iotV2: framed only when the device wants prefix and suffix; otherwise the bare bytes.
  void iotV2Framing_data() {
    QTest::addColumn<int>("prefixSuffixEnabled");
    QTest::addColumn<QByteArray>("written");
    // The length is given because the frame holds a zero byte, at which a plain C string would
    // end: 4 bytes, the 6 of "LOG,0#" and 1 more make 11.
    QTest::newRow("prefix and suffix") << 1 << QByteArray("\x79\x00\x07\x43LOG,0#\x03", 11);
    QTest::newRow("bare") << 0 << QByteArray("LOG,0");
  }
  void iotV2Framing() {
    QFETCH(int, prefixSuffixEnabled);
    QFETCH(QByteArray, written);
    QVERIFY(open(QStringLiteral("tests/fixtures/device/tx418n.json"), BluetoothProtocol::iotV2));
    // Must follow open(), which installs a new DeviceItem and would discard these settings.
    m_device.currentDevice()->prefixSuffixEnabled = prefixSuffixEnabled;
    // Set in both rows, so the bare row also shows that the suffix stays out when framing is off.
    m_device.currentDevice()->commandSuffix = QStringLiteral("#");
    CommandItem log = bleCommand(QStringLiteral("LOG,0"));
    log.isNeedResponse = false;
    // Its "LOG,0 OK" has no "#", so the command is done when its window of 1 s has passed.
    init({log}, nullptr, CommandRunSettings{100, 1, 1});
    QVERIFY(run().started);
    QCOMPARE(m_peripheral->received(), QList<QByteArray>{written});
  }

 private:
  // Returns false when connecting or setting up the link fails. The provider is connected and
  // handed to the manager before the manager sets up the link's characteristics.
  bool open(const QString& fixture, BluetoothProtocol protocol) {
    auto transport = std::make_unique<SimulatedBlePeripheral>(script(fixture), kDevice, QStringLiteral("RN-000008"));
    // Taken before the move, as m_provider owns the peripheral from then on; the pointer is good
    // only until cleanup() resets the provider.
    m_peripheral = transport.get();
    m_provider = std::make_unique<BluetoothProvider>(std::move(transport));
    testsupport::await(m_provider->initialize());
    if (!testsupport::await(m_provider->connectDevice(kDevice, 30000))) return false;
    CommunicationManager::instance().setBluetoothProvider(m_provider.get());
    auto device = std::make_shared<DeviceItem>();
    device->modelCode = QStringLiteral("RN200");
    m_device.setCurrentDevice(device);
    return testsupport::await(CommunicationManager::instance().setupBluetoothConnection(
        kDevice, m_peripheral->serviceUuid(), m_peripheral->writeUuid(), m_peripheral->notifyUuid(), protocol));
  }
  // Not a slot, so Qt Test does not call it before each test as it would a slot of this name. A
  // null outcomes means the result is not recorded; otherwise the list must live until the run
  // completes or cleanup() clears the callback.
  void init(const QList<CommandItem>& items, QList<bool>* outcomes,
            CommandRunSettings settings = CommandRunSettings::standard()) {
    m_run = Controller::instance().prepare(
        items, {&CommunicationManager::instance(), &m_device, &m_language, nullptr, testsupport::services().ui},
        [outcomes](bool ok) {
          if (outcomes) *outcomes << ok;
        },
        false, settings);
  }
  QCoro::Task<CommandRunResult> finished() { co_return co_await *m_run; }
  CommandRunResult run() { return testsupport::await(finished()); }

  // Members are destroyed in reverse order: m_run is given the addresses of m_language and
  // m_device, so it has to stay declared after them.
  LanguageProvider m_language{testsupport::services()};
  CurrentDeviceProvider m_device{ConfigManager::instance()};
  std::shared_ptr<CommandRun> m_run;
  SimulatedBlePeripheral* m_peripheral = nullptr;
  std::unique_ptr<BluetoothProvider> m_provider;
};

KORVANE_TEST_MAIN(TestCommandRunnerBle)
#include "test_command_runner_ble.moc"
