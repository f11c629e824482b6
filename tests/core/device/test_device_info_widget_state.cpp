#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>

#include "core/api/api_client.h"
#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/common_flag_provider.h"
#include "core/app/detached_task.h"
#include "core/app/toast_notification_manager.h"
#include "core/app/toast_service.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/device/device_info_widget_state.h"
#include "core/device/status_values.h"
#include "core/device/template.h"
#include "core/link/communication_manager.h"
#include "core/util/clock.h"
#include "core/util/pause.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/link_probe.h"
#include "support/recording_core_ui.h"
#include "support/recording_link_recovery.h"
#include "support/service_set.h"
#include "support/simulated_links.h"
#include "support/test_files.h"
#include "support/toast_log.h"

Q_DECLARE_METATYPE(PageId)

// The status page without a window, against the device simulator and the fake configuration server: the cards
// from the model's status list, the command cycle, the reply handling and the countdown.
namespace {
const QString kStatusModel = QStringLiteral("tests/fixtures/device/st900.json");
const QString kOtherModel = QStringLiteral("tests/fixtures/device/st900_other_model.json");
const QString kSilentModel = QStringLiteral("tests/fixtures/device/silent.json");
const QString kImei = QStringLiteral("865432109876543");
const QString kFailedDialog = QStringLiteral("showConnectionFailedDialog(hideRetry=true)");

CommunicationManager& manager() { return CommunicationManager::instance(); }

DeviceItemPtr makeDevice(const QString& modelCode, bool prefixMode = false) {
  auto device = std::make_shared<DeviceItem>();
  device->id = QStringLiteral("90");
  device->name = modelCode;
  device->modelCode = modelCode;
  if (prefixMode) {
    device->prefixSuffixEnabled = 1;
    device->commandPrefix = QStringLiteral("*ST,");
    device->commandSuffix = QStringLiteral("#");
    device->openLogCmd = QStringLiteral("LOG,1");
  }
  return device;
}

// item "code" → "value" ("--" without one), over every card.
QMap<QString, QString> valuesOf(const DeviceInfoWidgetState& state) {
  QMap<QString, QString> values;
  for (const InfoCard& card : state.allInfoCards()) {
    for (const QVariantMap& item : card.items.value_or(QList<QVariantMap>())) {
      values.insert(item.value("code").toString(), item.value("value", QStringLiteral("--")).toString());
    }
  }
  return values;
}

// A restart's go-ahead that comes after some ticks of the status page's countdown.
QCoro::Task<bool> goAheadAfterTicks(bool goAhead) {
  co_await clock_source::pause(5 * DeviceInfoWidgetState::kTickMs);
  co_return goAhead;
}

QString reply(const DeviceInfoWidgetState& state, const QString& key) {
  for (const auto& [k, v] : state.replyMap()) {
    if (k == key) return v;
  }
  return {};
}
}  // namespace

class TestDeviceInfoWidgetState : public QObject {
  Q_OBJECT
 private:
  FakeServerProcess m_server;
  AppRoot m_root;
  CommonFlagProvider m_flags;
  CurrentDeviceProvider m_devices{ConfigManager::instance()};
  LanguageProvider m_language{testsupport::services()};
  ToastNotificationManager m_toasts;
  testsupport::ToastLog m_toastLog{m_toasts};
  testsupport::RecordingLinkRecovery m_recovery;
  std::unique_ptr<testsupport::SimulatedLinks> m_links;

