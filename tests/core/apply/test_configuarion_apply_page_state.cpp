// The apply page's model and IMEI checks: their parsing and match rules, and both checks against the real device
// simulator; then the run of one device after another: the manual connection, the file's run and its record per
// IMEI, the question for a device already run, and the series of devices swapped on one port without a button.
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

Q_DECLARE_METATYPE(ConfigDriverFileStatus)

namespace {
using namespace testsupport::apply_series;

class FixedDevice : public CurrentDeviceSource {
 public:
  DeviceItemPtr currentDevice() const override { return device; }
  DeviceItemPtr device;
};

// prefixSuffixEnabled as a table cell: -1 for unset.
DeviceItemPtr item(const QString& modelCode, const QStringList& aliases, int prefixSuffix,
                   const QString& openLogCmd = {}) {
  auto device = std::make_shared<DeviceItem>();
  device->modelCode = modelCode;
  device->mcTypeAlias = aliases;
  device->openLogCmd = openLogCmd;
  if (prefixSuffix >= 0) device->prefixSuffixEnabled = prefixSuffix;
  device->commandPrefix = QStringLiteral("*");
  device->commandSuffix = QStringLiteral("#");
  return device;
}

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

bool noCheckListener() {
  for (const Datalistener& listener : CommunicationManager::instance().dataListeners()) {
    if (listener.label == device_identity_check::kModelCheckLabel ||
        listener.label == device_identity_check::kImeiCheckLabel)
      return false;
  }
  return true;
}
}  // namespace

class TestConfiguarionApplyPageState : public QObject, public ApplyStateFixture {
  Q_OBJECT

  std::unique_ptr<testsupport::DeviceSimulatorProcess> m_sim;
  std::unique_ptr<SerialPortProvider> m_provider;
  FixedDevice m_current;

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

  // The simulator of fixture on the link at 115200.
  bool open(const QString& fixture) {
    m_sim = std::make_unique<testsupport::DeviceSimulatorProcess>(QStringLiteral("tests/fixtures/device/") + fixture);
    if (!m_sim->start()) return false;
    m_provider = std::make_unique<SerialPortProvider>(SerialPortNotificationSimulator::instance(),
                                                      std::make_shared<OnePortEnumerator>(m_sim->link()));
    testsupport::await(m_provider->refreshAvailablePorts());
    CommunicationManager::instance().setSerialPortProvider(m_provider.get());
    if (testsupport::await(m_provider->connectPort(m_sim->link())) != 0) return false;
    return testsupport::await(CommunicationManager::instance().setupSerialPortConnection(m_sim->link(), 115200));
  }

 private slots:
  void initTestCase() { QVERIFY(startFixture({QStringLiteral("zh"), QStringLiteral("en")})); }
  void init() { beginCase(); }
  void cleanup() {
    endCase();
    m_sim.reset();
    m_provider.reset();
  }

