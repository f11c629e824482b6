// The apply page's model and IMEI checks: their parsing and match rules, and both checks against the real device
// simulator, its driver check and its pickers. The file's run on a device is in test_apply_page_run.cpp, the series
// of one device after another in test_apply_page_series.cpp.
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

// Checks the apply page's parsing and match rules as plain functions on tables, then runs the
// model, IMEI and driver checks as a page would. Cases that need a device go through open(), which
// starts a simulator process, makes its link the port and connects the shared
// CommunicationManager. Each case builds its own page state on top of that and awaits the check
// with a time limit. The manager and the clock's time scale are shared by all cases, so a check
// has to remove its listener when it ends, whether it passed, failed or was given up.
Q_DECLARE_METATYPE(ConfigDriverFileStatus)

namespace {
using namespace testsupport::apply_series;

// Hands out whatever device was last put into it, and null until then. This lets a case choose the
// page's current device without a configuration file.
class FixedDevice : public CurrentDeviceSource {
 public:
  DeviceItemPtr currentDevice() const override { return device; }
  DeviceItemPtr device;
};

// prefixSuffixEnabled as a table cell: -1 for unset.
DeviceItemPtr item(const QString& modelCode, const QStringList& aliases, int prefixSuffix,
                   const QString& openLogCmd = {}) {
  // Builds a device with just the fields the checks read. The pointer is shared, so a case can
  // still change the device after handing it to a FixedDevice, as pickers does with the baud rate.
  auto device = std::make_shared<DeviceItem>();
  device->modelCode = modelCode;
  device->mcTypeAlias = aliases;
  device->openLogCmd = openLogCmd;
  // A negative value leaves the setting unset, which is a case of its own beside 0. The tables
  // expect bare commands for unset, 0 and 2, and wrapped ones for 1.
  if (prefixSuffix >= 0) device->prefixSuffixEnabled = prefixSuffix;
  // Prefix and suffix are filled in whatever the setting is. A row that expects a bare "VERSION"
  // therefore proves that the setting decides, not that there was nothing to wrap with.
  device->commandPrefix = QStringLiteral("*");
  device->commandSuffix = QStringLiteral("#");
  return device;
}

// Looks for the two checks' labels alone, so listeners that others keep on the shared manager do
// not count. It is called once a check has ended, since a listener left behind would go on
// receiving the next case's data.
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
  // The manager gets this provider as a raw pointer, so it has to live as long as a case uses the
  // link. It is released in cleanup, after endCase.
  std::unique_ptr<SerialPortProvider> m_provider;
  // Lives as long as the test object, and cleanup does not touch it: a device set by one case is
  // still there in the next. A case that depends on the current device has to set it itself.
  FixedDevice m_current;

  // The simulator of fixture on the link at 115200.
  bool open(const QString& fixture) {
    // Returns false at the first step that fails, so callers wrap it in QVERIFY. The order
    // matters: the simulator must run before its link has a name, and the port list is built from
    // that name.
    m_sim = std::make_unique<testsupport::DeviceSimulatorProcess>(QStringLiteral("tests/fixtures/device/") + fixture);
    if (!m_sim->start()) return false;
    m_provider = std::make_unique<SerialPortProvider>(SerialPortNotificationSimulator::instance(),
                                                      std::make_shared<OnePortEnumerator>(m_sim->link()));
    // Fills the provider's port list from the enumerator, which was built with the simulator's
    // link, before that port is connected.
    testsupport::await(m_provider->refreshAvailablePorts());
    CommunicationManager::instance().setSerialPortProvider(m_provider.get());
    // connectPort reports success as 0, unlike the calls around it, which report it as true.
    if (testsupport::await(m_provider->connectPort(m_sim->link())) != 0) return false;
    return testsupport::await(CommunicationManager::instance().setupSerialPortConnection(m_sim->link(), 115200));
  }