  bool useLinks(const QString& model, bool bluetooth = false) {
    m_links = std::make_unique<testsupport::SimulatedLinks>(model);
    if (!m_links->start()) return false;
    testsupport::coreUi().recovery = &m_recovery;
    return bluetooth ? m_links->setUpBluetooth() : m_links->setUpSerial();
  }
  // Commands the simulator's serial port has received, one per line.
  QStringList sent() const {
    QStringList lines = QString::fromLatin1(m_links->sim().received()).split(QStringLiteral("\r\n"));
    lines.removeAll(QString());
    return lines;
  }
  // Starts a page and waits for its first refresh.
  bool startAndRefresh(DeviceInfoWidgetState& state, int timeoutMs = 10000) {
    QSignalSpy refreshed(&state, &DeviceInfoWidgetState::refreshed);
    state.start();
    return refreshed.wait(timeoutMs);
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_server.isRunning());
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
    QCOMPARE(testsupport::await(ConfigManager::instance().init()), QString());
    m_root.registerInstance<CommonFlagProvider>(&m_flags);
    m_root.registerInstance<CurrentDeviceProvider>(&m_devices);
    m_root.registerInstance<LanguageProvider>(&m_language);
    testsupport::setRoot(&m_root);
    testsupport::useBuiltInTexts(m_language, QStringLiteral("en"));
    testsupport::coreUi().toastStack = &m_toasts;
  }
  void cleanupTestCase() {
    testsupport::coreUi().toastStack = nullptr;
    testsupport::setRoot(nullptr);
  }
  void init() {
    clock_source::setTimeScale(0.1);
    m_flags.setIsNeedRefreshInfo(false);
    m_flags.setCurrentPageId(PageId::devicePanel);
    m_recovery.calls.clear();
    m_server.reset();
    m_toastLog.clear();
    DeviceInfoWidgetState::setFailureCount(0);
  }
  void cleanup() {
    testsupport::coreUi().recovery = nullptr;
    m_links.reset();
    m_devices.setCurrentDevice(nullptr);
  }

  void templates_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("startFlag");
    QTest::addColumn<QString>("endFlag");
    QTest::addColumn<QString>("value");
    QTest::newRow("plain flags") << "Battery:85%;GPS:1"
                                 << "Battery:"
                                 << "%"
                                 << "85";
    QTest::newRow("end flag absent: up to the ;") << "Battery:85%;GPS:1"
                                                  << "Battery:"
                                                  << "X"
                                                  << "85%";
    QTest::newRow("end flag absent, no ;: up to the line feed") << "GPS: 1\nX"
                                                                << "GPS:"
                                                                << "Y"
                                                                << "1";
    QTest::newRow("start flag absent") << "Battery:85%"
                                       << "Power:"
                                       << "%"
                                       << "";
    QTest::newRow("template") << "SERVER,1,2,3#"
                              << "SERVER,{0},"
                              << "#"
                              << "2,3";
    QTest::newRow("template must match at 0") << "OK;SERVER,1,2,3#"
                                              << "SERVER,{0},"
                                              << "#"
                                              << "";
    QTest::newRow("start ending in a placeholder") << "SERVER,1,2,3#"
                                                   << "SERVER,{0}"
                                                   << "#"
                                                   << "";
    QTest::newRow("line breaks removed, not trimmed") << "SERVER,1,\r\n 2 #"
                                                      << "SERVER,{0},"
                                                      << "#"
                                                      << " 2 ";
    QTest::newRow("end template opening with a placeholder matches at once") << "A:1;C"
                                                                             << "A:"
                                                                             << "{0};C"
                                                                             << "";
    QTest::newRow("two placeholders in a row") << "A12B"
                                               << "A{0}{1}"
                                               << "B"
                                               << "";
    QTest::newRow("end template absent") << "SERVER,1,2,3"
                                         << "SERVER,{0},"
                                         << "#"
                                         << "";
  }
  void templates() {
    QFETCH(QString, source);
    QFETCH(QString, startFlag);
    QFETCH(QString, endFlag);
    QFETCH(QString, value);
    QCOMPARE(DeviceInfoWidgetState::_parseValueFromString(source, startFlag, endFlag), value);
  }

  void templateParts() {
    const Template t(QStringLiteral("SERVER,{3},{0}#"));
    QCOMPARE(t.parts(), QStringList({"SERVER,", Template::kPlaceholder, ",", Template::kPlaceholder, "#"}));
    const std::optional<TemplateMatch> m = t.match(QStringLiteral("xxSERVER,1,2#tail"), 2);
    QVERIFY(m);
    QCOMPARE(m->text, QStringLiteral("SERVER,1,2#"));
    QCOMPARE(m->start, 2);
    QCOMPARE(m->end, 13);
    QVERIFY(!Template(QString()).match(QStringLiteral("x")));
  }

  // Cards and values from the simulator's replies in plain mode: "CHECK" first, a repeated cmd sent once, the
  // type "abc" skipped, a status without type on the basic card; the IMEI re-keys the store and reaches the server.
  // In pieces the same: only whole lines are read, so no cut IMEI ("IMEI:86" of a line still on its way) names a
  // store or reaches the server.
  void cardsFromTheSimulatorsReplies_data() {
    QTest::addColumn<QString>("control");  // the simulator's control line (replies in pieces, or late); empty: none
    QTest::newRow("whole") << QString();
    QTest::newRow("pieces of 3, 60 ms apart") << QStringLiteral("pieces 3 60");
    QTest::newRow("pieces of 7, 300 ms apart") << QStringLiteral("pieces 7 300");
    QTest::newRow("1.5 s late") << QStringLiteral("delay 1500");
  }
  void cardsFromTheSimulatorsReplies() {
    QFETCH(QString, control);
    QVERIFY(useLinks(kStatusModel));
    if (!control.isEmpty()) {
      // The page's own pace: replies in pieces or late take seconds.
      clock_source::setTimeScale(1.0);
      QVERIFY(m_links->sim().control(control, "ok").startsWith(QStringLiteral("ok")));
    }
    DeviceItemPtr device = makeDevice(QStringLiteral("ST900"));
    m_devices.setCurrentDevice(device);
    testsupport::DiagCapture diag;
    DeviceInfoWidgetState state(testsupport::servicesWith(&m_root));
    QVERIFY(startAndRefresh(state, 30000));
    QTRY_VERIFY_WITH_TIMEOUT(valuesOf(state).contains("connection_status") && valuesOf(state).contains("firmware") &&
                                 valuesOf(state).contains("battery_level"),
                             20000);
    for (const QString& line : diag.lines().filter(QStringLiteral("Default parsed IMEI: ")))
      QCOMPARE(line, QStringLiteral("Default parsed IMEI: ") + kImei);

    QCOMPARE(sent(), QStringList({"CHECK", "STATUS", "BMT", "SERVER", "SIM"}));
    QCOMPARE(state.allInfoCards().size(), 4);
    QStringList basic;
    for (const QVariantMap& item : *state.allInfoCards().at(0).items) basic << item.value("id").toString();
    QCOMPARE(basic, QStringList({"t3", "t2", "t1"}));
    QCOMPARE(state.allInfoCards().at(0).items->at(1).value("displayContent").toString(),
             m_language.translate(QStringLiteral("gui_imei")));
    QCOMPARE(state.allInfoCards().at(3).items->at(0).value("styleType").toString(),
             QStringLiteral("icon_with_highlight"));
    const QMap<QString, QString> values = valuesOf(state);
    QCOMPARE(values.value("battery_level"), QStringLiteral("85"));
    QCOMPARE(values.value("external_voltage"), QStringLiteral("12.6"));
    QCOMPARE(values.value("gnss_status"), QStringLiteral("1"));
    QCOMPARE(values.value("connection_status"), QStringLiteral("2,3"));
    QCOMPARE(values.value("device_model"), QStringLiteral("ST900"));
    QCOMPARE(values.value("imei"), kImei);
    QCOMPARE(values.value("firmware"), QStringLiteral("ST900_V1.0.3"));
    QCOMPARE(values.value("sim_status"), QStringLiteral("--"));
    QVERIFY(!values.contains("odometer"));
    QCOMPARE(device->battery, QStringLiteral("85"));
    QCOMPARE(device->network, QStringLiteral("2,3"));
    // Once "CHECK" is answered every later command counts as answered, the silent one too.
    QVERIFY(diag.contains(QStringLiteral("Command SIM response received")));
    QVERIFY(diag.contains(QStringLiteral(" 校验设备正确")));
    QCOMPARE(DeviceInfoWidgetState::failureCount(), 0);

    QCOMPARE(device->imei, kImei);
    QCOMPARE(ConfigManager::instance().currentDeviceImei(), kImei);
    QVERIFY(QTest::qWaitFor([&] { return diag.contains(QStringLiteral("Current custom command count: ")); }, 5000));
    QVERIFY(ConfigManager::instance().configFilePath().contains(kImei));
    bool synced = false;
    for (const Json& request : m_server.requests()) {
      synced = synced || (request.value("path", "") == "/client/shortcuts/list" &&
                          QString::fromStdString(request.value("body", "")).contains(kImei));
    }
    QVERIFY(synced);
    // Every list asked for a device names this one.
    for (const Json& request : m_server.requests()) {
      const QString body = QString::fromStdString(request.value("body", ""));
      if (request.value("path", "") == "/client/shortcuts/list" && body.contains(QLatin1String("imei")))
        QVERIFY2(body.contains(kImei), qPrintable(body));
    }
    // No store is named after any other number than the device's IMEI.
    const QDir stores = QFileInfo(ConfigManager::instance().configFilePath()).absoluteDir();
    for (const QString& name : stores.entryList({QStringLiteral("*_custom_commands.json")})) {
      if (name.front().isDigit()) QVERIFY2(name.startsWith(kImei + QLatin1Char('_')), qPrintable(name));
    }
    QVERIFY(m_recovery.calls.isEmpty());
    QCOMPARE(m_toastLog.texts, QStringList());
  }

  // Prefix mode: log enable and the QS600 wake-up with separate prefix and suffix, then each command wrapped as
  // one text.
  void prefixModeSendsWrappedCommands() {
    clock_source::setTimeScale(0.5);
    QVERIFY(useLinks(kStatusModel));
    DeviceItemPtr device = makeDevice(QStringLiteral("QS600"), true);
    device->mcTypeAlias = {QStringLiteral("ST900")};
    m_devices.setCurrentDevice(device);
    DeviceInfoWidgetState state(testsupport::servicesWith(&m_root));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(startAndRefresh(state));
    // QS600's list has text types only: four empty cards and the cycle of "CHECK" alone.
    QCOMPARE(sent(), QStringList({"*ST,LOG,1#", "*ST,GPSON#", "*ST,GPSON#", "*ST,CHECK#"}));
    QVERIFY(clock.elapsed() >= 2 * clock_source::scaledMs(DeviceInfoWidgetState::kWakeUpPauseMs));
    QVERIFY(m_recovery.calls.isEmpty());
  }

  // A closed link is written to by no cycle, in either mode: nothing is sent, no failure is counted (six of them
  // would end a link the page does not hold, over and over), and the page only says why in the log.
  void closedLinkIsWrittenToByNoCycle_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("prefixMode");
    QTest::newRow("prefix mode with a log enable") << "QS600" << true;
    QTest::newRow("plain mode") << "ST900" << false;
  }
  void closedLinkIsWrittenToByNoCycle() {
    QFETCH(QString, model);
    QFETCH(bool, prefixMode);
    m_devices.setCurrentDevice(makeDevice(model, prefixMode));
    testsupport::DiagCapture diag;
    DeviceInfoWidgetState state(testsupport::servicesWith(&m_root));
    QVERIFY(startAndRefresh(state));
    QVERIFY2(diag.contains(QStringLiteral("Device status command cycle skipped: no device connected")),
             qPrintable(diag.lines().filter(QStringLiteral("ommand")).join('\n')));
    QCOMPARE(diag.lines().filter(QStringLiteral("Sending command: ")), QStringList());
    QCOMPARE(DeviceInfoWidgetState::failureCount(), 0);
    QCOMPARE(m_toastLog.texts, QStringList());
  }

  // The page closed or gone while the device's answer to its CHECK is still on its way (1.5 s late): the link is
  // handed on only once that answer came, so the next conversation's command (a run's first query) never takes it.
  void leftPageKeepsTheLinkUntilItsAnswerCame_data() {
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("page closed") << false;
    QTest::newRow("page gone") << true;
  }
  void leftPageKeepsTheLinkUntilItsAnswerCame() {
    QFETCH(bool, destroyed);
    QVERIFY(useLinks(kStatusModel));
    clock_source::setTimeScale(1.0);
    QCOMPARE(m_links->sim().control(QStringLiteral("delay 1500"), QStringLiteral("ok")), QStringLiteral("ok delay"));
    m_devices.setCurrentDevice(makeDevice(QStringLiteral("ST900")));
    testsupport::DiagCapture diag;
    auto state = std::make_unique<DeviceInfoWidgetState>(testsupport::servicesWith(&m_root));
    state->start();
    QTRY_VERIFY_WITH_TIMEOUT(testsupport::arrivalOf(m_links->sim(), "CHECK").has_value(), 10000);
    if (destroyed) {
      state.reset();
    } else {
      state->close();
    }
    testsupport::LinkProbe probe(CommunicationManager::instance(), QStringLiteral("PROBE"));
    QTRY_VERIFY_WITH_TIMEOUT(probe.isDone() && testsupport::arrivalOf(m_links->sim(), "PROBE"), 15000);
    const std::optional<qint64> asked = testsupport::arrivalOf(m_links->sim(), "CHECK");
    const std::optional<qint64> probed = testsupport::arrivalOf(m_links->sim(), "PROBE");
    QVERIFY2(asked && probed && *probed >= *asked + 1500,
             qPrintable(QStringLiteral("PROBE %1 ms after CHECK; %2")
                            .arg(asked && probed ? QString::number(*probed - *asked) : QStringLiteral("-"),
                                 diag.lines().filter(QStringLiteral("link")).join(QStringLiteral(" | ")))));
  }

  // The countdown stops while a device restarts and starts again, with a poll at once, when the restart flow is
  // over: whether the device restarted or the restart was never started.
  void pollingResumesAfterARestart_data() {
    QTest::addColumn<bool>("restarts");
    QTest::newRow("restart confirmed") << true;
    QTest::newRow("restart not started") << false;
  }
  void pollingResumesAfterARestart() {
    QFETCH(bool, restarts);
    QVERIFY(useLinks(kStatusModel));
    m_devices.setCurrentDevice(makeDevice(QStringLiteral("ST900")));
    m_flags.setIsNeedRefreshInfo(true);
    DeviceInfoWidgetState state(testsupport::servicesWith(&m_root));
    QVERIFY(startAndRefresh(state));
    QVERIFY(state.isCountingDown());
    QObject context;
    bool flowEnded = false;
    detachTask(&context, "showRestartDialog",
               manager().showRestartDialog(&context, [restarts] { return goAheadAfterTicks(restarts); }),
               [&flowEnded] { flowEnded = true; });
    QVERIFY(QTest::qWaitFor([&] { return !state.isCountingDown(); }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return flowEnded; }, 20000));
    QVERIFY(m_flags.isNeedRefreshInfo());
    const qsizetype checks = sent().count(QStringLiteral("CHECK"));
    QVERIFY2(QTest::qWaitFor([&] { return state.isCountingDown() && sent().count(QStringLiteral("CHECK")) > checks; },
                             10000),
             qPrintable(QStringLiteral("counting down: %1, sent: %2")
                            .arg(state.isCountingDown())
                            .arg(sent().join(QLatin1Char(' ')))));
    QCOMPARE(linkStateText(manager().state()), linkStateText(LinkState::connected));
    state.close();
  }

  // A VERSION line that the device sends on its own, between polls, says nothing of the device's model.
  void versionOutsideAPollIsNotJudged() {
    QVERIFY(useLinks(kStatusModel));
    m_devices.setCurrentDevice(makeDevice(QStringLiteral("ST900")));
    DeviceInfoWidgetState state(testsupport::servicesWith(&m_root));
    QVERIFY(startAndRefresh(state));
    testsupport::DiagCapture diag;
    const QString line = QStringLiteral("IMEI:865432109876543;VERSION:QS600_V2.0.0#");
    QCOMPARE(m_links->sim().control(QStringLiteral("send ") + line, QStringLiteral("ok")), QStringLiteral("ok send"));
    QTRY_COMPARE(reply(state, "CHECK"), line);
    QVERIFY2(!diag.contains(QStringLiteral("校验设备")), qPrintable(diag.lines().join('\n')));
    QCOMPARE(m_recovery.calls, QStringList());
    QCOMPARE(linkStateText(manager().state()), linkStateText(LinkState::connected));
  }

  // Only the reply to the page's own CHECK says which device answers: a CHECK's VERSION that names another model
  // (garbled by the device's chatter) ends the link only when a fresh CHECK names another model too; the log says why,
  // and a toast names the model the device answered as. The IMEI of a device that names another model is never taken
  // (no record, no store of its own under this model, no server sync); the device's own model's is.
  // A device in pieces or late takes its own time, which no scale shortens: the page then keeps its own pace and its
  // whole reply window, so the reply is heard within the window rather than racing a shortened one.
  void modelCheckJudgesOnlyThePollsOwnReply_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("control");  // sent to the simulator before the refresh
    QTest::addColumn<double>("pace");      // the page's time scale
    QTest::addColumn<int>("checks");       // CHECKs the cycle writes
    QTest::addColumn<bool>("linkEnded");
    QTest::newRow("the CHECK's VERSION garbled once")
        << kStatusModel << "answer once CHECK|IMEI:865432109876543;VERSION:STLOG,12 gps fix#" << 0.1 << 2 << false;
    QTest::newRow("another model, in pieces") << kOtherModel << "pieces 5 40" << 1.0 << 2 << true;
    // Later than the page's first look at its reply.
    QTest::newRow("another model, 1.5 s late") << kOtherModel << "delay 1500" << 1.0 << 2 << true;
  }
  void modelCheckJudgesOnlyThePollsOwnReply() {
    QFETCH(QString, model);
    QFETCH(QString, control);
    QFETCH(double, pace);
    QFETCH(int, checks);
    QFETCH(bool, linkEnded);
    clock_source::setTimeScale(pace);
    QVERIFY(useLinks(model));
    m_devices.setCurrentDevice(makeDevice(QStringLiteral("ST900")));
    testsupport::DiagCapture diag;
    QCOMPARE(m_links->sim().control(control, QStringLiteral("ok")).section(' ', 0, 1),
             control.section(' ', 0, 0).prepend(QStringLiteral("ok ")));
    DeviceInfoWidgetState state(testsupport::servicesWith(&m_root));
    QVERIFY(startAndRefresh(state, 20000));
    const QString seen = diag.lines().filter(QStringLiteral("VERSION")).join(QLatin1Char('\n'));
    QCOMPARE(sent().count(QStringLiteral("CHECK")), checks);
    if (linkEnded) {
      QTRY_VERIFY_WITH_TIMEOUT(m_recovery.calls.contains(kFailedDialog), 5000);
      QVERIFY(!manager().isConnected());
      QVERIFY2(diag.contains(QStringLiteral("Device status ends the link: the device is not a ST900: two CHECKs "
                                            "answered QS600_V2.0.0# and QS600_V2.0.0#")),
               qPrintable(seen));
      QCOMPARE(m_toastLog.texts, QStringList({m_language.translate(QStringLiteral("gui_deviceIsAnotherModel")) +
                                              QStringLiteral(": QS600_V2.0.0# (Selected model: ST900)")}));
      QCOMPARE(m_devices.currentDevice()->imei.value_or(QStringLiteral("<none>")), QStringLiteral("<none>"));
      QVERIFY2(!diag.contains(QStringLiteral("Default parsed IMEI")) &&
                   !diag.contains(QStringLiteral("IMEI sync completed")),
               qPrintable(diag.lines().filter(QStringLiteral("IMEI")).join('\n')));
    } else {
      QTRY_COMPARE(m_devices.currentDevice()->imei.value_or(QStringLiteral("<none>")), kImei);
      QVERIFY2(m_recovery.calls.isEmpty(), qPrintable(m_recovery.calls.join(", ") + "\n" + seen));
      QCOMPARE(linkStateText(manager().state()), linkStateText(LinkState::connected));
      QTRY_COMPARE(valuesOf(state).value("firmware"), QStringLiteral("ST900_V1.0.3"));
    }
  }

  // A silent device in plain mode: 5 intervals per command; the sixth failure in a row disconnects and opens the
  // connect-error dialog. A refresh asked for meanwhile starts no second cycle. The first cycle without any answer
  // tells the technician, naming the port; later cycles do not repeat it.
  void silentDeviceIsDisconnectedAtTheSixthFailure() {
    clock_source::setTimeScale(0.02);
    QVERIFY(useLinks(kSilentModel));
    m_devices.setCurrentDevice(makeDevice(QStringLiteral("ST900")));
    testsupport::DiagCapture diag;
    DeviceInfoWidgetState state(testsupport::servicesWith(&m_root));
    QSignalSpy refreshed(&state, &DeviceInfoWidgetState::refreshed);
    QElapsedTimer clock;
    clock.start();
    state.start();
    QVERIFY(QTest::qWaitFor([&] { return state.isRefreshing() && sent().size() == 1; }, 5000));
    state.refreshData();
    QVERIFY(diag.contains(QStringLiteral("Device status refresh skipped")));
    QVERIFY(refreshed.wait(10000));
    // The simulator records what it reads in its own time, which a busy machine may give it after the cycle's end.
    QTRY_COMPARE_WITH_TIMEOUT(sent(), QStringList({"CHECK", "STATUS", "BMT", "SERVER", "SIM"}), 5000);
    QVERIFY(clock.elapsed() >= 5 * 5 * clock_source::scaledMs(DeviceInfoWidgetState::kPlainIntervalMs));
    QCOMPARE(DeviceInfoWidgetState::failureCount(), 5);
    QVERIFY(m_recovery.calls.isEmpty());
    const QStringList notice = {
        m_links->sim().link() +
        QStringLiteral(": No reply in time. Please check the device connection and the serial port settings.")};
    QCOMPARE(m_toastLog.texts, notice);

    state.refreshData();
    QVERIFY(QTest::qWaitFor([&] { return m_recovery.calls.contains(kFailedDialog); }, 5000));
    QVERIFY(diag.contains(QStringLiteral("No device response")));
    QVERIFY(!manager().isConnected());
    QCOMPARE(m_toastLog.texts, notice);
  }

  void statusListErrors_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("toast");
    QTest::newRow("type 5") << "ST900-E" << true;
    QTest::newRow("empty list") << "TK100" << false;
    QTest::newRow("failed request") << "FAIL" << false;
  }
  // A type 5 shows the error toast; an empty or failed list leaves no cards. Nothing is sent in either case.
  void statusListErrors() {
    QFETCH(QString, model);
    QFETCH(bool, toast);
    QVERIFY(useLinks(kStatusModel));
    m_server.rule(Json{{"path", "/client/status/list/FAIL"}, {"status", 500}});
    m_devices.setCurrentDevice(makeDevice(model));
    // Every toast of this case, however short its (scaled) life.
    testsupport::ToastLog shown(m_toasts);
    DeviceInfoWidgetState state(testsupport::servicesWith(&m_root));
    QVERIFY(startAndRefresh(state));
    // Another writer's command after the refresh reaches the device first: nothing of the page came before it.
    testsupport::LinkProbe probe(manager(), QStringLiteral("PROBE"));
    QTRY_VERIFY_WITH_TIMEOUT(probe.isDone() && testsupport::arrivalOf(m_links->sim(), "PROBE"), 10000);
    QCOMPARE(sent(), QStringList{QStringLiteral("PROBE")});
    QCOMPARE(!shown.texts.isEmpty(), toast);
    if (toast) {
      QCOMPARE(shown.texts.last(), m_language.translate(QStringLiteral("gui_getDeviceModelStatusFailed")));
      QCOMPARE(state.allInfoCards().at(0).items->size(), 1);  // kept, without a value
    } else {
      QVERIFY(state.allInfoCards().isEmpty());
    }
  }

  // Lines as the listener gets them over a serial link: split at any line break and joined across chunks; a line
  // is read once whole, and only a whole IMEI of 15 digits is recorded.
  void serialReplies_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("replies");  // key=line, in insertion order
    QTest::addColumn<QString>("imei");
    QTest::newRow("two lines in one chunk") << QList<QByteArray>{"Battery:85%\r\nSERVER,1,2#\r\n"}
                                            << QStringList{"STATUS=Battery:85%", "SERVER=SERVER,1,2#"} << "";
    QTest::newRow("a line over two chunks is one line")
        << QList<QByteArray>{"IMEI:861234567890123;VER", "SION:V1#\r\n"}
        << QStringList{"CHECK=IMEI:861234567890123;VERSION:V1#"} << "861234567890123";
    QTest::newRow("a line still cut is not read")
        << QList<QByteArray>{"Battery:85%\r\nIMEI:86", "12"} << QStringList{"STATUS=Battery:85%"} << "";
    QTest::newRow("CR and LF in separate chunks")
        << QList<QByteArray>{"vBat:4.1\r", "\nGPS:1\r", "\n"} << QStringList{"BMT=vBat:4.1", "STATUS=GPS:1"} << "";
    QTest::newRow("a short IMEI is none") << QList<QByteArray>{"IMEI:86\r\n"} << QStringList{"unknown=IMEI:86"} << "";
    QTest::newRow("CHECK wins over STATUS")
        << QList<QByteArray>{"IMEI:861234567890123;VERSION:V1;Battery:9%\r"}
        << QStringList{"CHECK=IMEI:861234567890123;VERSION:V1;Battery:9%"} << "861234567890123";
    QTest::newRow("the IMEI of a device naming another model is not taken")
        << QList<QByteArray>{"IMEI:861234567890123;VERSION:X;Battery:9%\r"}
        << QStringList{"CHECK=IMEI:861234567890123;VERSION:X;Battery:9%"} << "";
    QTest::newRow("IMEI= is no IMEI") << QList<QByteArray>{"IMEI=123\n"} << QStringList{"unknown=IMEI=123"} << "";
    QTest::newRow("vBat") << QList<QByteArray>{" vBat:4.1 \n\n"} << QStringList{"BMT=vBat:4.1"} << "";
    // A device that frames its replies with "#" and sends no line end: its echo and its reply apart, whole or in
    // pieces.
    QTest::newRow("framed by #, no line end")
        << QList<QByteArray>{"*QS,CHECK#IMEI:861234567890123;VERSION:V1;#"}
        << QStringList{"unknown=*QS,CHECK#", "CHECK=IMEI:861234567890123;VERSION:V1;#"} << "861234567890123";
    QTest::newRow("framed by #, in pieces")
        << QList<QByteArray>{"*QS,CH", "ECK#IMEI:8612345678", "90123;VERS", "ION:V1;#"}
        << QStringList{"unknown=*QS,CHECK#", "CHECK=IMEI:861234567890123;VERSION:V1;#"} << "861234567890123";
    QTest::newRow("framed by #, a reply still cut is not read")
        << QList<QByteArray>{"Battery:85%#IMEI:86", "12"} << QStringList{"STATUS=Battery:85%#"} << "";
    // Once the device has ended a line, a "#" inside one is part of its value.
    QTest::newRow("# inside a line of a device that ends its lines")
        << QList<QByteArray>{"OK\r\n", "NET:12#", "34#\r\n"} << QStringList{"unknown=NET:12#34#"} << "";
    QTest::newRow("# inside the first line, its line end in the same piece")
        << QList<QByteArray>{"NET:12#34#\r\n"} << QStringList{"unknown=NET:12#34#"} << "";
    QTest::newRow("bytes above 0x7E, one character each")
        << QList<QByteArray>{"GPS:\xE5\x9B\xBD\r\n"} << QStringList{QStringLiteral("STATUS=GPS:\u00E5\u009B\u00BD")}
        << "";
  }
  void serialReplies() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, replies);
    QFETCH(QString, imei);
    DeviceItemPtr device = makeDevice(QStringLiteral("V1"));
    m_devices.setCurrentDevice(device);
    DeviceInfoWidgetState state(testsupport::servicesWith(&m_root));
    for (const QByteArray& chunk : chunks) state._handleReceivedData(chunk);
    QStringList got;
    for (const auto& [key, line] : state.replyMap()) got << key + "=" + line;
    QCOMPARE(got, replies);
    QCOMPARE(device->imei.value_or(QString()), imei);
  }

  // A reply that neither a line end nor "#" ends is read once the device has gone quiet after it, and not before.
  void replyWithoutAnyEndingIsReadOnceQuiet() {
    DeviceItemPtr device = makeDevice(QStringLiteral("V1"));
    m_devices.setCurrentDevice(device);
    DeviceInfoWidgetState state(testsupport::servicesWith(&m_root));
    state._handleReceivedData("*QS,CHECK#IMEI:861234567890123;");
    state._handleReceivedData("VERSION:V1;");
    QCOMPARE(reply(state, "CHECK"), QString());
    QTRY_COMPARE_WITH_TIMEOUT(reply(state, "CHECK"), QStringLiteral("IMEI:861234567890123;VERSION:V1;"), 5000);
    QCOMPARE(device->imei.value_or(QString()), QStringLiteral("861234567890123"));
  }

  // A device that names its IMEI in line after line (every answered CHECK, a device that reports it on its own):
  // the command store switches, and syncs with the server, once per IMEI, not once per line.
  void imeiLinesSwitchTheStoreOnlyWhenTheImeiChanges() {
    QVERIFY(useLinks(kStatusModel));
    DeviceItemPtr device = makeDevice(QStringLiteral("ST900"));
    m_devices.setCurrentDevice(device);
    testsupport::DiagCapture diag;
    DeviceInfoWidgetState state(testsupport::servicesWith(&m_root));
    QVERIFY(startAndRefresh(state));
    // The page's first sight of the IMEI switches the store once.
    QTRY_VERIFY_WITH_TIMEOUT(diag.contains(QStringLiteral("Current custom command count: ")), 10000);
    QCOMPARE(device->imei.value_or(QString()), kImei);
    QCOMPARE(diag.lines().filter(QStringLiteral("Default parsed IMEI: ")).size(), 1);
    diag.clear();
    QSignalSpy storeChanged(&ConfigManager::instance(), &ConfigManager::changed);
    const auto switches = [&diag] { return diag.lines().filter(QStringLiteral("Default parsed IMEI: ")); };
    // Read one after the other without the event loop: what each line starts is counted before any sync answers.
    for (int i = 0; i < 50; ++i) state._handleReceivedData("IMEI:865432109876543;Battery:85%\r\n");
    QCOMPARE(switches(), QStringList());
    QCOMPARE(storeChanged.count(), 0);
    const QString other = QStringLiteral("864000000000410");
    for (int i = 0; i < 50; ++i) state._handleReceivedData("IMEI:864000000000410;Battery:85%\r\n");
    QCOMPARE(switches(), QStringList({"Default parsed IMEI: " + other}));
    QCOMPARE(ConfigManager::instance().currentDeviceImei(), other);
    for (int i = 0; i < 50; ++i) state._handleReceivedData("IMEI:865432109876543;Battery:85%\r\n");
    QCOMPARE(switches(), QStringList({"Default parsed IMEI: " + other, "Default parsed IMEI: " + kImei}));
    QCOMPARE(ConfigManager::instance().currentDeviceImei(), kImei);
    QTRY_COMPARE_WITH_TIMEOUT(diag.lines().filter(QStringLiteral("Current custom command count: ")).size(), 2, 10000);
    QVERIFY(ConfigManager::instance().configFilePath().contains(kImei));
  }

  // The start of an IMEI line cut by a pulled cable is never finished by the next device's bytes: the page
  // neither shows nor records a number made of both, and the next device's own answer names its IMEI and its store.
  // The next device comes back on the same port (the link's retry cycle) or is taken in by a set-up; its first
  // line comes whole or in pieces.
  void cutLineIsNotFinishedByTheNextDevice_data() {
    QTest::addColumn<bool>("setUpAgain");  // false: the link's retry cycle reopens the port
    QTest::addColumn<QString>("pieces");
    QTest::newRow("retry cycle, whole") << false << QString();
    QTest::newRow("retry cycle, pieces of 3") << false << QStringLiteral("3 20");
    QTest::newRow("set up again, whole") << true << QString();
  }
  void cutLineIsNotFinishedByTheNextDevice() {
    QFETCH(bool, setUpAgain);
    QFETCH(QString, pieces);
    const QString nextImei = QStringLiteral("864000000000410");
    const QString joined = QStringLiteral("864000000000777");
    QVERIFY(useLinks(kStatusModel));
    DeviceItemPtr device = makeDevice(QStringLiteral("ST900"));
    m_devices.setCurrentDevice(device);
    testsupport::DiagCapture diag;
    DeviceInfoWidgetState state(testsupport::servicesWith(&m_root));
    QVERIFY(startAndRefresh(state));
    QTRY_COMPARE(valuesOf(state).value("imei"), kImei);

    // "IMEI:8640000000", and the cable is pulled before the rest.
    QCOMPARE(m_links->sim().control(QStringLiteral("raw ") + QByteArray("IMEI:8640000000").toHex(), "ok"),
             QStringLiteral("ok raw"));
    QTRY_VERIFY(diag.contains(QStringLiteral("received 15 bytes for listeners")));
    QVERIFY(m_links->sim().unplug());
    QTRY_VERIFY_WITH_TIMEOUT(!manager().isConnected(), testsupport::kAwaitTimeoutMs);
    QVERIFY(m_links->sim().plugAsImei(nextImei));
    if (setUpAgain) {
      manager().pauseConnectionListeners();
      testsupport::await(m_links->serial().disconnectPort());
      manager().resumeConnectionListeners();
      QVERIFY(m_links->setUpSerial());
    }
    // The retry the unplug started opens the port again once its wait is over, set up afresh or not: a break in what
    // the page receives, after which it knows no device until one answers.
    QTRY_VERIFY_WITH_TIMEOUT(manager().isConnected() && !manager().isRetryPending(), testsupport::kAwaitTimeoutMs);
    if (!pieces.isEmpty()) QCOMPARE(m_links->sim().control("pieces " + pieces, "ok"), QStringLiteral("ok pieces"));

    // The next device's first line happens to end as the cut one would have.
    const QString tail = QStringLiteral("00777;VERSION:ST900_V1.0.3#");
    if (pieces.isEmpty()) {
      QCOMPARE(m_links->sim().control(QStringLiteral("send ") + tail, "ok"), QStringLiteral("ok send"));
    } else {
      const QByteArray bytes = tail.toLatin1() + "\r\n";
      QStringList chunks;
      for (qsizetype at = 0; at < bytes.size(); at += 3)
        chunks << QStringLiteral("%1:%2").arg(at * 20).arg(QString::fromLatin1(bytes.mid(at, 3).toHex()));
      QCOMPARE(m_links->sim().control(QStringLiteral("chunks ") + chunks.join(' '), "ok"), QStringLiteral("ok chunks"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(reply(state, "unknown").contains(tail) || reply(state, "CHECK").contains(tail),
                             testsupport::kAwaitTimeoutMs);
    QCOMPARE(reply(state, "unknown"), tail);
    // The device is not known until it answers: what the first one showed went with its port.
    QCOMPARE(valuesOf(state).value("imei"), QStringLiteral("--"));
    QCOMPARE(device->imei, kImei);
    QCOMPARE(ConfigManager::instance().currentDeviceImei(), kImei);

    // The next device's answer to CHECK names it.
    QSignalSpy refreshed(&state, &DeviceInfoWidgetState::refreshed);
    detachTask(&state, "refreshData", state.refreshData());
    QVERIFY(refreshed.wait(30000));
    QTRY_COMPARE(valuesOf(state).value("imei"), nextImei);
    QCOMPARE(device->imei, nextImei);
    QCOMPARE(ConfigManager::instance().currentDeviceImei(), nextImei);
    QVERIFY(QTest::qWaitFor([&] { return ConfigManager::instance().configFilePath().contains(nextImei); }, 5000));
    QVERIFY(QFileInfo(ConfigManager::instance().configFilePath()).fileName().startsWith(nextImei + '_'));
    for (const QString& line : diag.lines().filter(QStringLiteral("Default parsed IMEI: ")))
      QVERIFY2(line.endsWith(kImei) || line.endsWith(nextImei), qPrintable(line));
    const QDir stores = QFileInfo(ConfigManager::instance().configFilePath()).absoluteDir();
    QVERIFY(stores.entryList({joined + QStringLiteral("*")}).isEmpty());
    QVERIFY(!diag.contains(joined));
  }

  // Bluetooth fragments are joined up to "#" before the model check and the IMEI step read them.
  void bluetoothFragmentsAreJoined() {
    QVERIFY(useLinks(kStatusModel, true));
    DeviceItemPtr device = makeDevice(QStringLiteral("V1"));
    m_devices.setCurrentDevice(device);
    testsupport::DiagCapture diag;
    DeviceInfoWidgetState state(testsupport::servicesWith(&m_root));
    state.start();
    state.close();  // the listener stays out of the way of the direct calls below
    CommunicationManager::instance().addDataListener(DataCallback(&state, &DeviceInfoWidgetState::_handleReceivedData),
                                                     DeviceInfoWidgetState::kListenerLabel);
    for (const char* fragment : {"IMEI:86", "1234567890123;VERSION:V1#"}) {
      m_links->peripheral().pushNotification(*CommunicationManager::frame(
          QString::fromLatin1(fragment), ConnectionType::bluetooth, BluetoothProtocol::iotV2));
    }
    QVERIFY(QTest::qWaitFor([&] { return !reply(state, "CHECK").isEmpty(); }, 3000));
    QCOMPARE(reply(state, "CHECK"), QStringLiteral("IMEI:861234567890123;VERSION:V1#"));
    QVERIFY(reply(state, DeviceInfoWidgetState::kPartialData).isEmpty());
    QCOMPARE(device->imei, QStringLiteral("861234567890123"));
    QCOMPARE(diag.lines().filter(QStringLiteral("Default parsed IMEI: ")),
             QStringList({"Default parsed IMEI: 861234567890123"}));
    // No CHECK of the page waited for it: a VERSION the device sends on its own is not judged.
    QVERIFY(!diag.contains(QStringLiteral("校验设备")));
    QVERIFY(m_recovery.calls.isEmpty());
    CommunicationManager::instance().removeDataListener(
        DataCallback(&state, &DeviceInfoWidgetState::_handleReceivedData));
  }

  // What a value becomes on its way into an item: unprintable runs dropped, cut before the last "#", all "#"
  // gone for a connection status; the last reply that yields a value wins. The labels are the server's own.
  void valuesOfItems() {
    m_server.rule(Json{
        {"path", "/client/status/list/VALS"},
        {"body",
         Json{
             {"code", 0},
             {"msg", "success"},
             {"success", true},
             {"data",
              Json::array({
                  Json{{"code", "plain"},
                       {"cmd", "A"},
                       {"displayContent", "x"},
                       {"startFlag", "NET:"},
                       {"endFlag", ";"},
                       {"type", "4"}},
                  Json{{"code", "connection_status"},
                       {"cmd", "A"},
                       {"displayContent", "y"},
                       {"startFlag", "NET:"},
                       {"endFlag", ";"},
                       {"type", "4"}},
                  Json{{"code", "no_end"}, {"cmd", "A"}, {"displayContent", "z"}, {"startFlag", "NET:"}, {"type", "4"}},
              })}}}});
    DeviceItemPtr device = makeDevice(QStringLiteral("VALS"));
    m_devices.setCurrentDevice(device);
    DeviceInfoWidgetState state(testsupport::servicesWith(&m_root));
    QVERIFY(startAndRefresh(state));
    state.close();
    state._handleReceivedData("NET:12#34#\r\n");
    QMap<QString, QString> values = valuesOf(state);
    QCOMPARE(values.value("plain"), QStringLiteral("12#34"));
    QCOMPARE(values.value("connection_status"), QStringLiteral("1234"));
    QCOMPARE(values.value("no_end"), QStringLiteral("--"));
    // Labels in plain text, not translation keys, show as they are.
    QStringList labels;
    for (const InfoCard& card : state.allInfoCards()) {
      for (const QVariantMap& item : card.items.value_or(QList<QVariantMap>()))
        labels << item.value("displayContent").toString();
    }
    QCOMPARE(labels, QStringList({"x", "y", "z"}));
    QCOMPARE(device->network, QStringLiteral("1234"));
    state._handleReceivedData("Battery:1;NET:\x01 ok\x7F!\r\n");
    QCOMPARE(valuesOf(state).value("plain"), QStringLiteral(" ok!"));
  }

  // The label counts down from 10; out of view it stops and the parenthesis goes; back in view it starts at 10;
  // isNeedRefreshInfo false stops it at the next tick.
  void countdown() {
    clock_source::setTimeScale(0.05);
    m_flags.setIsNeedRefreshInfo(true);
    DeviceInfoWidgetState state(testsupport::servicesWith(&m_root));
    QStringList labels;
    connect(&state, &DeviceInfoWidgetState::changed, &state, [&] { labels << state.refreshButtonLabel(); });
    state.start();
    const QString refresh = m_language.translate(QStringLiteral("gui_refresh"));
    QCOMPARE(state.refreshButtonLabel(), refresh + "(10s)");
    QVERIFY(QTest::qWaitFor([&] { return !labels.filter("(9s)").isEmpty(); }, 2000));
    labels.removeAll(refresh + "(10s)");
    QCOMPARE(labels.first(), refresh + "(9s)");

    state.setPageVisible(false);
    QCOMPARE(state.refreshButtonLabel(), refresh);
    QVERIFY(!state.isCountingDown());
    state.setPageVisible(true);
    QCOMPARE(state.refreshButtonLabel(), refresh + "(10s)");

    m_flags.setIsNeedRefreshInfo(false);
    QVERIFY(QTest::qWaitFor([&] { return !state.isCountingDown(); }, 2000));
    QCOMPARE(state.refreshButtonLabel(), refresh);
  }

  // The language reaction refreshes, except while the debug page is current.
  void languageChange_data() {
    QTest::addColumn<PageId>("page");
    QTest::addColumn<int>("checks");
    QTest::newRow("device panel") << PageId::devicePanel << 2;
    QTest::newRow("debug page") << PageId::debug << 1;
  }
  void languageChange() {
    QFETCH(PageId, page);
    QFETCH(int, checks);
    QVERIFY(useLinks(kStatusModel));
    m_devices.setCurrentDevice(makeDevice(QStringLiteral("ST900")));
    m_server.rule(Json{
        {"path", "/client/status/list/ST900"},
        {"body", Json{{"code", 0},
                      {"msg", "success"},
                      {"success", true},
                      {"data", Json::array({Json{
                                   {"code", "imei"}, {"cmd", "CHECK"}, {"displayContent", "x"}, {"type", "1"}}})}}},
        {"times", 2}});
    DeviceInfoWidgetState state(testsupport::servicesWith(&m_root));
    QVERIFY(startAndRefresh(state));
    m_flags.setCurrentPageId(page);
    QSignalSpy languageChanged(&state, &DeviceInfoWidgetState::languageChanged);
    QSignalSpy refreshed(&state, &DeviceInfoWidgetState::refreshed);
    emit m_language.changed();
    QCOMPARE(languageChanged.size(), 1);
    // The reaction begins its refresh at once, or never.
    QCOMPARE(state.isRefreshing(), checks == 2);
    if (checks == 2) QVERIFY(refreshed.wait(5000));
    QCOMPARE(sent().count(QStringLiteral("CHECK")), checks);
  }

  // Cards built again keep a value only for the same item: the same status id, code, command and flags. An item
  // read with other flags, or another status in its place, shows "--" until a reply gives it a value.
  void shownValueIsKeptOnlyForTheSameItem_data() {
    QTest::addColumn<QString>("field");  // what the next status list changes of the item
    QTest::addColumn<QString>("value");  // what the item shows in the cards built again
    QTest::newRow("nothing") << QString() << "85";
    QTest::newRow("the label") << "displayContent"
                               << "85";
    QTest::newRow("the sort") << "sort"
                              << "85";
    QTest::newRow("the status id") << "id"
                                   << "--";
    QTest::newRow("the code") << "code"
                              << "--";
    QTest::newRow("the command") << "cmd"
                                 << "--";
    QTest::newRow("the start flag") << "startFlag"
                                    << "--";
    QTest::newRow("the end flag") << "endFlag"
                                  << "--";
  }
  void shownValueIsKeptOnlyForTheSameItem() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    ModelStatus status;
    status.id = QStringLiteral("t4");
    status.code = QStringLiteral("battery_level");
    status.displayContent = QStringLiteral("Battery");
    status.cmd = QStringLiteral("STATUS");
    status.startFlag = QStringLiteral("Battery:");
    status.endFlag = QStringLiteral("%");
    status.type = QStringLiteral("2");
    QList<InfoCard> cards;
    QCOMPARE(status_values::fillCards(cards, {status}, nullptr, {}), QStringList({"CHECK", "STATUS"}));
    (*cards[1].items)[0].insert(QStringLiteral("value"), QStringLiteral("85"));
    const status_values::ShownValues shown = status_values::shownValues(cards);
    ModelStatus next = status;
    if (field == QLatin1String("sort")) {
      next.sort = 3;
    } else if (field == QLatin1String("id")) {
      next.id = QStringLiteral("t5");
    } else if (field == QLatin1String("code")) {
      next.code = QStringLiteral("battery_level_2");
    } else if (field == QLatin1String("cmd")) {
      next.cmd = QStringLiteral("BMT");
    } else if (field == QLatin1String("startFlag")) {
      next.startFlag = QStringLiteral("Bat:");
    } else if (field == QLatin1String("endFlag")) {
      next.endFlag = QStringLiteral(";");
    } else if (field == QLatin1String("displayContent")) {
      next.displayContent = QStringLiteral("Power");
    }
    status_values::fillCards(cards, {next}, nullptr, shown);
    QCOMPARE(cards.size(), 4);
    QCOMPARE(cards[1].items->at(0).value(QStringLiteral("value"), QStringLiteral("--")).toString(), value);
  }

  // What the page shows stays until a reply replaces it or the device changes. A refresh builds the cards again and
  // asks again: the new CHECK answer replaces the firmware, while a STATUS answer without a value, or a status list
  // the server fails to give (the cards built for the model stay), changes nothing shown. Another device record, or
  // the port lost and back (another device may answer on it), drops every value at once, with the device's battery
  // and network texts.
  void shownValuesStayUntilAReplyOrAnotherDevice_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("firmware");  // shown once the change is over
    QTest::addColumn<QString>("battery");
    QTest::addColumn<QString>("imei");
    QTest::addColumn<QString>("deviceBattery");  // the current device record's battery text
    QTest::newRow("a refresh") << "refresh"
                               << "ST900_V1.0.4"
                               << "85" << kImei << "85";
    QTest::newRow("a refresh without the status list") << "list fails"
                                                       << "ST900_V1.0.4"
                                                       << "85" << kImei << "85";
    QTest::newRow("another device record") << "record"
                                           << "--"
                                           << "--"
                                           << "--"
                                           << "--";
    QTest::newRow("the port lost and back") << "port"
                                            << "--"
                                            << "--"
                                            << "--"
                                            << "--";
  }
  void shownValuesStayUntilAReplyOrAnotherDevice() {
    QFETCH(QString, change);
    QFETCH(QString, firmware);
    QFETCH(QString, battery);
    QFETCH(QString, imei);
    QFETCH(QString, deviceBattery);
    QVERIFY(useLinks(kStatusModel));
    m_devices.setCurrentDevice(makeDevice(QStringLiteral("ST900")));
    DeviceInfoWidgetState state(testsupport::servicesWith(&m_root));
    QVERIFY(startAndRefresh(state));
    QTRY_COMPARE(valuesOf(state).value("battery_level"), QStringLiteral("85"));
    QCOMPARE(valuesOf(state).value("firmware"), QStringLiteral("ST900_V1.0.3"));
    testsupport::DeviceSimulatorProcess& sim = m_links->sim();
    QCOMPARE(sim.control("answer CHECK|IMEI:" + kImei + ";VERSION:ST900_V1.0.4#", "ok"),
             QStringLiteral("ok answer CHECK"));
    QCOMPARE(sim.control(QStringLiteral("answer STATUS|"), "ok"), QStringLiteral("ok answer STATUS"));
    testsupport::DiagCapture diag;
    if (change == QLatin1String("record")) {
      m_devices.setCurrentDevice(makeDevice(QStringLiteral("ST900")));
    } else if (change == QLatin1String("port")) {
      QVERIFY(sim.unplug());
      QTRY_VERIFY_WITH_TIMEOUT(!manager().isConnected(), testsupport::kAwaitTimeoutMs);
      QVERIFY(sim.plug());
      QTRY_VERIFY_WITH_TIMEOUT(manager().isConnected(), testsupport::kAwaitTimeoutMs);
    } else {
      if (change == QLatin1String("list fails"))
        m_server.rule(Json{{"path", "/client/status/list/ST900"}, {"status", 500}});
      QSignalSpy refreshed(&state, &DeviceInfoWidgetState::refreshed);
      detachTask(&state, "refreshData", state.refreshData());
      QVERIFY(refreshed.wait(10000));
      QVERIFY2(diag.contains(QStringLiteral("Sending command: CHECK")), qPrintable(diag.lines().join('\n')));
    }
    const QMap<QString, QString> values = valuesOf(state);
    const DeviceItemPtr device = m_devices.currentDevice();
    const QString seen = QStringLiteral("%1: firmware %2, battery %3, IMEI %4, the record's battery %5")
                             .arg(change, values.value("firmware"), values.value("battery_level"), values.value("imei"),
                                  device->battery.value_or(QStringLiteral("--")));
    QVERIFY2(values.value("firmware") == firmware && values.value("battery_level") == battery &&
                 values.value("imei") == imei && device->battery.value_or(QStringLiteral("--")) == deviceBattery,
             qPrintable(seen));
    QCOMPARE(state.allInfoCards().size(), 4);
  }
};

KORVANE_TEST_MAIN(TestDeviceInfoWidgetState)
#include "test_device_info_widget_state.moc"