  // Commands are written "name|command|isConfigCommand|sort" (an empty field: the key is absent).
  void commandPlan_data() {
    QTest::addColumn<int>("variant");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QString>("error");
    const int serial = int(config_command_plan::Variant::serial);
    const int bluetooth = int(config_command_plan::Variant::bluetooth);
    const QStringList mixed{"A|A1|true|2", "B|SET,apn,x|true|1", "C|C1|true|", "D|D1|false|0", "E|E,APN|false|3"};
    QTest::newRow("serial order") << serial << mixed << QStringList{"A", "C", "D", "B", "E"} << "";
    QTest::newRow("serial: APN in the name only")
        << serial << QStringList{"APN name|X1|true|1", "Y|Y1|true|2"} << QStringList{"APN name", "Y"} << "";
    QTest::newRow("bluetooth sort 2, absent, 1")
        << bluetooth << QStringList{"S2|S2|true|2", "SN|SN|true|", "S1|S1|true|1"} << QStringList{"S1", "S2", "SN"}
        << "";
    QTest::newRow("bluetooth: APN in the name, any case, then custom")
        << bluetooth << QStringList{"set Apn|X1|true|1", "P|P1|true|2", "Cu|CU,APN|false|0"}
        << QStringList{"P", "set Apn", "Cu"} << "";
    QTest::newRow("serial: without isConfigCommand nothing is sent")
        << serial << QStringList{"N|N1||1", "K|K1|true|2", "Q|Q1|\"yes\"|3"} << QStringList{"K"} << "";
    QTest::newRow("only custom commands") << serial << QStringList{"D|D1|false|0"} << QStringList{} << "";
    QTest::newRow("bluetooth only custom") << bluetooth << QStringList{"D|D1|false|0"} << QStringList{} << "";
    QTest::newRow("sort is text") << serial << QStringList{"A|A1|true|\"x\""} << QStringList{} << "sort";
    QTest::newRow("name is a number") << bluetooth << QStringList{"7|A1|true|1"} << QStringList{} << "name";
  }
  void commandPlan() {
    QFETCH(int, variant);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, order);
    QFETCH(QString, error);
    Json list = Json::array();
    for (const QString& c : commands) {
      const QStringList f = c.split(QLatin1Char('|'));
      Json entry = Json::object();
      // A purely numeric name is written as a number: a value of the wrong type.
      bool numeric = false;
      const int asNumber = f[0].toInt(&numeric);
      entry["name"] = numeric ? Json(asNumber) : Json(f[0].toStdString());
      entry["command"] = f[1].toStdString();
      entry["commandKey"] = "key_" + f[0].toStdString();
      if (!f[2].isEmpty()) entry["isConfigCommand"] = json::parse(f[2]);
      if (!f[3].isEmpty()) entry["sort"] = json::parse(f[3]);
      list.push_back(entry);
    }
    QString why;
    const auto plan =
        config_command_plan::fromDocument(Json{{"commands", list}}, config_command_plan::Variant(variant), &why);
    if (!error.isEmpty()) {
      QVERIFY(!plan);
      QVERIFY2(why.contains(error), qPrintable(why));
      return;
    }
    QVERIFY2(plan, qPrintable(why));
    QCOMPARE(plan->hasConfigCommands, !order.isEmpty());
    QStringList names;
    for (const CommandItem& item : plan->items) {
      names << (variant == int(config_command_plan::Variant::serial) ? item.name : item.name.mid(4));
      QCOMPARE(item.status, CommandStatus::pending);
      QVERIFY(!item.isQueryCommand);
    }
    QCOMPARE(names, order);
  }

  void commandPlanItems() {
    const Json document = json::parse(QByteArrayLiteral(R"({"commands": [
      {"id": 41, "name": "Interval", "command": "GPS,ON,40", "commandKey": "cmd_41", "isConfigCommand": true,
       "isNeedResponse": true, "executeFlags": ["OK"], "prefix": "#", "suffix": "!"},
      {"name": "Ping", "command": "PING", "isConfigCommand": false, "isNeedResponse": true}]})"));
    const auto serial = config_command_plan::fromDocument(document, config_command_plan::Variant::serial, nullptr);
    QVERIFY(serial);
    QCOMPARE(serial->items.size(), 2);
    QCOMPARE(serial->items[0].name, "Interval");
    QCOMPARE(serial->items[0].key, "cmd_41");
    QCOMPARE(serial->items[0].commandContent, "GPS,ON,40");
    QCOMPARE(serial->items[0].executeFlags, QStringList{"OK"});
    QVERIFY(serial->items[0].isNeedResponse);
    QVERIFY(!serial->items[1].isNeedResponse);
    QVERIFY(serial->log.isEmpty());

    const auto ble = config_command_plan::fromDocument(document, config_command_plan::Variant::bluetooth, nullptr);
    QVERIFY(ble);
    QCOMPARE(ble->items[0].name, "cmd_41");
    QCOMPARE(ble->items[0].key, "41");
    QCOMPARE(ble->items[1].name, "Ping");
    QCOMPARE(ble->items[1].key, "0");
    QVERIFY(!ble->items[1].isNeedResponse);
    QCOMPARE(ble->log,
             (QStringList{"Checking command: name=\"INTERVAL\", command=\"GPS,ON,40\" -> Identified as "
                          "non-APN command",
                          "Sorted command execution sequence:", "Non-APN commands (1 items):", "  1. Interval",
                          "APN commands (0 items):", "Final execution sequence:", "  1. Interval", "  2. Ping"}));

    QList<CommandItem> done = serial->items;
    done[0] = done[0].withStatus(CommandStatus::success, QStringLiteral("OK"));
    QCOMPARE(config_command_plan::recordLines(done),
             (QStringList{"命令 1: Interval - 状态: CommandStatus.success - 响应: OK",
                          "命令 2: Ping - 状态: CommandStatus.pending - 响应: "}));
    QString why;
    QVERIFY(!config_command_plan::fromDocument(Json::array(), config_command_plan::Variant::serial, &why));
    QVERIFY(!why.isEmpty());
  }

  void parseVersion_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("model");
    QTest::newRow("reply") << "VERSION:TX418_V1.2.0\r\n"
                           << "TX418_V120";
    QTest::newRow("text before") << "ok VERSION: K71 V1"
                                 << " K71 V1";
    QTest::newRow("echo only") << "VERSION"
                               << "";
    QTest::newRow("no VERSION") << "TX418_V1.2.0"
                                << "";
  }
  void parseVersion() {
    QFETCH(QString, text);
    QFETCH(QString, model);
    QCOMPARE(ConfiguarionApplyPageState::_parseVersionResponse(text), model);
  }

  void parseImei_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("imei");
    QTest::newRow("15 digits") << "IMEI:861234567890123"
                               << "861234567890123";
    QTest::newRow("16 digits: the first 15") << "IMEI:8612345678901234"
                                             << "861234567890123";
    QTest::newRow("blanks and dashes joined") << "IMEI: 8612-3456 7890-123"
                                              << "861234567890123";
    QTest::newRow("12 digits: no IMEI") << "IMEI: 8612-3456 7890"
                                        << "";
    QTest::newRow("IMEI: at the end") << "CHECK:OK,IMEI:"
                                      << "";
    QTest::newRow("no digits") << "IMEI:none"
                               << "";
    QTest::newRow("no IMEI:") << "861234567890123"
                              << "";
  }
  void parseImei() {
    QFETCH(QString, text);
    QFETCH(QString, imei);
    QCOMPARE(ConfiguarionApplyPageState::_parseImeiResponse(text), imei);
  }

  // Blanks dropped and letters lower-cased on every side, aliases included; a reply that is only a part of the
  // code, empty aliases and aliases that only repeat part of the model's own code let no other device through.
  void modelMatch_data() {
    QTest::addColumn<QString>("modelCode");
    QTest::addColumn<QStringList>("aliases");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("matches");
    QTest::newRow("code with a blank") << "TX 418" << QStringList() << "TX418_V120" << true;
    QTest::newRow("reply part of the code") << "TX418" << QStringList() << "TX4" << false;
    QTest::newRow("other model") << "TX418" << QStringList() << "MB726_V20" << false;
    QTest::newRow("empty alias") << "TX418" << QStringList{""} << "MB726_V20" << false;
    QTest::newRow("blank alias") << "TX418" << QStringList{" "} << "MB726_V20" << false;
    QTest::newRow("alias with a blank") << "K7" << QStringList{"K 71"} << "K71_V10" << true;
    QTest::newRow("alias with capitals") << "X1" << QStringList{"MB726"} << "MB726_V20" << true;
    QTest::newRow("alias inside the code") << "TX418" << QStringList{"tx4"} << "MB726_V20" << false;
    QTest::newRow("empty reply") << "TX418" << QStringList{"tx4"} << "" << false;
  }
  void modelMatch() {
    QFETCH(QString, modelCode);
    QFETCH(QStringList, aliases);
    QFETCH(QString, reply);
    QFETCH(bool, matches);
    QCOMPARE(ConfiguarionApplyPageState::modelMatches(modelCode, aliases, reply), matches);
  }

  void modelCheckWithoutLink() {
    ConfiguarionApplyPageState state(&m_current, pageServices(nullptr, nullptr, nullptr, nullptr));
    QVERIFY(!testsupport::await(state._verifyDeviceModel(item("TX418", {}, -1))));
  }

  // What the device receives and whether it passes. An echo before the reply, a reply in pieces split inside
  // "VERSION", and the QS600 family's wake-ups.
  void modelCheck_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("modelCode");
    QTest::addColumn<QStringList>("aliases");
    QTest::addColumn<int>("prefixSuffix");
    QTest::addColumn<QString>("openLog");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("matches");
    QTest::newRow("echo, unset: bare") << "apply_tx418.json"
                                       << "TX 418" << QStringList() << -1 << "" << QByteArray("LOG,0\r\nVERSION\r\n")
                                       << true;
    QTest::newRow("0: bare, log command")
        << "apply_tx418.json"
        << "TX418" << QStringList() << 0 << "LOG,1" << QByteArray("LOG,0\r\nLOG,1\r\nVERSION\r\n") << true;
    QTest::newRow("2: bare") << "apply_tx418.json"
                             << "TX418" << QStringList() << 2 << "" << QByteArray("LOG,0\r\nVERSION\r\n") << true;
    QTest::newRow("1: prefix and suffix, two GPSON")
        << "apply_qs600.json"
        << "qs600x" << QStringList{"QS600"} << 1 << "" << QByteArray("*GPSON#\r\n*GPSON#\r\n*LOG,0#\r\n*VERSION#\r\n")
        << true;
    QTest::newRow("split inside VERSION")
        << "apply_split.json"
        << "TX418" << QStringList() << -1 << "" << QByteArray("LOG,0\r\nVERSION\r\n") << true;
    QTest::newRow("other model, alias inside the code")
        << "apply_mb726.json"
        << "TX418" << QStringList{"tx4", ""} << -1 << "" << QByteArray("LOG,0\r\nVERSION\r\n") << false;
    QTest::newRow("no reply") << "silent.json"
                              << "TX418" << QStringList() << -1 << "" << QByteArray("LOG,0\r\nVERSION\r\n") << false;
  }
  void modelCheck() {
    QFETCH(QString, fixture);
    QFETCH(QString, modelCode);
    QFETCH(QStringList, aliases);
    QFETCH(int, prefixSuffix);
    QFETCH(QString, openLog);
    QFETCH(QByteArray, received);
    QFETCH(bool, matches);
    // The check's own polls and pauses, shortened where the device answers at once or never.
    clock_source::setTimeScale(fixture == QStringLiteral("apply_split.json") ? 1.0 : 0.3);
    QVERIFY(open(fixture));
    ConfiguarionApplyPageState state(&m_current, pageServices(nullptr, nullptr, nullptr, nullptr));
    state.setCommunicationManager(&CommunicationManager::instance());
    QCOMPARE(testsupport::await(state._verifyDeviceModel(item(modelCode, aliases, prefixSuffix, openLog)), 15000),
             matches);
    QVERIFY(m_sim->waitForReceived(received.size()));
    QCOMPARE(m_sim->received(), received);
    QVERIFY(noCheckListener());
    QCOMPARE(state.versionReceived(), fixture != QStringLiteral("silent.json"));
    if (state.versionReceived()) QVERIFY(state.versionResponse()->startsWith(QStringLiteral("VERSION:")));
  }

  // The link gone before the check: nothing is sent, the check fails, no listener stays.
  void modelCheckUnplugged() {
    QVERIFY(open(QStringLiteral("apply_tx418.json")));
    QVERIFY(testsupport::await(CommunicationManager::instance().disconnect()));
    ConfiguarionApplyPageState state(&m_current, pageServices(nullptr, nullptr, nullptr, nullptr));
    state.setCommunicationManager(&CommunicationManager::instance());
    QVERIFY(!testsupport::await(state._verifyDeviceModel(item("TX418", {}, -1)), 15000));
    QVERIFY(!m_sim->received().contains("VERSION"));
    QVERIFY(noCheckListener());
  }

  // The page left while the device is still asked: the check gives up, its listener is gone, its result is none.
  void checksAfterThePageWasLeft() {
    QVERIFY(open(QStringLiteral("silent.json")));
    ConfiguarionApplyPageState state(&m_current, pageServices(nullptr, nullptr, nullptr, nullptr));
    state.setCommunicationManager(&CommunicationManager::instance());
    auto model = state._verifyDeviceModel(item("TX418", {}, -1));
    auto imei = state._collectImeiInfo(&CommunicationManager::instance(), std::nullopt, std::nullopt);
    state.markDisposed();
    QVERIFY(!testsupport::await(std::move(model), 15000));
    QVERIFY(!testsupport::await(std::move(imei), 15000));
    QVERIFY(noCheckListener());
    QVERIFY(!state.versionReceived());
  }

  // Another exchange keeps the link past the lease's bound: neither check writes anything, both fail.
  void checksWriteNothingWithoutTheLink() {
    QVERIFY(open(QStringLiteral("apply_tx418.json")));
    clock_source::setTimeScale(0.005);
    const auto scale = qScopeGuard([] { clock_source::setTimeScale(1.0); });
    LinkLease::HoldPtr stalled = CommunicationManager::instance().conversation().tryTake(QStringLiteral("stalled"));
    QVERIFY(stalled);
    ConfiguarionApplyPageState state(&m_current, pageServices(nullptr, nullptr, nullptr, nullptr));
    state.setCommunicationManager(&CommunicationManager::instance());
    QVERIFY(!testsupport::await(state._verifyDeviceModel(item("TX418", {}, -1)), 15000));
    QVERIFY(!testsupport::await(state._collectImeiInfo(&CommunicationManager::instance(), std::nullopt, std::nullopt),
                                15000));
    QVERIFY2(m_sim->received().isEmpty(), m_sim->received().constData());
    QVERIFY(noCheckListener());
  }

  // The model check and the IMEI check are each one conversation on the link: another writer that asks for the link
  // once the check's first command reached the device (which answers 600 ms late, in pieces) writes only after the
  // answer to the check's question (VERSION, CHECK) came and the check ended.
  void checksHoldTheLink_data() {
    QTest::addColumn<bool>("version");
    QTest::newRow("model check") << true;
    QTest::newRow("IMEI check") << false;
  }
  void checksHoldTheLink() {
    QFETCH(bool, version);
    QVERIFY(open(QStringLiteral("apply_tx418.json")));
    QCOMPARE(m_sim->control(QStringLiteral("delay 600"), QStringLiteral("ok")), QStringLiteral("ok delay"));
    QCOMPARE(m_sim->control(QStringLiteral("pieces 4 20"), QStringLiteral("ok")), QStringLiteral("ok pieces"));
    CommunicationManager& link = CommunicationManager::instance();
    ConfiguarionApplyPageState state(&m_current, pageServices(nullptr, nullptr, nullptr, nullptr));
    state.setCommunicationManager(&link);
    const QByteArray question = version ? QByteArray("VERSION") : QByteArray("CHECK");
    std::optional<testsupport::LinkProbe> probe;
    if (version) {
      auto check = state._verifyDeviceModel(item("TX418", {}, -1));
      QTRY_VERIFY_WITH_TIMEOUT(testsupport::arrivalOf(*m_sim, "LOG,0").has_value(), 10000);
      probe.emplace(link, QStringLiteral("PROBE"));
      QVERIFY(testsupport::await(std::move(check), 15000));
    } else {
      auto check = state._collectImeiInfo(&link, std::nullopt, std::nullopt);
      QTRY_VERIFY_WITH_TIMEOUT(testsupport::arrivalOf(*m_sim, "CHECK").has_value(), 10000);
      probe.emplace(link, QStringLiteral("PROBE"));
      QCOMPARE(testsupport::await(std::move(check), 15000).value_or(QString()), QStringLiteral("861234567890123"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(probe->isDone() && testsupport::arrivalOf(*m_sim, "PROBE"), 10000);
    QStringList order;
    for (const auto& arrival : m_sim->timeline()) order << QString::fromLatin1(arrival.command);
    const std::optional<qint64> asked = testsupport::arrivalOf(*m_sim, question);
    const std::optional<qint64> probed = testsupport::arrivalOf(*m_sim, "PROBE");
    QVERIFY2(asked && probed && *probed >= *asked + 600,
             qPrintable(QStringLiteral("%1; %2").arg(
                 asked && probed ? QString::number(*probed - *asked) : QStringLiteral("-"), order.join(' '))));
  }

  void imeiCheck_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("prefixSuffix");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("imei");  // "" for none
    QTest::newRow("16 digits, echo") << "apply_tx418.json" << -1 << QByteArray("CHECK\r\n") << "861234567890123";
    QTest::newRow("prefix and suffix, digits broken by blank and dashes")
        << "apply_qs600.json" << 1 << QByteArray("*CHECK#\r\n") << "861234567890124";
    QTest::newRow("split inside IMEI:") << "apply_split.json" << 0 << QByteArray("CHECK\r\n") << "861234567890125";
    QTest::newRow("IMEI: at the end") << "apply_mb726.json" << -1 << QByteArray("CHECK\r\n") << "";
    // 13 digits have come when the polls end, the rest of the line not yet: no IMEI.
    QTest::newRow("line still cut") << "apply_cut_check.json" << -1 << QByteArray("CHECK\r\n") << "";
    QTest::newRow("no reply") << "silent.json" << -1 << QByteArray("CHECK\r\n") << "";
  }
  void imeiCheck() {
    QFETCH(QString, fixture);
    QFETCH(int, prefixSuffix);
    QFETCH(QByteArray, received);
    QFETCH(QString, imei);
    clock_source::setTimeScale(fixture == QStringLiteral("apply_split.json") ? 1.0 : 0.3);
    QVERIFY(open(fixture));
    const DeviceItemPtr device = item(QStringLiteral("TX418"), {}, prefixSuffix);
    m_current.device = device;
    ConfiguarionApplyPageState state(&m_current, pageServices(nullptr, nullptr, nullptr, nullptr));
    const std::optional<QString> got = testsupport::await(
        state._collectImeiInfo(&CommunicationManager::instance(), device->commandPrefix, device->commandSuffix), 15000);
    QCOMPARE(got.value_or(QString()), imei);
    QCOMPARE(got.has_value(), !imei.isEmpty());
    QVERIFY(m_sim->waitForReceived(received.size()));
    QCOMPARE(m_sim->received(), received);
    QVERIFY(noCheckListener());
  }

  // The start of a line from before the port was reported lost or opened again is never finished by what comes
  // after: a cut IMEI and the next device's digits make no IMEI. The same for the version line.
  void checksStartAfreshOnAnotherDevice_data() {
    QTest::addColumn<bool>("version");
    QTest::newRow("IMEI") << false;
    QTest::newRow("version") << true;
  }
  void checksStartAfreshOnAnotherDevice() {
    QFETCH(bool, version);
    clock_source::setTimeScale(0.1);
    QVERIFY(open(QStringLiteral("silent.json")));
    CommunicationManager& link = CommunicationManager::instance();
    ConfiguarionApplyPageState state(&m_current, pageServices(nullptr, nullptr, nullptr, nullptr));
    state.setCommunicationManager(&link);
    const QString port = m_sim->link();
    // Fed while the check waits: a cut line, the port reported back (another device), and that device's line.
    const auto feed = [&link, port](const QByteArray& cut, const QByteArray& next) {
      link.notifyDataReceived(cut);
      link.handleSerialConnectionState(port, true, QString());
      link.notifyDataReceived(next);
    };
    if (version) {
      auto check = state._verifyDeviceModel(item("TX418", {}, -1));
      QVERIFY(QTest::qWaitFor([&] { return m_sim->received().contains("VERSION"); }, 10000));
      feed("VERSION:TX4", "18_V1\r\n");
      QVERIFY(!testsupport::await(std::move(check), 15000));
    } else {
      auto check = state._collectImeiInfo(&link, std::nullopt, std::nullopt);
      feed("IMEI:8640000000", "00777;\r\n");
      QCOMPARE(testsupport::await(std::move(check), 15000).value_or(QString()), QString());
    }
    QVERIFY(noCheckListener());
  }

  // The driver card's faces on a system where every driver counts as installed (Linux), and what an installed
  // driver leaves: the model's baud rate (or 921600) chosen, the ports listed, none chosen.
  void driverCheck_data() {
    QTest::addColumn<QString>("modelCode");  // "-": no file
    QTest::addColumn<ConfigDriverFileStatus>("status");
    QTest::addColumn<QString>("messageKey");
    QTest::addColumn<QString>("baud");
    QTest::newRow("no file") << "-" << ConfigDriverFileStatus::notExist << "gui_driverErrorTitle"
                             << "";
    QTest::newRow("model not found") << "NOPE1" << ConfigDriverFileStatus::notExist << "gui_noSupportDriver"
                                     << "";
    QTest::newRow("no driver URL") << "TK100" << ConfigDriverFileStatus::notExist << "gui_driverErrorTitle"
                                   << "";
    QTest::newRow("installed, model's rate") << "QS600" << ConfigDriverFileStatus::installed << ""
                                             << "115200";
    QTest::newRow("installed, no rate") << "TX950" << ConfigDriverFileStatus::installed << ""
                                        << "921600";
  }
  void driverCheck() {
    QFETCH(QString, modelCode);
    QFETCH(ConfigDriverFileStatus, status);
    QFETCH(QString, messageKey);
    QFETCH(QString, baud);
    QTemporaryDir folder;
    LinuxWindowsTools tools;
    DriverService drivers(tools, ApiConfig::instance());
    drivers.initialize(folder.filePath(QStringLiteral("drivers")));
    CurrentDeviceProvider devices{ConfigManager::instance()};
    if (modelCode != QStringLiteral("-")) {
      auto file = std::make_shared<ConfigurationFile>();
      file->modelCode = modelCode;
      devices.setConfigFile(file);
    }
    SerialPortProvider ports(SerialPortNotificationSimulator::instance(),
                             std::make_shared<OnePortEnumerator>(QStringLiteral("/dev/ttyKV0")));
    ConfiguarionApplyPageState state(&devices, pageServices(&devices, &m_language, &drivers, &ports));
    testsupport::await(state._initBeforeBuild(), 20000);
    QCOMPARE(state.driverStatus(), status);
    QCOMPARE(state.driverErrorMessage().value_or(QString()),
             messageKey.isEmpty() ? QString() : m_language.translate(messageKey));
    QCOMPARE(state.selectedBaudRate(), baud);
    QVERIFY(state.selectedPort().isEmpty());
    if (status == ConfigDriverFileStatus::installed) {
      QCOMPARE(state.availablePorts(), QStringList{"/dev/ttyKV0"});
      QCOMPARE(devices.currentDevice()->baudRate, baud);
      QCOMPARE(state.baudRateEntries(),
               (QStringList{"9600", "19200", "38400", "57600", "115200", "921600"}).mid(0, baud == "921600" ? 6 : 5));
    }
  }

  // An install that fails leaves the install button with its message, through another failed install too; one that
  // works runs the whole check again, which drops the message.
  void driverInstallFailsThenWorks() {
    QTemporaryDir folder;
    const QString drivers = folder.filePath(QStringLiteral("drivers"));
    testsupport::writeFile(drivers + QStringLiteral("/QS600/drv.inf"), "[Version]");
    testsupport::writeFile(drivers + QStringLiteral("/QS600/setup.exe"), "MZ");
    RecordingWindowsTools tools;
    tools.driverStoreRun = {0, "nothing installed", {}};
    tools.startRefusal = QStringLiteral("refused");
    DriverService service(tools, ApiConfig::instance());
    service.initialize(drivers);
    CurrentDeviceProvider devices{ConfigManager::instance()};
    auto file = std::make_shared<ConfigurationFile>();
    file->modelCode = QStringLiteral("QS600");
    devices.setConfigFile(file);
    ConfiguarionApplyPageState state(&devices, pageServices(&devices, &m_language, &service, nullptr));
    testsupport::await(state._initBeforeBuild(), 20000);
    QCOMPARE(state.driverStatus(), ConfigDriverFileStatus::notInstalled);
    QVERIFY(!state.driverErrorMessage());
    for (int i = 0; i < 2; ++i) {
      testsupport::await(state.installDriverAndRecheck(), 20000);
      QCOMPARE(state.driverStatus(), ConfigDriverFileStatus::notInstalled);
      QCOMPARE(state.driverErrorMessage().value_or(QString()), m_language.translate("gui_driverInstallFailed"));
    }
    tools.startRefusal.clear();
    tools.driverStoreRun = {0, "Original Name: drv.inf", {}};
    // The installer's waits (seconds each) shortened.
    clock_source::setTimeScale(0.001);
    testsupport::await(state.installDriverAndRecheck(), 30000);
    clock_source::setTimeScale(1);
    QCOMPARE(state.driverStatus(), ConfigDriverFileStatus::installed);
    QVERIFY(!state.driverErrorMessage());
    QCOMPARE(tools.started.size(), 1);
  }

  // The baud menu takes a rate that is not a number first; the port field shows a vanished port as it is.
  void pickers() {
    FixedDevice current;
    current.device = item(QStringLiteral("X"), {}, -1);
    current.device->baudRate = QStringLiteral("fast");
    ConfiguarionApplyPageState state(&current, pageServices(nullptr, &m_language, nullptr, nullptr));
    QCOMPARE(state.baudRateEntries(), (QStringList{"fast", "9600", "19200", "38400", "57600", "115200"}));
    state.setSelectedPort(QStringLiteral("/dev/ttyGone"));
    QCOMPARE(state._getDisplayTextForPort(state.selectedPort()), QStringLiteral("/dev/ttyGone"));
    QVERIFY(state._isSpecialSerialPortValue(m_language.translate("gui_pleaseSelectSerialport")));
    QVERIFY(!state._isSpecialSerialPortValue(QStringLiteral("/dev/ttyUSB0")));
  }

  // --- one device after another ---

  void recordTableWidth_data() {
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("width");
    QTest::newRow("narrow: at least 800") << 900 << 800;
    QTest::newRow("0.8 below 1200") << 1100 << 880;
    QTest::newRow("0.7 from 1200") << 1200 << 840;
    QTest::newRow("0.7 below 1600") << 1599 << 1119;
    QTest::newRow("0.6 from 1600") << 1600 << 960;
    QTest::newRow("wide: at most 1200") << 2560 << 1200;
  }
  void recordTableWidth() {
    QFETCH(int, window);
    QFETCH(int, width);
    QCOMPARE(ConfiguarionApplyPageState::recordTableWidth(window), width);
  }

  // The file's run: the commands in the rule's order, framed only when the model switches prefix and suffix on,
  // strict matching with the pacing of the file's model, the runner back on its standard settings afterwards, and
  // the device's record with every command's status.
  void applyRun_data() {
    QTest::addColumn<QString>("fileModel");
    QTest::addColumn<int>("prefixSuffix");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QByteArray>("run");
    QTest::addColumn<QString>("control");  // the simulator's control line (replies in pieces, or late); empty: none
    QTest::newRow("other model, bare") << "TX418" << 0 << "200 ms, 3 s, strictness 2" << kSeriesRun << QString();
    QTest::newRow("qs600 family in small letters, framed")
        << "qs600-lite" << 1 << "300 ms, 5 s, strictness 2"
        << QByteArray("*TIMER,30#\r\n*SERVER,1#\r\n*GPRS,1#\r\n*APN,internet#\r\n") << QString();
    // The checks and the run with every reply in pieces, and late.
    QTest::newRow("other model, bare, replies in pieces of 3")
        << "TX418" << 0 << "200 ms, 3 s, strictness 2" << kSeriesRun << QStringLiteral("pieces 3 60");
    QTest::newRow("other model, bare, replies 1.5 s late")
        << "TX418" << 0 << "200 ms, 3 s, strictness 2" << kSeriesRun << QStringLiteral("delay 1500");
  }
  void applyRun() {
    QFETCH(QString, fileModel);
    QFETCH(int, prefixSuffix);
    QFETCH(QString, settings);
    QFETCH(QByteArray, run);
    QFETCH(QString, control);
    // The page's own pauses and polls, shortened where the device answers whole and at once.
    clock_source::setTimeScale(control.isEmpty() ? 0.3 : 1.0);
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/apply_series.json"));
    QVERIFY(sim.start());
    if (!control.isEmpty()) QVERIFY(sim.control(control, "ok").startsWith(QStringLiteral("ok")));
    ApplySeries series({sim.link()}, writeConfigFile("series.json", seriesCommands()), fileModel, prefixSuffix,
                       &m_language);
    testsupport::await(series.state->_tryConnection(), 60000);
    QCOMPARE(series.state->configuredImeis(), QStringList{kImeiA});
    QCOMPARE(series.result(kImeiA), QStringLiteral("success"));
    QCOMPARE(m_presenter.settings, QStringList{settings});
    // Nothing of the apply's settings is left for the next run made without any.
    QCOMPARE(CommandExecutionController::instance().prepare({}, {}, nullptr)->settings(),
             CommandRunSettings::standard());
    QVERIFY(sim.received().endsWith(run));
    QCOMPARE(series.statuses(kImeiA),
             (QStringList{"W: TIMER,30=CommandStatus.success", "W: SERVER,1=CommandStatus.success",
                          "W: GPRS,1=CommandStatus.success", "W: APN,internet=CommandStatus.success"}));
    QVERIFY(series.state->isCurrentDeviceFinished());
    QVERIFY(series.state->isConnected());
    QVERIFY(!series.state->isWaitingForDevice());
    QVERIFY(!CommunicationManager::instance().isMonitoringPaused());
    QVERIFY(m_lines.contains(QStringLiteral("设备配置完成: TX418, 结果: 成功")));
    QVERIFY(m_lines.contains(QStringLiteral("连接成功，设备: TX418, 端口: ") + sim.link() +
                             QStringLiteral(", 波特率: 115200")));
    // The dialog's close report changes nothing of the record.
    m_presenter.closeAll();
    QTest::qWait(100);
    QCOMPARE(series.statuses(kImeiA).size(), 4);
  }

  // A custom command is sent without waiting for its reply, yet the device may refuse it within its reply window: its
  // refusal, whole or in pieces, at once or 1.5 s late (after the 200 ms the command is given at least), fails it and
  // the device's result, and the record holds the device's word. One that the device answers or leaves unanswered
  // within its window succeeds.
  void customCommandRefusedWithinItsWindow_data() {
    QTest::addColumn<QString>("answer");   // the simulator's answer to WHERE; empty: the silent NOANSWER instead
    QTest::addColumn<QString>("control");  // the simulator's control line (late, pieces); empty: none
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("text");  // "sent": the runner's text for a command sent
    QTest::addColumn<QString>("result");
    QTest::newRow("ERROR# at once") << "ERROR#" << QString() << "failed"
                                    << "R: ERROR#"
                                    << "failed";
    QTest::newRow("ERROR# 1.5 s late") << "ERROR#"
                                       << "delay 1500"
                                       << "failed"
                                       << "R: ERROR#"
                                       << "failed";
    QTest::newRow("FAIL 1.5 s late in pieces of 2") << "FAIL"
                                                    << "pieces 2 150|delay 1500"
                                                    << "failed"
                                                    << "R: FAIL"
                                                    << "failed";
    QTest::newRow("answered 1.5 s late") << "WHERE:22.54,114.05"
                                         << "delay 1500"
                                         << "success"
                                         << "sent"
                                         << "success";
    QTest::newRow("no answer") << QString() << QString() << "success"
                               << "sent"
                               << "success";
  }
  void customCommandRefusedWithinItsWindow() {
    QFETCH(QString, answer);
    QFETCH(QString, control);
    QFETCH(QString, status);
    QFETCH(QString, text);
    QFETCH(QString, result);
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/apply_series.json"));
    QVERIFY(sim.start());
    if (!answer.isEmpty())
      QCOMPARE(sim.control(QStringLiteral("answer WHERE|") + answer, "ok"), QStringLiteral("ok answer WHERE"));
    if (text == QLatin1String("sent")) text = QStringLiteral("R: ") + this->text("gui_sendComandSuccessAlredy");
    for (const QString& line : control.split(QLatin1Char('|'), Qt::SkipEmptyParts))
      QVERIFY(sim.control(line, "ok").startsWith(QStringLiteral("ok")));
    const Json commands = Json::array(
        {entry("Timer", "TIMER,30", true, 1), entry("Locate", answer.isEmpty() ? "NOANSWER" : "WHERE", false, 2)});
    ApplySeries series({sim.link()}, writeConfigFile("locate.json", commands), QStringLiteral("TX418"), 0, &m_language);
    testsupport::await(series.state->_tryConnection(), 60000);
    QStringList record;
    for (const CommandItem& item : series.state->configRecords().value(kImeiA))
      record << item.name + QLatin1Char('=') + commandStatusText(item.status) + QLatin1Char('=') + item.responseText;
    const QString seen = series.result(kImeiA) + QStringLiteral(": ") + record.join(QLatin1String(" | "));
    QVERIFY2(series.result(kImeiA) == result, qPrintable(seen));
    QVERIFY2(record.size() == 2 && record[0].startsWith(QLatin1String("W: TIMER,30=CommandStatus.success")),
             qPrintable(seen));
    const QString custom = answer.isEmpty() ? QStringLiteral("W: NOANSWER") : QStringLiteral("W: WHERE");
    QVERIFY2(record[1].startsWith(custom + QStringLiteral("=CommandStatus.") + status + QLatin1Char('=') + text),
             qPrintable(seen));
  }

  // Files that apply nothing: no dialog, the device's result "failed", no record.
  void nothingToApply_data() {
    QTest::addColumn<QString>("content");  // the file's text; "-" for a missing file
    QTest::newRow("custom commands only")
        << QString::fromStdString(Json{{"commands", Json::array({entry("Gprs", "GPRS,1", false, 0)})}}.dump());
    QTest::newRow("no isConfigCommand") << QString::fromStdString(
        Json{{"commands", Json::array({entry("Timer", "TIMER,30", std::nullopt, 0)})}}.dump());
    QTest::newRow("not JSON") << "{commands";
    QTest::newRow("missing file") << "-";
  }
  void nothingToApply() {
    QFETCH(QString, content);
    testsupport::DeviceSimulatorProcess sim(QStringLiteral("tests/fixtures/device/apply_series.json"));
    QVERIFY(sim.start());
    const QString path = testsupport::workDir() + QStringLiteral("/nothing.json");
    QFile::remove(path);
    if (content != QStringLiteral("-")) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(content.toUtf8());
    }
    ApplySeries series({sim.link()}, path, QStringLiteral("TX418"), 0, &m_language);
    testsupport::await(series.state->_tryConnection(), 30000);
    QCOMPARE(series.result(kImeiA), QStringLiteral("failed"));
    QCOMPARE(series.state->configuredImeis(), QStringList{kImeiA});
    QVERIFY(m_presenter.dialogs.isEmpty());
    QVERIFY(!series.state->configRecords().contains(kImeiA));
  }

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

KORVANE_TEST_MAIN(TestConfiguarionApplyPageState)
#include "test_configuarion_apply_page_state.moc"
