// The apply page's series of one device after another: the manual connection, the question for a device already run,
// and the series of devices swapped on one port without a button, pulled and reconnected. (The page's checks of a
// device are in test_configuarion_apply_page_state.cpp, the file's run and its record in test_apply_page_run.cpp;
// they share the apply fixture.)
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "core/api/api_config.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/linux_windows_tools.h"
#include "core/apply/config_command_plan.h"
#include "core/apply/configuarion_apply_page_state.h"
#include "core/apply/device_identity_check.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/connection/driver_service.h"
#include "core/link/communication_manager.h"
#include "core/link/current_device_source.h"
#include "core/link/serial_port_provider.h"
#include "core/runner/command_execution_controller.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/runner/command_progress_presenter.h"
#include "core/util/clock.h"
#include "core/util/json.h"
#include "existing_paths_enumerator.h"
#include "one_port_enumerator.h"
#include "support/apply_state_fixture.h"
#include "support/await_task.h"
#include "support/device_simulator_process.h"
#include "support/harness.h"
#include "support/link_probe.h"
#include "support/recording_windows_tools.h"
#include "support/test_files.h"

namespace {
using namespace testsupport::apply_series;

// A system from whose list a pulled device's port goes at once, while the link's own look at its open port (the
// watchdog's, every 2 s) has not come since: the port has left the list and no loss is reported yet.
class PulledBeforeTheWatchdogLooks : public SerialPortEnumerator {
 public:
  explicit PulledBeforeTheWatchdogLooks(QString port) : m_port(std::move(port)) {}
  void pull() { m_pulled = true; }
  QStringList portNames() override { return m_pulled ? QStringList() : QStringList{m_port}; }
  QList<SerialPortListing> ports() override {
    return m_pulled ? QList<SerialPortListing>() : QList<SerialPortListing>{{m_port, QStringLiteral("Simulator")}};
  }
  bool listsPort(const QString& name) override { return name == m_port; }
  bool hasPortInfo(const QString& name) override { return name == m_port; }

 private:
  QString m_port;
  bool m_pulled = false;
};

}  // namespace

class TestApplyPageSeries : public QObject, public ApplyStateFixture {
  Q_OBJECT

  // Waits for a diagnostic line starting with text.
  bool sawLine(const QString& text, int timeoutMs) {
    return QTest::qWaitFor(
        [&] {
          return std::any_of(m_lines.cbegin(), m_lines.cend(), [&](const QString& l) { return l.startsWith(text); });
        },
        timeoutMs);
  }
  int countLines(const QString& text) const {
    return static_cast<int>(
        std::count_if(m_lines.cbegin(), m_lines.cend(), [&](const QString& l) { return l.startsWith(text); }));
  }

 private slots:
  void initTestCase() { QVERIFY(startFixture({QStringLiteral("zh"), QStringLiteral("en")})); }
  void init() { beginCase(); }
  void cleanup() { endCase(); }