 private slots:
  // Runs once before the cases. If the fixture does not start, Qt Test skips all of them instead
  // of letting each one fail.
  void initTestCase() { QVERIFY(startFixture({QStringLiteral("zh"), QStringLiteral("en")})); }
  // Qt Test calls init and cleanup around each data row, not just around each function, so every
  // row that opens a link gets a fresh simulator.
  void init() { beginCase(); }
  // endCase comes first, while the simulator and the provider still exist. Both pointers are null
  // after a case that never called open(), and resetting them then does nothing.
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
    // Expected for serial: A, C, D, B, E. B and E go last because their command text holds APN in
    // some letter case. Among the others A (sort 2) and C (no sort) come before the custom command
    // D, although D's sort is 0.
    const QStringList mixed{"A|A1|true|2", "B|SET,apn,x|true|1", "C|C1|true|", "D|D1|false|0", "E|E,APN|false|3"};
    QTest::newRow("serial order") << serial << mixed << QStringList{"A", "C", "D", "B", "E"} << "";
    // Serial looks for APN in the command text alone, so this name does not move the command back
    // and sort 1 stays ahead of sort 2.
    QTest::newRow("serial: APN in the name only")
        << serial << QStringList{"APN name|X1|true|1", "Y|Y1|true|2"} << QStringList{"APN name", "Y"} << "";
    // The numbers sort ascending and a command without one goes after them: 1, 2, absent.
    QTest::newRow("bluetooth sort 2, absent, 1")
        << bluetooth << QStringList{"S2|S2|true|2", "SN|SN|true|", "S1|S1|true|1"} << QStringList{"S1", "S2", "SN"}
        << "";
    // Here the name counts too: "set Apn" has sort 1 but follows P with sort 2. The custom command
    // comes after all configuration commands, even with sort 0.
    QTest::newRow("bluetooth: APN in the name, any case, then custom")
        << bluetooth << QStringList{"set Apn|X1|true|1", "P|P1|true|2", "Cu|CU,APN|false|0"}
        << QStringList{"P", "set Apn", "Cu"} << "";
    // An absent isConfigCommand and one that is the text "yes" are both left out. They are neither
    // treated as custom commands nor reported as errors, so K alone remains.
    QTest::newRow("serial: without isConfigCommand nothing is sent")
        << serial << QStringList{"N|N1||1", "K|K1|true|2", "Q|Q1|\"yes\"|3"} << QStringList{"K"} << "";
    // Custom commands are sent only along with configuration commands. Without any of those the
    // plan is valid but empty, which differs from the two error rows below.
    QTest::newRow("only custom commands") << serial << QStringList{"D|D1|false|0"} << QStringList{} << "";
    QTest::newRow("bluetooth only custom") << bluetooth << QStringList{"D|D1|false|0"} << QStringList{} << "";
    QTest::newRow("sort is text") << serial << QStringList{"A|A1|true|\"x\""} << QStringList{} << "sort";
    QTest::newRow("name is a number") << bluetooth << QStringList{"7|A1|true|1"} << QStringList{} << "name";
  }
  // Turns each row into a JSON document, has the plan made from it, and compares either the order
  // of the names or the field named in the error. An empty error cell means the plan must be made.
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
      // toInt reports success only if the whole text is a number, so "7" becomes a JSON number and
      // "S2" stays text.
      const int asNumber = f[0].toInt(&numeric);
      entry["name"] = numeric ? Json(asNumber) : Json(f[0].toStdString());
      entry["command"] = f[1].toStdString();
      entry["commandKey"] = "key_" + f[0].toStdString();
      // The cell is parsed as JSON, not copied as text, so the row decides the type: true becomes
      // a boolean and "yes" in quotes a string. An empty cell leaves the key out altogether.
      if (!f[2].isEmpty()) entry["isConfigCommand"] = json::parse(f[2]);
      if (!f[3].isEmpty()) entry["sort"] = json::parse(f[3]);
      list.push_back(entry);
    }
    QString why;
    const auto plan =
        config_command_plan::fromDocument(Json{{"commands", list}}, config_command_plan::Variant(variant), &why);
    // A wrong type has to refuse the whole document, not just drop the one command, and the reason
    // has to name the field at fault.
    if (!error.isEmpty()) {
      QVERIFY(!plan);
      QVERIFY2(why.contains(error), qPrintable(why));
      return;
    }
    QVERIFY2(plan, qPrintable(why));
    // An empty order stands for "no configuration commands", which holds because custom commands
    // alone give an empty plan.
    QCOMPARE(plan->hasConfigCommands, !order.isEmpty());
    QStringList names;
    for (const CommandItem& item : plan->items) {
      // The bluetooth plan names an item by its commandKey, written above as "key_" plus the name.
      // Dropping four characters turns "key_S1" back into "S1", so both variants compare against
      // the same kind of list.
      names << (variant == int(config_command_plan::Variant::serial) ? item.name : item.name.mid(4));
      QCOMPARE(item.status, CommandStatus::pending);
      QVERIFY(!item.isQueryCommand);
    }
    QCOMPARE(names, order);
  }

  // Compares the fields of single items between the variants. The document has one complete
  // configuration command and one custom command without id or commandKey, so the fallbacks show
  // as well.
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
    // Ping asks for a response in the document, but as a custom command it is sent without waiting
    // for one. The bluetooth plan does the same.
    QVERIFY(!serial->items[1].isNeedResponse);
    QVERIFY(serial->log.isEmpty());

    // The same document gives other names and keys here: the name comes from commandKey and the
    // key from the id, where serial takes the name and the commandKey.
    const auto ble = config_command_plan::fromDocument(document, config_command_plan::Variant::bluetooth, nullptr);
    QVERIFY(ble);
    QCOMPARE(ble->items[0].name, "cmd_41");
    QCOMPARE(ble->items[0].key, "41");
    QCOMPARE(ble->items[1].name, "Ping");
    // Without an id the key is "0", and without a commandKey the name falls back to the document's
    // own name.
    QCOMPARE(ble->items[1].key, "0");
    QVERIFY(!ble->items[1].isNeedResponse);
    // The log names the commands as the document does, not by commandKey. Ping is not examined for
    // APN, since it is custom, and appears only in the final sequence. The exact text is compared,
    // so a change of wording in the plan has to be made here too.
    QCOMPARE(ble->log,
             (QStringList{"Checking command: name=\"INTERVAL\", command=\"GPS,ON,40\" -> Identified as "
                          "non-APN command",
                          "Sorted command execution sequence:", "Non-APN commands (1 items):", "  1. Interval",
                          "APN commands (0 items):", "Final execution sequence:", "  1. Interval", "  2. Ping"}));

    // A copy of the list, so that marking the first item as done leaves the plan's own items as
    // they were.
    QList<CommandItem> done = serial->items;
    done[0] = done[0].withStatus(CommandStatus::success, QStringLiteral("OK"));
    // Records are numbered from 1, and a command that was never sent still gets its line, with the
    // pending status and an empty response.
    QCOMPARE(config_command_plan::recordLines(done),
             (QStringList{"命令 1: Interval - 状态: CommandStatus.success - 响应: OK",
                          "命令 2: Ping - 状态: CommandStatus.pending - 响应: "}));
    QString why;
    // The document has to be an object. Anything else is refused with a reason, not read as a plan
    // without commands.
    QVERIFY(!config_command_plan::fromDocument(Json::array(), config_command_plan::Variant::serial, &why));
    QVERIFY(!why.isEmpty());
  }

  void parseVersion_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("model");
    // The text after "VERSION:" is kept without its dots and line end: "TX418_V1.2.0" becomes
    // "TX418_V120".
    QTest::newRow("reply") << "VERSION:TX418_V1.2.0\r\n"
                           << "TX418_V120";
    // What stands before the marker is skipped, but the blank after the colon stays. modelMatches
    // drops blanks itself, so it does not disturb the comparison.
    QTest::newRow("text before") << "ok VERSION: K71 V1"
                                 << " K71 V1";
    // A device may echo the command before it answers. Without the colon the word is not a reply,
    // so the check has to go on waiting.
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
    // Blanks and dashes between the digits are passed over: 4 + 4 + 4 + 3 digits make the 15 that
    // are needed.
    QTest::newRow("blanks and dashes joined") << "IMEI: 8612-3456 7890-123"
                                              << "861234567890123";
    // The same separators with only 12 digits. Too short a number gives an empty result, not a
    // partial IMEI.
    QTest::newRow("12 digits: no IMEI") << "IMEI: 8612-3456 7890"
                                        << "";
    QTest::newRow("IMEI: at the end") << "CHECK:OK,IMEI:"
                                      << "";
    QTest::newRow("no digits") << "IMEI:none"
                               << "";
    // Fifteen digits alone are not enough, the marker has to come first. Otherwise any long number
    // in a device's output could pass for an IMEI.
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
    // Both sides are reduced before comparing: "TX 418" becomes "tx418", which is found in
    // "tx418_v120".
    QTest::newRow("code with a blank") << "TX 418" << QStringList() << "TX418_V120" << true;
    // The reply has to contain the code, not the other way round. "tx4" is part of "tx418", but it
    // may just as well begin another model's name.
    QTest::newRow("reply part of the code") << "TX418" << QStringList() << "TX4" << false;
    QTest::newRow("other model") << "TX418" << QStringList() << "MB726_V20" << false;
    // Every text contains the empty text, so an empty alias has to be skipped or it would match
    // any device. The blank alias in the next row becomes empty once its blank is dropped.
    QTest::newRow("empty alias") << "TX418" << QStringList{""} << "MB726_V20" << false;
    QTest::newRow("blank alias") << "TX418" << QStringList{" "} << "MB726_V20" << false;
    QTest::newRow("alias with a blank") << "K7" << QStringList{"K 71"} << "K71_V10" << true;
    QTest::newRow("alias with capitals") << "X1" << QStringList{"MB726"} << "MB726_V20" << true;
    // The alias "tx4" is part of the code "tx418" but not of the reply "mb726_v20". Comparing
    // aliases with the code instead of the reply would let this device pass.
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

  // The state is never given a communication manager here. The check has to answer false in that
  // case, not use a missing link.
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
    // The device's own log command goes between LOG,0 and VERSION, and stays bare like them.
    QTest::newRow("0: bare, log command")
        << "apply_tx418.json"
        << "TX418" << QStringList() << 0 << "LOG,1" << QByteArray("LOG,0\r\nLOG,1\r\nVERSION\r\n") << true;
    QTest::newRow("2: bare") << "apply_tx418.json"
                             << "TX418" << QStringList() << 2 << "" << QByteArray("LOG,0\r\nVERSION\r\n") << true;
    // With the setting at 1 every command is wrapped, the two wake-ups included: "*" + "VERSION" +
    // "#" and the line end. The wake-ups precede everything else.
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
    // Both commands are still written to a device that never answers. The check ends by its own
    // limit and counts as failed.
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
    // The simulator is a separate process, so the bytes may arrive after the check has ended. This
    // waits for the expected number, and the exact comparison that follows also catches a missing,
    // extra or reordered command.
    QVERIFY(m_sim->waitForReceived(received.size()));
    QCOMPARE(m_sim->received(), received);
    QVERIFY(noCheckListener());
    // Receiving a version and matching the model are separate results: the other model's row fails
    // the check and still has a version, so only the silent device has none.
    QCOMPARE(state.versionReceived(), fixture != QStringLiteral("silent.json"));
    // The stored response begins at the marker, whatever echo came before it and in however many
    // pieces it arrived.
    if (state.versionReceived()) QVERIFY(state.versionResponse()->startsWith(QStringLiteral("VERSION:")));
  }

  // The link gone before the check: nothing is sent, the check fails, no listener stays.
  void modelCheckUnplugged() {
    QVERIFY(open(QStringLiteral("apply_tx418.json")));
    QVERIFY(testsupport::await(CommunicationManager::instance().disconnect()));
    ConfiguarionApplyPageState state(&m_current, pageServices(nullptr, nullptr, nullptr, nullptr));
    state.setCommunicationManager(&CommunicationManager::instance());
    QVERIFY(!testsupport::await(state._verifyDeviceModel(item("TX418", {}, -1)), 15000));
    // The simulator keeps running after the manager has disconnected, so a command written to the
    // link regardless could still show up here.
    QVERIFY(!m_sim->received().contains("VERSION"));
    QVERIFY(noCheckListener());
  }

  // The page left while the device is still asked: the check gives up, its listener is gone, its result is none.
  void checksAfterThePageWasLeft() {
    QVERIFY(open(QStringLiteral("silent.json")));
    ConfiguarionApplyPageState state(&m_current, pageServices(nullptr, nullptr, nullptr, nullptr));
    state.setCommunicationManager(&CommunicationManager::instance());
    // Both checks are begun before the page is disposed and awaited after it. The silent device
    // ensures that neither can end early with an answer.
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
    // Restores the time scale on every way out, including the early return of a failed QVERIFY. At
    // 0.005 the wait for the link runs out quickly.
    const auto scale = qScopeGuard([] { clock_source::setTimeScale(1.0); });
    // The hold has to stay in a variable until the function ends, since letting go of it would
    // free the link for the checks below.
    LinkLease::HoldPtr stalled = CommunicationManager::instance().conversation().tryTake(QStringLiteral("stalled"));
    QVERIFY(stalled);
    ConfiguarionApplyPageState state(&m_current, pageServices(nullptr, nullptr, nullptr, nullptr));
    state.setCommunicationManager(&CommunicationManager::instance());
    QVERIFY(!testsupport::await(state._verifyDeviceModel(item("TX418", {}, -1)), 15000));
    QVERIFY(!testsupport::await(state._collectImeiInfo(&CommunicationManager::instance(), std::nullopt, std::nullopt),
                                15000));
    // Nothing at all may have been received, not even the LOG,0 that opens the model check: the
    // link is taken before the first byte is written.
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
    // Declared outside the branches because the probe has to outlive the check. It gets the link
    // only after the check has let go of it.
    std::optional<testsupport::LinkProbe> probe;
    if (version) {
      auto check = state._verifyDeviceModel(item("TX418", {}, -1));
      // LOG,0 at the device shows that the check has the link while VERSION is still to come. A
      // probe started now would slip in between the two if the check took the link for each
      // command separately.
      QTRY_VERIFY_WITH_TIMEOUT(testsupport::arrivalOf(*m_sim, "LOG,0").has_value(), 10000);
      probe.emplace(link, QStringLiteral("PROBE"));
      QVERIFY(testsupport::await(std::move(check), 15000));
    } else {
      auto check = state._collectImeiInfo(&link, std::nullopt, std::nullopt);
      QTRY_VERIFY_WITH_TIMEOUT(testsupport::arrivalOf(*m_sim, "CHECK").has_value(), 10000);
      probe.emplace(link, QStringLiteral("PROBE"));
      QCOMPARE(testsupport::await(std::move(check), 15000).value_or(QString()), QStringLiteral("861234567890123"));
    }
    // The probe being done only covers this side of the link. Its command must also have reached
    // the device before the times can be compared.
    QTRY_VERIFY_WITH_TIMEOUT(probe->isDone() && testsupport::arrivalOf(*m_sim, "PROBE"), 10000);
    QStringList order;
    for (const auto& arrival : m_sim->timeline()) order << QString::fromLatin1(arrival.command);
    const std::optional<qint64> asked = testsupport::arrivalOf(*m_sim, question);
    const std::optional<qint64> probed = testsupport::arrivalOf(*m_sim, "PROBE");
    // The device answers 600 ms after the question, so a writer that waited for the answer arrives
    // at least that much later: question at 1000, PROBE at 1600 or after. A probe that came before
    // the question gives a negative difference and fails as well. The order of arrivals is only
    // for the failure message.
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
    // The call below gets the prefix and suffix but not the setting that says whether to use them,
    // so that has to come from the current device. With the same "*" and "#", the row with 1
    // expects "*CHECK#" and the others a bare "CHECK".
    m_current.device = device;
    ConfiguarionApplyPageState state(&m_current, pageServices(nullptr, nullptr, nullptr, nullptr));
    const std::optional<QString> got = testsupport::await(
        state._collectImeiInfo(&CommunicationManager::instance(), device->commandPrefix, device->commandSuffix), 15000);
    QCOMPARE(got.value_or(QString()), imei);
    // The line above treats none and an empty text alike. This one insists that a missing IMEI is
    // reported as none, so a caller cannot take an empty text for a result.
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
  // Puts the data straight into the manager instead of having the simulator send it, which fixes
  // the order exactly. The simulator stays silent, so no other reply can interfere.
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
      // Reporting the port as connected again is what makes the check drop the line it had begun.
      // Without that the two pieces would be read as one.
      link.handleSerialConnectionState(port, true, QString());
      link.notifyDataReceived(next);
    };
    if (version) {
      auto check = state._verifyDeviceModel(item("TX418", {}, -1));
      QVERIFY(QTest::qWaitFor([&] { return m_sim->received().contains("VERSION"); }, 10000));
      // Joined, the pieces would read "VERSION:TX418_V1" and match the model TX418, so a pass here
      // would mean that the halves of two devices were put together.
      feed("VERSION:TX4", "18_V1\r\n");
      QVERIFY(!testsupport::await(std::move(check), 15000));
    } else {
      auto check = state._collectImeiInfo(&link, std::nullopt, std::nullopt);
      // Ten digits and five more would make exactly the 15 of a valid IMEI, one that belongs to
      // neither device.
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
    // These services are declared before the page state, so they are destroyed after it. The state
    // works with pointers to them.
    LinuxWindowsTools tools;
    DriverService drivers(tools, ApiConfig::instance());
    drivers.initialize(folder.filePath(QStringLiteral("drivers")));
    CurrentDeviceProvider devices{ConfigManager::instance()};
    // "-" leaves the provider without a configuration file, which has to end in the general driver
    // error. An unknown model code is a different case with its own message.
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
      // The chosen rate is also written to the current device, including the 921600 that stands in
      // for a missing one, so page and device agree.
      QCOMPARE(devices.currentDevice()->baudRate, baud);
      // The menu has five fixed rates, and 921600 joins them only when it is the chosen one: five
      // entries for QS600 at 115200, six for TX950.
      QCOMPARE(state.baudRateEntries(),
               (QStringList{"9600", "19200", "38400", "57600", "115200", "921600"}).mid(0, baud == "921600" ? 6 : 5));
    }
  }

  // An install that fails leaves the install button with its message, through another failed install too; one that
  // works runs the whole check again, which drops the message.
  void driverInstallFailsThenWorks() {
    QTemporaryDir folder;
    const QString drivers = folder.filePath(QStringLiteral("drivers"));
    // The driver's files are put into the model's folder before the service starts, so the check
    // finds a driver that is present but not installed.
    testsupport::writeFile(drivers + QStringLiteral("/QS600/drv.inf"), "[Version]");
    testsupport::writeFile(drivers + QStringLiteral("/QS600/setup.exe"), "MZ");
    RecordingWindowsTools tools;
    // The driver store answers without an error but does not list drv.inf. What counts as
    // installed is the listing, not the exit code.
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
    // A driver that is merely not installed yet is no error. The message appears only after an
    // attempt has failed.
    QVERIFY(!state.driverErrorMessage());
    // The second round starts with the first one's message already shown, and must neither clear
    // it nor change the status.
    for (int i = 0; i < 2; ++i) {
      testsupport::await(state.installDriverAndRecheck(), 20000);
      QCOMPARE(state.driverStatus(), ConfigDriverFileStatus::notInstalled);
      QCOMPARE(state.driverErrorMessage().value_or(QString()), m_language.translate("gui_driverInstallFailed"));
    }
    tools.startRefusal.clear();
    // Now the store lists the name of the .inf file in the model's folder, which is how the
    // repeated check recognises the driver as installed.
    tools.driverStoreRun = {0, "Original Name: drv.inf", {}};
    // The installer's waits (seconds each) shortened.
    clock_source::setTimeScale(0.001);
    testsupport::await(state.installDriverAndRecheck(), 30000);
    clock_source::setTimeScale(1);
    QCOMPARE(state.driverStatus(), ConfigDriverFileStatus::installed);
    QVERIFY(!state.driverErrorMessage());
    // The two refused attempts left no entry, so the single one is the installer run that worked.
    QCOMPARE(tools.started.size(), 1);
  }

  // The baud menu takes a rate that is not a number first; the port field shows a vanished port as it is.
  void pickers() {
    // A device source of its own, not m_current, so the odd baud rate cannot reach another case.
    FixedDevice current;
    current.device = item(QStringLiteral("X"), {}, -1);
    current.device->baudRate = QStringLiteral("fast");
    ConfiguarionApplyPageState state(&current, pageServices(nullptr, &m_language, nullptr, nullptr));
    QCOMPARE(state.baudRateEntries(), (QStringList{"fast", "9600", "19200", "38400", "57600", "115200"}));
    // There is no port provider here, so the port is in no list. The field still shows its path
    // instead of going blank.
    state.setSelectedPort(QStringLiteral("/dev/ttyGone"));
    QCOMPARE(state._getDisplayTextForPort(state.selectedPort()), QStringLiteral("/dev/ttyGone"));
    // The prompt shown in the port field is text in the current language, so it has to be told
    // apart from a real port name before anything tries to open it.
    QVERIFY(state._isSpecialSerialPortValue(m_language.translate("gui_pleaseSelectSerialport")));
    QVERIFY(!state._isSpecialSerialPortValue(QStringLiteral("/dev/ttyUSB0")));
  }
};

// The .moc include that follows has to stay: a Q_OBJECT class defined in a .cpp file needs its
// generated code in the same file.
KORVANE_TEST_MAIN(TestConfiguarionApplyPageState)
#include "test_configuarion_apply_page_state.moc"