  // A manual attempt that ends before a run: the input toasts, a port another program holds (its toast in the
  // language chosen), a device of another model, a device that never tells its IMEI (the link is closed then, as
  // when the IMEI is re-collected), a link another exchange keeps past the lease's bound (said as such, not as a
  // failed check, and nothing written). The connection card tells a refused input (no attempt made) from a failed
  // attempt.
  void manualAttemptFails_data() {
    QTest::addColumn<QString>("fixture");  // "" no simulator
    QTest::addColumn<QString>("port");     // "link": the simulator's; "hold": the simulator's, held elsewhere
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QString>("card");
    const QString waiting = QStringLiteral("gui_waitingForDeviceConnection");
    const QString failed = QStringLiteral("gui_baudrateOrSerialportConnectionfailure");
    QTest::newRow("no port") << ""
                             << ""
                             << "115200"
                             << "en" << text("gui_pleaseSelectSerialport") << waiting;
    QTest::newRow("no baud rate") << ""
                                  << "/dev/ttyKV9"
                                  << ""
                                  << "en" << text("gui_pleaseSelectBaudrate") << waiting;
    QTest::newRow("placeholder") << "" << text("gui_noValilSerialport") << "115200"
                                 << "en" << text("gui_pleaseSelectValidSerialport") << waiting;
    QTest::newRow("model mismatch") << "apply_mb726.json"
                                    << "link"
                                    << "115200"
                                    << "en" << text("gui_checkModelFailed") << failed;
    // A device of another model whose version line is still arriving when the polls end: its cut name "TX" is a
    // part of the file's model TX418, yet names no model.
    QTest::newRow("another model, its version line cut") << "apply_tx100_pieces.json"
                                                         << "link"
                                                         << "115200"
                                                         << "en" << text("gui_checkModelFailed") << failed;
    QTest::newRow("no CHECK answer") << "apply_silent_check.json"
                                     << "link"
                                     << "115200"
                                     << "en" << text("gui_baudrateOrSerialportConnectionfailure") << failed;
    QTest::newRow("held port") << "apply_series.json"
                               << "hold"
                               << "115200"
                               << "en"
                               << "Serial port connection failed: " << failed;
    QTest::newRow("held port, Chinese") << "apply_series.json"
                                        << "hold"
                                        << "115200"
                                        << "zh"
                                        << "串口连接失败: " << failed;
    QTest::newRow("link kept by another exchange") << "apply_series.json"
                                                   << "busy"
                                                   << "115200"
                                                   << "en" << text("gui_deviceLinkBusy") << failed;
  }
  void manualAttemptFails() {
    QFETCH(QString, fixture);
    QFETCH(QString, port);
    QFETCH(QString, baud);
    QFETCH(QString, language);
    QFETCH(QString, toast);
    QFETCH(QString, card);
    // Shortened where the device answers at once or never; a version line still coming and a held port keep them.
    const bool prompt =
        fixture == QStringLiteral("apply_mb726.json") || fixture == QStringLiteral("apply_silent_check.json");
    const bool busy = port == QStringLiteral("busy");
    // A busy link: the lease's two minutes pass in 0.6 s.
    clock_source::setTimeScale(busy ? 0.005 : prompt ? 0.3 : 1.0);
    m_language.setCurrentLanguageCode(language);
    std::unique_ptr<testsupport::DeviceSimulatorProcess> sim;
    QProcess holder;
    QStringList links;
    if (!fixture.isEmpty()) {
      sim = std::make_unique<testsupport::DeviceSimulatorProcess>(QStringLiteral("tests/fixtures/device/") + fixture);
      QVERIFY(sim->start());
      links << sim->link();
      if (port == QStringLiteral("hold")) {
        holder.start(testsupport::binary(QStringLiteral("device-simulator")), {QStringLiteral("--hold"), sim->link()});
        QVERIFY(holder.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return holder.readAllStandardOutput().startsWith("held"); }, 5000));
      }
      port = sim->link();
    }
    ApplySeries series(links, writeConfigFile("series.json", seriesCommands()), QStringLiteral("TX418"), 0,
                       &m_language);
    series.state->setSelectedPort(port);
    series.state->setSelectedBaudRate(baud);
    const LinkLease::HoldPtr stalled =
        busy ? CommunicationManager::instance().conversation().tryTake(QStringLiteral("stalled")) : nullptr;
    testsupport::await(series.state->_tryConnection(), 30000);
    QCOMPARE(m_toasts.texts.size(), 1);
    QVERIFY2(m_toasts.texts.first().startsWith(toast), qPrintable(m_toasts.texts.first()));
    if (language == QLatin1String("en")) QVERIFY(!m_toasts.texts.first().contains(QRegularExpression("\\p{Han}")));
    QCOMPARE(series.state->connectionStatusKey(), card);
    QVERIFY(!series.state->isConnecting());
    QVERIFY(!series.state->isConnected());
    QVERIFY(series.state->configuredImeis().isEmpty());
    QVERIFY(m_presenter.dialogs.isEmpty());
    if (fixture.isEmpty()) return;
    if (busy) QVERIFY2(sim->received().isEmpty(), sim->received().constData());
    // None of the file's commands reached the device.
    for (const QByteArray command : {"TIMER", "SERVER", "GPRS", "APN", "SAVE"})
      QVERIFY2(!sim->received().contains(command), sim->received().constData());
    if (port == sim->link() && holder.state() == QProcess::Running) {
      // A port that cannot be opened counts as a device gone: the page waits for one, and the polling runs.
      QVERIFY(series.state->isWaitingForDevice());
      QVERIFY(series.reconnection().isPollingForDevice());
      holder.write("quit\n");
      QVERIFY(holder.waitForFinished(5000));
      return;
    }
    QVERIFY(!CommunicationManager::instance().isConnected());
    QVERIFY(!series.ports.isPortOpen());
    // The program's own close is no loss.
    QVERIFY(!series.reconnection().isPollingForDevice());
  }

  // A port that opens but cannot be bound ends the attempt as failed, with its port closed: the card says so and the
  // connect button comes back, rather than the card staying at "connecting" with no button.
  void bindingFailsAfterTheOpen() {
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/apply_series.json"));
    QVERIFY(sim.start());
    ApplySeries series({sim.link()}, writeConfigFile("series.json", seriesCommands()), QStringLiteral("TX418"), 0,
                       &m_language);
    // The link goes to a provider whose port is never open: its binding fails.
    SerialPortProvider elsewhere(SerialPortNotificationSimulator::instance(),
                                 std::make_shared<OnePortEnumerator>(QStringLiteral("/dev/ttyKVnone")));
    CommunicationManager::instance().setSerialPortProvider(&elsewhere);
    testsupport::await(series.state->_tryConnection(), 30000);
    QCOMPARE(m_toasts.texts, QStringList{text("gui_baudrateOrSerialportConnectionfailure")});
    QCOMPARE(series.state->connectionStatusKey(), QStringLiteral("gui_baudrateOrSerialportConnectionfailure"));
    QCOMPARE(series.state->phase(), ApplyPhase::attemptFailed);
    QVERIFY(!series.state->isConnecting());
    QTRY_VERIFY(!series.ports.isPortOpen());
    QVERIFY(series.state->configuredImeis().isEmpty());
    CommunicationManager::instance().setSerialPortProvider(&series.ports);
  }

  // A device whose IMEI was run before raises the question: only a confirmation runs it again, replacing its record
  // and result in place; cancel and a click beside the question leave both and mark the device finished.
  void sameImeiAgain_data() {
    QTest::addColumn<std::optional<bool>>("answer");
    QTest::newRow("confirmed") << std::optional<bool>(true);
    QTest::newRow("cancelled") << std::optional<bool>(false);
    QTest::newRow("closed beside it") << std::optional<bool>();
  }
  void sameImeiAgain() {
    QFETCH(std::optional<bool>, answer);
    clock_source::setTimeScale(0.3);
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/apply_series.json"));
    QVERIFY(sim.start());
    ApplySeries series({sim.link()}, writeConfigFile("series.json", seriesCommands()), QStringLiteral("TX418"), 0,
                       &m_language);
    testsupport::await(series.state->_tryConnection(), 30000);
    QCOMPARE(series.statuses(kImeiA).size(), 4);
    QVERIFY(m_screen.calls.isEmpty());
    // The second run's file has one command that fails.
    writeConfigFile("series.json", Json::array({entry("Bad", "BOGUS,1", true, 0)}));
    m_screen.reconfigureAnswer = answer;
    testsupport::await(series.state->_tryConnection(), 30000);
    QCOMPARE(m_screen.calls, QStringList{"showReconfigureConfirmDialog " + kImeiA});
    QCOMPARE(series.state->configuredImeis(), QStringList{kImeiA});
    QVERIFY(series.state->isCurrentDeviceFinished());
    QVERIFY(!series.state->isWaitingForDevice());
    QVERIFY(series.state->isConnected());
    if (answer == true) {
      QCOMPARE(series.result(kImeiA), QStringLiteral("failed"));
      QCOMPARE(series.statuses(kImeiA).size(), 1);
      QVERIFY(series.statuses(kImeiA).first().startsWith(QStringLiteral("W: BOGUS,1=")));
    } else {
      QCOMPARE(series.result(kImeiA), QStringLiteral("success"));
      QCOMPARE(series.statuses(kImeiA).size(), 4);
      QCOMPARE(m_presenter.dialogs.size(), 1);
    }
  }

  // Device A run by the button, pulled out, device B plugged in on the same port: the page notices both without a
  // press, greets B once, and keeps one row and one record per device.
  void seriesWithoutButton() {
    clock_source::setTimeScale(0.2);
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/apply_series.json"));
    QVERIFY(sim.start());
    ApplySeries series({sim.link()}, writeConfigFile("series.json", seriesCommands()), QStringLiteral("TX418"), 0,
                       &m_language);
    testsupport::await(series.state->_tryConnection(), 30000);
    QCOMPARE(series.result(kImeiA), QStringLiteral("success"));
    QVERIFY(sim.unplug());
    QTRY_VERIFY_WITH_TIMEOUT(series.state->isWaitingForDevice(), 5000);
    // No port at the first tick: the polling stops without counting a try and the monitor looks on.
    QVERIFY(sawLine(QStringLiteral("No serial device detected, stopping reconnection"), 5000));
    QCOMPARE(countLines(QStringLiteral("Attempting reconnection (")), 0);
    QTRY_VERIFY_WITH_TIMEOUT(series.reconnection().isMonitoringForDevice(), 5000);
    QVERIFY(!series.reconnection().isPollingForDevice());
    QVERIFY(sim.plugAsImei(kImeiBFull));
    QTRY_COMPARE_WITH_TIMEOUT(series.state->configuredImeis().size(), 2, 30000);
    QCOMPARE(series.state->configuredImeis(), (QStringList{kImeiA, kImeiB}));
    QCOMPARE(series.result(kImeiB), QStringLiteral("success"));
    QCOMPARE(m_toasts.texts.count(text("gui_checkDeviceConnected")), 1);
    QVERIFY(sim.receivedBy(kImeiBFull).endsWith(kSeriesRun));
    QVERIFY(sim.receivedBy(kImeiBFull).contains("CHECK\r\n"));
    m_presenter.closeAll();
    QTest::qWait(100);
    for (const QString& imei : {kImeiA, kImeiB}) {
      QCOMPARE(series.statuses(imei),
               (QStringList{"W: TIMER,30=CommandStatus.success", "W: SERVER,1=CommandStatus.success",
                            "W: GPRS,1=CommandStatus.success", "W: APN,internet=CommandStatus.success"}));
    }
  }

  // Three devices on one port, the middle one not to be run: another model, or one that never tells its IMEI. It
  // is checked once, said once and left alone until it is unplugged; the page then takes the third device, and each
  // device that was run keeps its record.
  void seriesRefusesTheMiddleDevice_data() {
    QTest::addColumn<QString>("middle");
    QTest::addColumn<QString>("middleImei");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QByteArray>("askedOnce");
    QTest::newRow("another model") << "apply_mb726.json"
                                   << "861234567890126" << text("gui_checkModelFailed") << QByteArray("VERSION");
    QTest::newRow("no answer to CHECK") << "apply_silent_check.json"
                                        << "8612345678900099" << text("gui_checkImeiFailed") << QByteArray("CHECK");
  }
  void seriesRefusesTheMiddleDevice() {
    QFETCH(QString, middle);
    QFETCH(QString, middleImei);
    QFETCH(QString, toast);
    QFETCH(QByteArray, askedOnce);
    clock_source::setTimeScale(0.2);
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/apply_series.json"));
    QVERIFY(sim.start());
    // The first device is B; the third, of the fixture's own IMEI, is A.
    QVERIFY(sim.plugAsImei(kImeiBFull));
    ApplySeries series({sim.link()}, writeConfigFile("series.json", seriesCommands()), QStringLiteral("TX418"), 0,
                       &m_language);
    testsupport::await(series.state->_tryConnection(), 30000);
    QCOMPARE(series.result(kImeiB), QStringLiteral("success"));
    QCOMPARE(series.state->deviceOutcome(), DeviceOutcome::succeeded);

    QVERIFY(sim.unplug());
    QTRY_VERIFY_WITH_TIMEOUT(series.state->isWaitingForDevice(), 5000);
    QVERIFY(sim.plugAsModel(QStringLiteral("tests/fixtures/device/") + middle));
    QTRY_COMPARE_WITH_TIMEOUT(series.state->deviceOutcome(), DeviceOutcome::refused, 30000);
    QCOMPARE(m_toasts.texts.count(toast), 1);
    QVERIFY(!series.state->isWaitingForDevice());
    QCOMPARE(series.state->instructionKey(), QStringLiteral("gui_deviceRefusedPullOutNext"));
    // The refused device's port stays open: the link notices its unplugging.
    QVERIFY(CommunicationManager::instance().isConnected());
    // Longer than a monitor tick, a polling tick, a reopen and a model check: the device is not asked again.
    QTest::qWait(3000);
    QCOMPARE(sim.receivedBy(middleImei).count(askedOnce + "\r\n"), 1);
    QCOMPARE(m_toasts.texts.count(toast), 1);

    QVERIFY(sim.unplug());
    QTRY_VERIFY_WITH_TIMEOUT(series.state->isWaitingForDevice(), 5000);
    QCOMPARE(series.state->instructionKey(), QStringLiteral("gui_deviceDisconnectedInsertNext"));
    QVERIFY(sim.plugAsModel(QStringLiteral("tests/fixtures/device/apply_series.json")));
    QTRY_COMPARE_WITH_TIMEOUT(series.result(kImeiA), QStringLiteral("success"), 30000);
    QCOMPARE(series.state->configuredImeis(), (QStringList{kImeiB, kImeiA}));
    QCOMPARE(series.state->deviceOutcome(), DeviceOutcome::succeeded);
    QVERIFY(m_screen.calls.isEmpty());
    QCOMPARE(m_toasts.texts.count(text("gui_checkDeviceConnected")), 2);
    QVERIFY(sim.receivedBy(QStringLiteral("8612345678900011")).endsWith(kSeriesRun));
    m_presenter.closeAll();
    QTest::qWait(100);
    for (const QString& imei : {kImeiB, kImeiA}) {
      QCOMPARE(series.statuses(imei),
               (QStringList{"W: TIMER,30=CommandStatus.success", "W: SERVER,1=CommandStatus.success",
                            "W: GPRS,1=CommandStatus.success", "W: APN,internet=CommandStatus.success"}));
    }
  }

  // How a device's turn ends is what the page says: a run with a failed command is a failure, and a device whose
  // question is declined keeps the result of its last run.
  void finishState() {
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/apply_series.json"));
    QVERIFY(sim.start());
    ApplySeries series({sim.link()}, writeConfigFile("series.json", Json::array({entry("Bad", "BOGUS,1", true, 0)})),
                       QStringLiteral("TX418"), 0, &m_language);
    testsupport::await(series.state->_tryConnection(), 30000);
    QCOMPARE(series.result(kImeiA), QStringLiteral("failed"));
    QCOMPARE(series.state->deviceOutcome(), DeviceOutcome::failed);
    QCOMPARE(series.state->instructionKey(), QStringLiteral("gui_configFailedPullOutNext"));
    QCOMPARE(series.state->illustration(), QStringLiteral("assets/img_serialcon_failed@2x.png"));
    m_screen.reconfigureAnswer = false;
    testsupport::await(series.state->_tryConnection(), 30000);
    QCOMPARE(m_screen.calls, QStringList{"showReconfigureConfirmDialog " + kImeiA});
    QCOMPARE(series.state->deviceOutcome(), DeviceOutcome::failed);
  }

  // With an unrelated port listed and the chosen one absent, a polling run makes exactly 10 tries, stops, and the
  // monitor starts the next run at 0.
  void tenTriesThenMonitor() {
    clock_source::setTimeScale(0.05);
    testsupport::DeviceSimulatorProcess other(QStringLiteral("tests/fixtures/device/apply_series.json"));
    QVERIFY(other.start());
    const QString absent = testsupport::workDir() + QStringLiteral("/ttyAbsent");
    ApplySeries series({absent, other.link()}, writeConfigFile("series.json", seriesCommands()),
                       QStringLiteral("TX418"), 0, &m_language);
    series.state->setSelectedPort(absent);
    CommunicationManager::instance().handleSerialConnectionState(absent, false, QStringLiteral("串口设备已移除"));
    QVERIFY(series.reconnection().isPollingForDevice());
    QVERIFY(sawLine(QStringLiteral("Reached maximum reconnection attempts"), 20000));
    QVERIFY(QTest::qWaitFor([&] { return countLines(QStringLiteral("Attempting reconnection (")) >= 11; }, 20000));
    QStringList tries;
    for (const QString& line : std::as_const(m_lines)) {
      if (line.startsWith(QStringLiteral("Attempting reconnection ("))) tries << line.mid(25, line.indexOf('/') - 25);
    }
    QCOMPARE(tries.mid(0, 11), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "1"}));
    QVERIFY(m_lines.contains(QStringLiteral("Serial device insertion detected, restarting reconnection")));
    QVERIFY(!other.received().contains("CHECK"));
  }

  // The reopen goes to the port part of the picker text, at 921600 when the baud text is no number.
  void reconnectTarget_data() {
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("lineSpeed");
    QTest::newRow("baud text x") << ""
                                 << "x"
                                 << "baud 921600";
    QTest::newRow("description after the name") << " - Simulator"
                                                << "115200"
                                                << "baud 115200";
  }
  void reconnectTarget() {
    QFETCH(QString, suffix);
    QFETCH(QString, baud);
    QFETCH(QString, lineSpeed);
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/apply_series.json"));
    QVERIFY(sim.start());
    ApplySeries series({sim.link()}, writeConfigFile("series.json", seriesCommands()), QStringLiteral("TX418"), 0,
                       &m_language);
    series.state->setSelectedPort(sim.link() + suffix);
    series.state->setSelectedBaudRate(baud);
    QVERIFY(testsupport::await(series.reconnection().attemptDeviceReturn(), 10000));
    QCOMPARE(sim.control(QStringLiteral("baud"), QStringLiteral("baud")), lineSpeed);
    // The reopen's own close of the port was no loss.
    QVERIFY(!series.state->isWaitingForDevice());
  }

  // A binding that fails after the port reopened: the port is closed and the page waits again with the polling
  // running, so the next device is still run.
  void failedBindingThenNextDevice() {
    clock_source::setTimeScale(0.2);
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/apply_series.json"));
    QVERIFY(sim.start());
    ApplySeries series({sim.link()}, writeConfigFile("series.json", seriesCommands()), QStringLiteral("TX418"), 0,
                       &m_language);
    testsupport::await(series.state->_tryConnection(), 30000);
    // The link goes to a provider whose port is never open: its binding fails.
    SerialPortProvider elsewhere(SerialPortNotificationSimulator::instance(),
                                 std::make_shared<OnePortEnumerator>(QStringLiteral("/dev/ttyKVnone")));
    CommunicationManager::instance().setSerialPortProvider(&elsewhere);
    CommunicationManager::instance().handleSerialConnectionState(sim.link(), false, QStringLiteral("串口设备已移除"));
    QVERIFY(sawLine(QStringLiteral("Communication manager reconnection failed"), 10000));
    QTRY_VERIFY_WITH_TIMEOUT(series.reconnection().isPollingForDevice(), 5000);
    QVERIFY(series.state->isWaitingForDevice());
    QVERIFY(sim.unplug());
    CommunicationManager::instance().setSerialPortProvider(&series.ports);
    QVERIFY(sim.plugAsImei(kImeiBFull));
    QTRY_COMPARE_WITH_TIMEOUT(series.result(kImeiB), QStringLiteral("success"), 30000);
    QCOMPARE(series.state->configuredImeis(), (QStringList{kImeiA, kImeiB}));
  }

  // A device pulled out whose loss the link has not reported yet (its watchdog looks every 2 s): the page looks at
  // the port list itself wherever it goes on with the device. Pulled during its run (while a command waits for an
  // answer that never comes), the run's record stays and the page waits for the next device once the run has ended;
  // pulled while the question for a device run before is open, the confirmation runs nothing. Either way the port
  // counts as gone and the file reached the device once.
  void pulledBeforeTheLossIsReported_data() {
    QTest::addColumn<QString>("when");  // "run", "question"
    QTest::addColumn<QString>("result");
    QTest::newRow("during the run") << "run"
                                    << "failed";
    QTest::newRow("while the question is open") << "question"
                                                << "success";
  }
  void pulledBeforeTheLossIsReported() {
    QFETCH(QString, when);
    QFETCH(QString, result);
    clock_source::setTimeScale(0.2);
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/apply_series.json"));
    QVERIFY(sim.start());
    auto system = std::make_shared<PulledBeforeTheWatchdogLooks>(sim.link());
    const bool duringRun = when == QLatin1String("run");
    Json commands = seriesCommands();
    if (duringRun) commands.insert(commands.begin(), entry("Wait", "NOANSWER", true, 0));
    ApplySeries series({sim.link()}, writeConfigFile("series.json", commands), QStringLiteral("TX418"), 0, &m_language,
                       system);
    QString gone;
    if (duringRun) {
      QCoro::Task<void> attempt = series.state->_tryConnection();
      QVERIFY(QTest::qWaitFor([&] { return sim.received().contains("NOANSWER"); }, 30000));
      system->pull();
      testsupport::await(std::move(attempt), 30000);
      gone = QStringLiteral("Port ") + sim.link() + QStringLiteral(" is gone");
    } else {
      testsupport::await(series.state->_tryConnection(), 30000);
      QCOMPARE(series.result(kImeiA), QStringLiteral("success"));
      m_screen.reconfigureAnswer = true;
      m_screen.whileAsked = [system] { system->pull(); };
      testsupport::await(series.state->_tryConnection(), 30000);
      QCOMPARE(m_screen.calls, QStringList{"showReconfigureConfirmDialog " + kImeiA});
      gone = QStringLiteral("Device ") + kImeiA + QStringLiteral(" left while its question was open");
    }
    QVERIFY2(countLines(gone) == 1, qPrintable(m_lines.join('\n')));
    QTRY_VERIFY_WITH_TIMEOUT(series.state->isWaitingForDevice(), 5000);
    QCOMPARE(series.result(kImeiA), result);
    QCOMPARE(series.state->configuredImeis(), QStringList{kImeiA});
    const QByteArray first = duringRun ? "NOANSWER" : "TIMER,30";
    QCOMPARE(sim.received().count(first), 1);
  }

  // A device pulled out while its commands run is not reported (the reports are paused): the page finds its port
  // gone once the run has ended, waits for the next device, and runs it.
  void pulledDuringRun() {
    clock_source::setTimeScale(0.2);
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/apply_series.json"));
    QVERIFY(sim.start());
    Json commands = seriesCommands();
    commands.insert(commands.begin(), entry("Wait", "NOANSWER", true, 0));
    ApplySeries series({sim.link()}, writeConfigFile("series.json", commands), QStringLiteral("TX418"), 0, &m_language);
    auto run = series.state->_tryConnection();
    QVERIFY(QTest::qWaitFor([&] { return sim.received().contains("NOANSWER"); }, 20000));
    QVERIFY(sim.unplug());
    testsupport::await(std::move(run), 30000);
    QCOMPARE(series.result(kImeiA), QStringLiteral("failed"));
    QTRY_VERIFY_WITH_TIMEOUT(series.state->isWaitingForDevice(), 5000);
    writeConfigFile("series.json", seriesCommands());
    QVERIFY(sim.plugAsImei(kImeiBFull));
    QTRY_COMPARE_WITH_TIMEOUT(series.result(kImeiB), QStringLiteral("success"), 40000);
    QCOMPARE(series.state->configuredImeis(), (QStringList{kImeiA, kImeiB}));
    QVERIFY(sim.receivedBy(kImeiBFull).endsWith(kSeriesRun));
  }
};

KORVANE_TEST_MAIN(TestApplyPageSeries)
#include "test_apply_page_series.moc"
