// A configuration page against the real simulator and fake server: the device's values into the form and the
// command store, change tracking against them, and the apply through the progress dialog.
#include <QFile>
#include <QScopeGuard>
#include <functional>
#include <optional>
#include <utility>

#include "config_page_fixture.h"
#include "core/api/view_models/user_file_view_model.h"
#include "core/config/base_config_page_state.h"
#include "core/config/config_form.h"
#include "core/config/config_run_items.h"
#include "core/device/save_as_dialog_state.h"
#include "core/runner/command_execution_controller.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/runner/command_progress_presenter.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/built_in_texts.h"
#include "support/recording_core_ui.h"
#include "support/simulated_links.h"

namespace {

// Holds the dialogs the runner opens; a test closes one as the technician would.
class HoldingPresenter : public CommandProgressPresenter {
 public:
  bool open(QObject*, CommandProgressDialogState* state) override {
    state->setParent(&holder);
    QObject::connect(state, &CommandProgressDialogState::routeClosed, state, &QObject::deleteLater);
    dialogs << state;
    if (const auto then = std::exchange(onOpen, nullptr)) then();
    return true;
  }
  QObject holder;
  QList<QPointer<CommandProgressDialogState>> dialogs;
  // Called once, as the next dialog opens: before its run has written anything.
  std::function<void()> onOpen;
};

const QString kModel = QStringLiteral("Kqs600-Lite");
const QString kImei = QStringLiteral("864000000000410");
const QString kOtherImei = QStringLiteral("864000000000999");

}  // namespace

class TestConfigApply : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QVERIFY(m_world.setUp());
    testsupport::coreUi().presenter = &m_presenter;
    connect(&m_world.toasts, &ToastNotificationManager::toastCreated, this, [this](const QString& identity) {
      for (const ToastNotificationManager::Shown& shown : m_world.toasts.shown()) {
        if (shown.identity == identity) m_toasts << shown.data.message();
      }
    });
    // One pulse keeps the flag set until the work item that sent it ends (other notifications may come meanwhile);
    // it is cleared without a notification, so the count rearms with it.
    connect(&m_world.flags, &CommonFlagProvider::changed, this, [this] {
      if (!m_world.flags.isConfigItemCompleted() || m_pulseUp) return;
      ++m_pulses;
      m_pulseUp = true;
      QMetaObject::invokeMethod(
          this, [this] { m_pulseUp = false; }, Qt::QueuedConnection);
    });
  }
  void cleanupTestCase() {
    testsupport::coreUi().presenter = nullptr;
    m_world.tearDown();
  }

  void init() {
    m_links = std::make_unique<testsupport::SimulatedLinks>(QStringLiteral("tests/fixtures/device/config_page.json"));
    QVERIFY(m_links->start());
    QVERIFY(m_links->setUpSerial());
    m_world.device.setCurrentDevice(ConfigPageFixture::deviceOf(kModel));
    m_world.flags.resetConfigFlags();
    m_world.flags.setIsSwithcLanguage(false);
    ConfigManager& store = ConfigManager::instance();
    testsupport::await(store.setCurrentDeviceModel(kModel));
    store.setCurrentDeviceImei(kImei);
    store.removeAllLocalConfigCommands();
    m_toasts.clear();
    m_pulses = 0;
    m_presenter.dialogs.clear();
    m_presenter.onOpen = nullptr;
  }

  void cleanup() {
    QTRY_VERIFY(!CommandExecutionController::instance().isExecuting());
    m_links.reset();
  }

  // The first show reads GPS? from the device: the form shows the switch on and 30, and the store of
  // (model, IMEI) holds the instruction's configuration command; one pulse.
  void deviceValuesReachFormAndStore() {
    BaseConfigPageState page(m_world.services(), QStringLiteral("Positioning"), 5);
    page.start();
    QTRY_VERIFY_WITH_TIMEOUT(!page.formValues().empty(), 10000);
    QTRY_COMPARE(m_pulses, 1);
    QCOMPARE(page.formValues().value("cmd_57_302", ""), "30");
    QCOMPARE(itemValue(page, "cmd_57_301"), QStringLiteral("true"));
    QCOMPARE(itemValue(page, "cmd_57_302"), QStringLiteral("30"));
    const Json stored = storedCommands();
    const Json gps = entry(stored, "cmd_57");
    QCOMPARE(json::stringOr(gps, "command"), QStringLiteral("GPS,ON,30#"));
    QCOMPARE(json::stringOr(gps, "description"), QStringLiteral("cmd_57 auto generated"));
    QCOMPARE(json::stringOr(gps, "name"), QStringLiteral("cmd_57"));
    QVERIFY(gps.value("isConfigCommand", false));
    const qsizetype count = stored.size();

    // A second read updates that entry in place.
    QVERIFY(testsupport::await(CommunicationManager::instance().sendCommand(QStringLiteral("GPS,OFF,5"), "*QS,", "#")));
    QCOMPARE(m_links->sim().control(QStringLiteral("parameter GPS"), QStringLiteral("parameter")),
             QStringLiteral("parameter OFF,5"));
    testsupport::await(page.queryDeviceConfig(true));
    QTRY_COMPARE(m_pulses, 2);
    const Json again = storedCommands();
    QCOMPARE(again.size(), count);
    QCOMPARE(json::stringOr(entry(again, "cmd_57"), "command"), QStringLiteral("GPS,OFF#"));
  }

  // Save as selects every group in turn and waits for its page's completion pulse: a page shown sends exactly one
  // when it is done with its group, whether it stored commands or ended without (nothing to query, no
  // instructions, a silent device, a failed load, no device), and stores only what it read.
  void everyShownGroupSignalsOnce_data() {
    QTest::addColumn<qint64>("type");  // -1: a row without an instruction type
    QTest::addColumn<bool>("device");
    QTest::addColumn<bool>("failLoad");
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("values read and stored")
        << qint64(5) << true << false
        << QStringList{"GPS,ON,30#", "LED,1,G,1,2#", "SIGNAL,7,45,home,80#", "BUZZER,1,1#", "APN,cmnet#"};
    QTest::newRow("nothing to query (Camera)") << qint64(7) << true << false << QStringList{};
    QTest::newRow("a silent device") << qint64(10) << true << false << QStringList{};
    QTest::newRow("no query command for a shown instruction") << qint64(11) << true << false << QStringList{};
    QTest::newRow("a type without instructions") << qint64(9) << true << false << QStringList{};
    QTest::newRow("no instruction type") << qint64(-1) << true << false << QStringList{};
    QTest::newRow("instructions fail to load") << qint64(6) << true << true << QStringList{};
    QTest::newRow("no current device") << qint64(5) << false << false << QStringList{};
  }
  void everyShownGroupSignalsOnce() {
    QFETCH(qint64, type);
    QFETCH(bool, device);
    QFETCH(bool, failLoad);
    QFETCH(QStringList, stored);
    if (!device) m_world.device.setCurrentDevice(nullptr);
    if (failLoad) {
      m_world.server.rule(
          Json{{"path", "/client/instruction/detail/" + kModel.toStdString()}, {"status", 500}, {"times", 1}});
    }
    BaseConfigPageState page(m_world.services(), QStringLiteral("Group"),
                             type < 0 ? std::nullopt : std::optional<qint64>(type));
    page.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_pulses, 1, 20000);
    QTRY_VERIFY(!page.isLoading() && !m_world.flags.isQuerying());
    QTest::qWait(200);
    QCOMPARE(m_pulses, 1);
    QCOMPARE(configTexts(storedCommands()), stored);
    m_world.server.reset();
  }

  // The row shown selected again reads it again and signals again; selected while it still loads, the load under
  // way answers for both selections with one pulse.
  void reselectedGroupSignalsOncePerLoad() {
    BaseConfigPageState page(m_world.services(), QStringLiteral("Camera"), 7);
    page.start();
    QVERIFY(page.isLoading());
    page.retarget(QStringLiteral("Camera"), 7, true);
    QTRY_COMPARE_WITH_TIMEOUT(m_pulses, 1, 10000);
    QTRY_VERIFY(!page.isLoading() && !m_world.flags.isQuerying());
    QTest::qWait(200);
    QCOMPARE(m_pulses, 1);

    page.retarget(QStringLiteral("Camera"), 7, true);
    QTRY_COMPARE_WITH_TIMEOUT(m_pulses, 2, 10000);
    page.retarget(QStringLiteral("Network"), 6);
    QTRY_COMPARE_WITH_TIMEOUT(m_pulses, 3, 10000);
    QTRY_VERIFY(!page.isLoading() && !m_world.flags.isQuerying());
    QTest::qWait(200);
    QCOMPARE(m_pulses, 3);
    QCOMPARE(configTexts(storedCommands()), (QStringList{"SOS,112#", "OVERSPEED,90#"}));
    QVERIFY(!m_links->sim().received().contains("REBOOT"));
  }

  // Another group whose instructions fail to load: the page neither reads nor stores the group shown before under
  // the new group's name, nor leaves that group's form under it; it signals once.
  void failedLoadOfAnotherGroupReadsNothing() {
    BaseConfigPageState page(m_world.services(), QStringLiteral("Working mode"), 5);
    page.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_pulses, 1, 10000);
    QTRY_VERIFY(!page.isLoading() && !m_world.flags.isQuerying());
    const Json before = storedCommands();
    QCOMPARE(configTexts(before).size(), 5);
    const qsizetype sent = m_links->sim().received().size();

    m_world.server.rule(
        Json{{"path", "/client/instruction/detail/" + kModel.toStdString()}, {"status", 500}, {"times", 1}});
    page.retarget(QStringLiteral("Network"), 6);
    QTRY_COMPARE_WITH_TIMEOUT(m_pulses, 2, 10000);
    QTRY_VERIFY(!page.isLoading() && !m_world.flags.isQuerying());
    QTest::qWait(200);
    QCOMPARE(m_pulses, 2);
    QCOMPARE(m_links->sim().received().size(), sent);
    QCOMPARE(json::dump(storedCommands()), json::dump(before));
    QVERIFY(page.instructions().isEmpty());
    QVERIFY(page.sections()->isEmpty());
    QVERIFY(!m_world.flags.cachedPageValues().contains(6));
    m_world.server.reset();
  }

  // Edit 30 to 40 and apply: one row cmd_57, GPSON twice before it for the QS600 family, the filled command
  // with CR LF; after the close the form keeps 40 without device traffic and the flag is clear.
  void applySendsTheChangedInstruction() {
    BaseConfigPageState page(m_world.services(), QStringLiteral("Positioning"), 5);
    page.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_pulses, 1, 10000);
    QTRY_VERIFY(!m_world.flags.isQuerying());
    const Json edited = gpsSection(page, "cmd_57_302", "40");
    page._onConfigValueChanged(edited);
    QVERIFY(m_world.flags.hasConfigChanged());
    const qsizetype before = m_links->sim().received().size();
    page._applyConfig(edited);
    QTRY_COMPARE_WITH_TIMEOUT(m_presenter.dialogs.size(), 1, 5000);
    CommandProgressDialogState* dialog = m_presenter.dialogs.last();
    QCOMPARE(dialog->commands().size(), 1);
    // The runner titles its rows with the command text ("W: "), whatever name the item was handed with.
    QCOMPARE(dialog->commands()[0].name, QStringLiteral("W: GPS,ON,40#"));
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isCompleted(), 10000);
    QCOMPARE(m_links->sim().received().mid(before), QByteArray("*QS,GPSON#\r\n*QS,GPSON#\r\n*QS,GPS,ON,40#\r\n"));
    QCOMPARE(m_links->sim().control(QStringLiteral("parameter GPS"), QStringLiteral("parameter")),
             QStringLiteral("parameter ON,40"));
    const qsizetype afterRun = m_links->sim().received().size();
    dialog->manualClose();
    QTRY_VERIFY_WITH_TIMEOUT(!CommandProgressDialogManager::instance().isShowing(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_world.flags.hasConfigChanged() && page.formValues().value("cmd_57_302", "") == "40",
                             testsupport::kAwaitTimeoutMs);
    QCOMPARE(itemValue(page, "cmd_57_302"), QStringLiteral("40"));
    QCOMPARE(m_links->sim().received().size(), afterRun);
    QVERIFY(!page._hasConfigChanged(edited));
  }

  // A failing command leaves the baseline; the flag is still cleared and the form shows the cache again.
  void failedApplyShowsTheCachedValues() {
    BaseConfigPageState page(m_world.services(), QStringLiteral("Positioning"), 5);
    page.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_pulses, 1, 10000);
    QTRY_VERIFY(!m_world.flags.isQuerying());
    const Json edited = gpsSection(page, "cmd_57_301", false);
    page._onConfigValueChanged(edited);
    m_links.reset();  // the device goes away: the command cannot be sent
    page._applyConfig(edited);
    QTRY_COMPARE_WITH_TIMEOUT(m_presenter.dialogs.size(), 1, 5000);
    CommandProgressDialogState* dialog = m_presenter.dialogs.last();
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isCompleted(), 15000);
    QVERIFY(!page.configApplied());
    dialog->manualClose();
    QTRY_VERIFY_WITH_TIMEOUT(!m_world.flags.hasConfigChanged(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(itemValue(page, "cmd_57_301"), QStringLiteral("true"), testsupport::kAwaitTimeoutMs);
    m_links = std::make_unique<testsupport::SimulatedLinks>(QStringLiteral("tests/fixtures/device/config_page.json"));
    QVERIFY(m_links->start());
  }

  // Two changed instructions, one refused by the device (its APN is locked): the one it took stays shown and
  // is the baseline and the page cache; only the refused one goes back to what was read.
  void partlyFailedApplyKeepsWhatTheDeviceTook() {
    BaseConfigPageState page(m_world.services(), QStringLiteral("Working mode"), 5);
    page.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_pulses, 1, 10000);
    QTRY_VERIFY(!m_world.flags.isQuerying());
    Json edited = wholeForm(page);
    edited["cmd_57_302"] = "40";
    edited["cmd_61_311"] = "internet";
    page._onConfigValueChanged(edited);
    const qsizetype before = m_links->sim().received().size();
    page._applyConfig(edited);
    QTRY_COMPARE_WITH_TIMEOUT(m_presenter.dialogs.size(), 1, 5000);
    CommandProgressDialogState* dialog = m_presenter.dialogs.last();
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isCompleted(), 15000);
    QCOMPARE(m_links->sim().received().mid(before),
             QByteArray("*QS,GPSON#\r\n*QS,GPSON#\r\n*QS,GPS,ON,40#\r\n*QS,APN,internet#\r\n"));
    const qsizetype afterRun = m_links->sim().received().size();
    dialog->manualClose();
    QTRY_VERIFY_WITH_TIMEOUT(!CommandProgressDialogManager::instance().isShowing(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_world.flags.hasConfigChanged() && page.formValues().value("cmd_57_302", "") == "40",
                             3000);
    QCOMPARE(page.formValues().value("cmd_61_311", ""), "cmnet");
    QCOMPARE(itemValue(page, "cmd_57_302"), QStringLiteral("40"));
    QCOMPARE(itemValue(page, "cmd_61_311"), QStringLiteral("cmnet"));
    QCOMPARE(m_world.flags.cachedPageValues().value(5)->value("cmd_57_302", ""), "40");
    Json asTheDeviceHolds = edited;
    asTheDeviceHolds["cmd_61_311"] = "cmnet";
    QVERIFY(!page._hasConfigChanged(asTheDeviceHolds));
    QCOMPARE(m_links->sim().received().size(), afterRun);
  }

  // The store moves to another device's while the apply runs (a file opened in the editor, another device plugged):
  // what the device accepts goes into no other device's store, and the store of the device the apply began on,
  // no longer in use, is left as it was.
  void storeMovedDuringTheApplyTakesNothing() {
    BaseConfigPageState page(m_world.services(), QStringLiteral("Positioning"), 5);
    page.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_pulses, 1, 10000);
    QTRY_VERIFY(!m_world.flags.isQuerying());
    ConfigManager& store = ConfigManager::instance();
    const QStringList before = configTexts(storedCommands());
    QVERIFY2(before.contains(QStringLiteral("GPS,ON,30#")), qPrintable(before.join(QLatin1Char(' '))));
    store.setCurrentDeviceImei(kOtherImei);
    store.removeAllLocalConfigCommands();
    store.setCurrentDeviceImei(kImei);
    const Json edited = gpsSection(page, "cmd_57_302", "40");
    page._onConfigValueChanged(edited);
    m_presenter.onOpen = [&store] { store.setCurrentDeviceImei(kOtherImei); };
    page._applyConfig(edited);
    QTRY_COMPARE_WITH_TIMEOUT(m_presenter.dialogs.size(), 1, 5000);
    CommandProgressDialogState* dialog = m_presenter.dialogs.last();
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isCompleted(), 15000);
    QCOMPARE(m_links->sim().control(QStringLiteral("parameter GPS"), QStringLiteral("parameter")),
             QStringLiteral("parameter ON,40"));
    QCOMPARE(dialog->commands().size(), 1);
    QCOMPARE(dialog->commands()[0].status, CommandStatus::success);
    QCOMPARE(*store.currentDeviceImei(), kOtherImei);
    QCOMPARE(configTexts(storedCommands()).join(QLatin1Char(' ')), QString());
    store.setCurrentDeviceImei(kImei);
    QCOMPARE(configTexts(storedCommands()).join(QLatin1Char(' ')), before.join(QLatin1Char(' ')));
    dialog->manualClose();
    QTRY_VERIFY_WITH_TIMEOUT(!CommandProgressDialogManager::instance().isShowing(), 5000);
  }

  // Another device plugged into the port while the page reads (the first one slow to answer): the read's replies,
  // the first device's and the other's alike, are no one's: nothing is shown, cached or stored. The next read asks
  // the device on the link who it is first, then keeps its values under its own IMEI.
  void deviceSwappedDuringTheReadKeepsNothing() {
    // The link's retry cycle at a tenth; the reply windows stay as they are.
    clock_source::setTimeScale(0.1);
    const auto scale = qScopeGuard([] { clock_source::setTimeScale(1.0); });
    testsupport::DeviceSimulatorProcess& sim = m_links->sim();
    m_world.device.currentDevice()->imei = kImei;
    QCOMPARE(sim.control(QStringLiteral("delay 1500"), QStringLiteral("ok")), QStringLiteral("ok delay"));
    testsupport::DiagCapture diag;
    BaseConfigPageState page(m_world.services(), QStringLiteral("Positioning"), 5);
    page.start();
    QTRY_VERIFY_WITH_TIMEOUT(sim.received().contains("*QS,GPS?#"), 10000);
    QVERIFY(sim.plugAsModel(QStringLiteral("tests/fixtures/device/config_page_other_imei.json")));
    QTRY_VERIFY_WITH_TIMEOUT(!page.isLoading() && !m_world.flags.isQuerying(), 60000);
    QVERIFY2(diag.contains(QStringLiteral("Device read of a device no longer connected")),
             qPrintable(diag.lines().filter(QStringLiteral("Device read")).join('\n')));
    QCOMPARE(QString::fromStdString(page.formValues().dump()), QStringLiteral("{}"));
    QVERIFY(!m_world.flags.cachedPageValues().contains(5));
    ConfigManager& store = ConfigManager::instance();
    QCOMPARE(store.currentDeviceImei().value_or(QString()), kImei);
    QCOMPARE(configTexts(storedCommands()).join(' '), QString());

    QTRY_VERIFY_WITH_TIMEOUT(CommunicationManager::instance().isConnected(), 20000);
    const qsizetype before = sim.received().size();
    testsupport::await(page.queryDeviceConfig(false), 60000);
    const QByteArray asked = sim.received().mid(before);
    QVERIFY2(asked.contains("*QS,CHECK#") && asked.indexOf("*QS,CHECK#") < asked.indexOf("*QS,GPS?#"),
             asked.constData());
    QCOMPARE(m_world.device.currentDevice()->imei.value_or(QString()), kOtherImei);
    QCOMPARE(store.currentDeviceImei().value_or(QString()), kOtherImei);
    QCOMPARE(page.formValues().value("cmd_57_302", ""), "30");
    QTRY_VERIFY2_WITH_TIMEOUT(configTexts(storedCommands()).contains(QStringLiteral("GPS,ON,30#")),
                              qPrintable(configTexts(storedCommands()).join(' ')), 10000);
  }

  // Another device plugged into the port while an apply runs (the first one slow to answer its first command): what
  // the other device accepts of the run goes into no store, the first device's store least of all.
  void deviceSwappedDuringTheApplyRecordsNothing() {
    BaseConfigPageState page(m_world.services(), QStringLiteral("Positioning"), 5);
    page.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_pulses, 1, 10000);
    QTRY_VERIFY(!m_world.flags.isQuerying());
    const QStringList before = configTexts(storedCommands());
    QVERIFY2(before.contains(QStringLiteral("GPS,ON,30#")), qPrintable(before.join(' ')));
    clock_source::setTimeScale(0.1);
    const auto scale = qScopeGuard([] { clock_source::setTimeScale(1.0); });
    testsupport::DeviceSimulatorProcess& sim = m_links->sim();
    QCOMPARE(sim.control(QStringLiteral("delay 1500"), QStringLiteral("ok")), QStringLiteral("ok delay"));
    Json edited = wholeForm(page);
    edited["cmd_57_302"] = "40";
    edited["cmd_59_307"] = "60";
    page._onConfigValueChanged(edited);
    page._applyConfig(edited);
    QTRY_COMPARE_WITH_TIMEOUT(m_presenter.dialogs.size(), 1, 10000);
    CommandProgressDialogState* dialog = m_presenter.dialogs.last();
    QTRY_VERIFY_WITH_TIMEOUT(sim.received().contains("*QS,GPS,ON,40#"), 20000);
    QVERIFY(sim.plugAsModel(QStringLiteral("tests/fixtures/device/config_page_other_imei.json")));
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isCompleted(), 60000);
    QCOMPARE(ConfigManager::instance().currentDeviceImei().value_or(QString()), kImei);
    QCOMPARE(configTexts(storedCommands()).join(' '), before.join(' '));
    dialog->manualClose();
    QTRY_VERIFY_WITH_TIMEOUT(!CommandProgressDialogManager::instance().isShowing(), 5000);
  }

  // A field the command needs, emptied (the interval the range check emptied, a cleared delay), gives no command
  // for its instruction: the toast names the instruction and the field, the other changes go, and the run is no
  // full success. The device keeps its value, and the form shows it again once the dialog is closed.
  void emptiedRequiredFieldIsNeverSent_data() {
    QTest::addColumn<QByteArray>("edits");
    QTest::addColumn<QByteArray>("sent");      // what the simulator received; empty: no run at all
    QTest::addColumn<QString>("emptiedItem");  // the item the toast names
    QTest::newRow("interval emptied, delay changed")
        << QByteArray(R"({"cmd_57_302":"","cmd_59_307":"60"})")
        << QByteArray("*QS,GPSON#\r\n*QS,GPSON#\r\n*QS,SIGNAL,7,60,home,80#\r\n") << "cmd_57_302";
    QTest::newRow("delay emptied alone") << QByteArray(R"({"cmd_59_307":""})") << QByteArray() << "cmd_59_307";
  }
  void emptiedRequiredFieldIsNeverSent() {
    QFETCH(QByteArray, edits);
    QFETCH(QByteArray, sent);
    QFETCH(QString, emptiedItem);
    const ConfigPageFixture::EnglishTexts english(m_world);
    BaseConfigPageState page(m_world.services(), QStringLiteral("Working mode"), 5);
    page.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_pulses, 1, 10000);
    QTRY_VERIFY(!m_world.flags.isQuerying());
    Json edited = wholeForm(page);
    edited.update(json::parse(edits));
    page._onConfigValueChanged(edited);
    const qsizetype before = m_links->sim().received().size();
    m_toasts.clear();
    page._applyConfig(edited);
    const QString named = leftOutText(page, emptiedItem);
    QVERIFY2(m_toasts.contains(named), qPrintable(m_toasts.join(" / ")));
    if (sent.isEmpty()) {
      QTest::qWait(300);
      QVERIFY(m_presenter.dialogs.isEmpty());
      QCOMPARE(m_links->sim().received().mid(before), QByteArray());
      return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_presenter.dialogs.size(), 1, 5000);
    CommandProgressDialogState* dialog = m_presenter.dialogs.last();
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isCompleted(), 15000);
    QCOMPARE(m_links->sim().received().mid(before), sent);
    QCOMPARE(m_links->sim().control(QStringLiteral("parameter GPS"), QStringLiteral("parameter")),
             QStringLiteral("parameter ON,30"));
    QVERIFY(!m_toasts.contains(m_world.language.translate(QStringLiteral("gui_commandsSentAndExecutedSuccessfully"))));
    QVERIFY(m_toasts.contains(m_world.language.translate(QStringLiteral("gui_someCommandsFailedPleaseRetry"))));
    // The failed row says which setting was left out and why.
    QCOMPARE(dialog->commands().last().status, CommandStatus::failed);
    QCOMPARE(dialog->commands().last().responseText, named);
    dialog->manualClose();
    QTRY_VERIFY_WITH_TIMEOUT(!CommandProgressDialogManager::instance().isShowing(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_world.flags.hasConfigChanged() && itemValue(page, "cmd_59_307") == "60",
                             testsupport::kAwaitTimeoutMs);
    QCOMPARE(itemValue(page, "cmd_57_302"), QStringLiteral("30"));
    QCOMPARE(json::stringOr(entry(storedCommands(), "cmd_57"), "command"), QStringLiteral("GPS,ON,30#"));
  }

  // Apply right after typing, before the form shows its correction: Interval 99 (above 1~64) is left out with its
  // toast and never reaches the device, as after the correction; a text that is no number is the device's value,
  // so nothing changed and nothing goes.
  void rejectedTextAppliedAtOnceIsNeverSent_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("leftOut");  // the toast names Interval
    QTest::newRow("out of range") << "99" << true;
    QTest::newRow("not a number") << "-" << false;
  }
  void rejectedTextAppliedAtOnceIsNeverSent() {
    QFETCH(QString, typed);
    QFETCH(bool, leftOut);
    const ConfigPageFixture::EnglishTexts english(m_world);
    BaseConfigPageState page(m_world.services(), QStringLiteral("Working mode"), 5);
    page.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_pulses, 1, 10000);
    QTRY_VERIFY(!m_world.flags.isQuerying());
    ConfigForm form(page.sections());
    const qsizetype before = m_links->sim().received().size();
    m_toasts.clear();
    form.typeText(QStringLiteral("cmd_57_302"), typed);
    page._onConfigValueChanged(form.values());
    page._applyConfig(form.values());
    QCOMPARE(m_toasts.contains(leftOutText(page, QStringLiteral("cmd_57_302"))), leftOut);
    QTest::qWait(300);
    QVERIFY(m_presenter.dialogs.isEmpty());
    QCOMPARE(m_links->sim().received().mid(before), QByteArray());
    QCOMPARE(m_links->sim().control(QStringLiteral("parameter GPS"), QStringLiteral("parameter")),
             QStringLiteral("parameter ON,30"));
  }

  // SOS (63) and OVERSPEED (64) both stand on parameter 320: each keeps the device's own value in the form, the
  // page cache, the command store and the files saved from it (local and cloud).
  void sharedParameterIdKeepsBothValues() {
    BaseConfigPageState page(m_world.services(), QStringLiteral("Network settings"), 6);
    page.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_pulses, 1, 10000);
    QTRY_VERIFY(!m_world.flags.isQuerying());
    QCOMPARE(itemValue(page, "cmd_63_320"), QStringLiteral("112"));
    QCOMPARE(itemValue(page, "cmd_64_320"), QStringLiteral("90"));
    QVERIFY(!page._hasConfigChanged(wholeForm(page)));
    const QStringList expected{"SOS,112#", "OVERSPEED,90#"};
    QCOMPARE(configTexts(storedCommands()), expected);
    // Shown again from the page cache, which covers the page: no device traffic.
    const qsizetype before = m_links->sim().received().size();
    testsupport::await(page.queryDeviceConfig(false));
    QCOMPARE(m_links->sim().received().size(), before);
    QCOMPARE(itemValue(page, "cmd_63_320"), QStringLiteral("112"));
    QCOMPARE(itemValue(page, "cmd_64_320"), QStringLiteral("90"));
    QCOMPARE(configTexts(storedCommands()), expected);

    SaveAsDialogState saveAs(testsupport::services(), false, {});
    saveAs.open();
    const QString path = saveAs._exportTempConfig(QStringLiteral("saved"), QStringLiteral("shared"), QString());
    QCOMPARE(configTexts(json::parse(testsupport::readFile(path))["commands"]), expected);
    UserFileViewModel files(*testsupport::services().userFileListApi);
    m_world.root.registerInstance<UserFileViewModel>(&files);
    ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
    saveAs.typeFileName(QStringLiteral("shared"));
    testsupport::await(saveAs._uploadConfig(false));
    m_world.root.registerInstance<UserFileViewModel>(nullptr);
    Json upload;
    for (const Json& request : m_world.server.requests()) {
      if (request["path"] == "/client/file/upload") upload = request;
    }
    QVERIFY(upload.is_object());
    for (const Json& part : upload["multipart"]) {
      if (part.value("name", "") == "file") {
        QCOMPARE(configTexts(json::parse(json::stringOr(part, "value").toUtf8())["commands"]), expected);
      }
    }
  }

  // Nothing changed in the table handed over (the whole form, or one section while another holds a change):
  // "gui_noConfigChanged" and nothing sent.
  void unchangedApplySendsNothing() {
    BaseConfigPageState page(m_world.services(), QStringLiteral("Positioning"), 5);
    page.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_pulses, 1, 10000);
    QTRY_VERIFY(!m_world.flags.isQuerying());
    const qsizetype before = m_links->sim().received().size();
    const Json gpsSection{{"cmd_57_301", true}, {"cmd_57_302", "30"}};
    page._onConfigValueChanged(Json{{"cmd_57_301", true}, {"cmd_57_302", "30"}, {"cmd_58_303", "false"}});
    QVERIFY(m_world.flags.hasConfigChanged());
    m_toasts.clear();
    page._applySingalConfig(gpsSection);
    QVERIFY2(m_toasts.contains("gui_noConfigChanged"), qPrintable(m_toasts.join(" / ")));
    QVERIFY(m_presenter.dialogs.isEmpty());
    QTest::qWait(300);
    QCOMPARE(m_links->sim().received().size(), before);
  }

  // With isSwithcLanguage set, a parse from the cache fills form and baseline but captures nothing.
  void languageSwitchCapturesNothing() {
    m_world.flags.cachedPageValues().insert(
        5, std::make_shared<Json>(Json{{"cmd_57_301", "false"}, {"cmd_57_302", "12"}}));
    BaseConfigPageState page(m_world.services(), QStringLiteral("Positioning"), 5);
    QVERIFY(testsupport::await(page._loadData(false)));
    m_world.flags.setIsSwithcLanguage(true);
    testsupport::await(page._parseResponseAndUpdateUI({}, page.instructions(), true));
    QCOMPARE(itemValue(page, "cmd_57_302"), QStringLiteral("12"));
    QCOMPARE(m_pulses, 0);
    QVERIFY(storedCommands().empty());
  }

  // Two keys each stored three times: the capture keeps the first entry of each, updated.
  void captureRemovesDuplicates() {
    ConfigManager& store = ConfigManager::instance();
    for (const char* key : {"cmd_57", "cmd_60", "cmd_57", "cmd_60", "cmd_57"}) {
      CommandConfig command;
      command.name = QString::fromLatin1(key);
      command.command = QStringLiteral("OLD");
      command.commandKey = QString::fromLatin1(key);
      command.isConfigCommand = true;
      command.prefix = QStringLiteral("P-") + command.name;
      store.currentCustomCommands()->append(command);
    }
    QVERIFY(store.saveCurrentCustomCommands().isEmpty());
    m_world.flags.cachedPageValues().insert(
        5, std::make_shared<Json>(
               Json{{"cmd_57_301", "true"}, {"cmd_57_302", "7"}, {"cmd_60_310", "true"}, {"cmd_60_312", "false"}}));
    BaseConfigPageState page(m_world.services(), QStringLiteral("Positioning"), 5);
    QVERIFY(testsupport::await(page._loadData(false)));
    testsupport::await(page._parseResponseAndUpdateUI({}, page.instructions(), true));
    const Json stored = storedCommands();
    QStringList keys;
    for (const Json& command : stored) keys << json::stringOr(command, "commandKey");
    QCOMPARE(keys.mid(0, 2), QStringList({"cmd_57", "cmd_60"}));
    QCOMPARE(keys.count("cmd_57"), 1);
    QCOMPARE(keys.count("cmd_60"), 1);
    QCOMPARE(json::stringOr(stored[0], "command"), QStringLiteral("GPS,ON,7#"));
    QCOMPARE(json::stringOr(stored[0], "prefix"), QStringLiteral("P-cmd_57"));
  }

  // Change tracking against a baseline taken from the page cache.
  void changeTracking_data() {
    QTest::addColumn<QString>("values");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("changedValues");
    QTest::newRow("boolean true equals the text true") << R"({"cmd_57_301":true,"cmd_57_302":"30"})" << false << "{}";
    QTest::newRow("1 is not true") << R"({"cmd_57_301":"1","cmd_57_302":"30"})" << true
                                   << R"({"cmd_57_301":"1","cmd_57_302":"30"})";
    QTest::newRow("one edit brings its instruction only")
        << R"({"cmd_57_301":true,"cmd_57_302":"40","cmd_58_303":"true"})" << true
        << R"({"cmd_57_302":"40","cmd_57_301":true})";
    QTest::newRow("not on the page always counts")
        << R"({"cmd_57_302":"30","cmd_66_331":"internet"})" << true << R"({"cmd_66_331":"internet"})";
    QTest::newRow("no value is never a change")
        << R"({"cmd_57_301":null,"cmd_57_302":"30","cmd_58_303":null})" << false << "{}";
    QTest::newRow("second part no integer needs the check") << R"({"cmd_x_5":"a"})" << true << R"({"cmd_x_5":"a"})";
  }
  void changeTracking() {
    QFETCH(QString, values);
    QFETCH(bool, changed);
    QFETCH(QString, changedValues);
    m_world.flags.cachedPageValues().insert(
        5, std::make_shared<Json>(Json{{"cmd_57_301", "true"}, {"cmd_57_302", "30"}, {"cmd_58_303", "true"}}));
    BaseConfigPageState page(m_world.services(), QStringLiteral("Positioning"), 5);
    QVERIFY(testsupport::await(page._loadData(false)));
    testsupport::await(page._parseResponseAndUpdateUI({}, page.instructions(), true));
    const Json table = json::parse(values);
    QCOMPARE(page._hasConfigChanged(table), changed);
    QCOMPARE(json::dump(page._getChangedConfigValues(table)), changedValues);
    page._onConfigValueChanged(table);
    QCOMPARE(m_world.flags.hasConfigChanged(), changed);
    QCOMPARE(page.pendingValues().empty(), !changed);
  }

  // The simulator's composite values and a reply that fits no format, queried in the background and parsed. A
  // line after the query's echo that names nothing, holds no format and says no verdict is the device's own talk:
  // the query has no answer, and nothing is parsed from it.
  void simulatorReplies_data() {
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<QString>("values");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("answered");
    QTest::newRow("composite ON(1) and 30s(OK)") << "composite"
                                                 << R"({"cmd_70_701":"true","cmd_70_702":"30"})" << false << true;
    QTest::newRow("its echo and a line that fits no format") << "mode"
                                                             << "{}" << false << false;
    // A placeholder numbered far beyond the reply's parts names none of them: not read, and no slot list of that
    // many entries.
    QTest::newRow("a format placeholder numbered 2147483647") << "farSlot"
                                                              << "{}" << true << true;
  }
  void simulatorReplies() {
    QFETCH(QString, instruction);
    QFETCH(QString, values);
    QFETCH(bool, failed);
    QFETCH(bool, answered);
    const std::optional<InstructionDetailVO> vo = valueInstruction(instruction);
    QVERIFY2(vo, qPrintable(instruction));
    const BackgroundRunResult run = queryInBackground(*vo);
    QVERIFY2(!run.refused, qPrintable(instruction));
    QVERIFY2(run.run.responseData.contains(QString::number(*vo->id)) == answered,
             qPrintable(QStringLiteral("replies: ") + QStringList(run.run.responseData.values()).join(u'|')));
    BaseConfigPageState page(m_world.services(), QStringLiteral("Page"), 5);
    m_toasts.clear();
    testsupport::await(page._parseResponseAndUpdateUI(run.run.responseData, {*vo}, false));
    QCOMPARE(json::dump(page.formValues()), values);
    QCOMPARE(m_toasts.contains("gui_parseResponseFailed"), failed);
  }

  // The device page's indicator light: ticks and brightness applied are what a refresh reads back, and a later
  // apply of another value sends them unchanged (before, Motion was lost and the brightness changed unasked).
  void ticksReadBackAsApplied() {
    BaseConfigPageState page(m_world.services(), QStringLiteral("Working mode"), 5);
    page.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_pulses, 1, 10000);
    QTRY_VERIFY(!m_world.flags.isQuerying());
    Json edited = page.formValues();
    edited["cmd_58_303"] = true;
    edited["cmd_58_304"] = "instruction_blue";
    edited["cmd_58_305"] = Json::array({"instruction_ignition", "instruction_motion"});
    edited["cmd_58_313"] = "instruction_low";
    applyAndClose(page, edited);
    QCOMPARE(m_links->sim().control(QStringLiteral("parameter LED"), QStringLiteral("parameter")),
             QStringLiteral("parameter 1,B,1,2,1"));
    testsupport::await(page.queryDeviceConfig(true));
    QTRY_VERIFY_WITH_TIMEOUT(!m_world.flags.isQuerying(), testsupport::kAwaitTimeoutMs);
    const Json read = page.formValues();
    QCOMPARE(json::dump(read.value("cmd_58_305", Json())),
             QStringLiteral(R"(["instruction_ignition","instruction_motion"])"));
    QCOMPARE(json::stringOr(read, "cmd_58_313"), QStringLiteral("instruction_low"));
    QCOMPARE(json::stringOr(entry(storedCommands(), "cmd_58"), "command"), QStringLiteral("LED,1,B,1,2,1#"));
    Json recoloured = read;
    recoloured["cmd_58_304"] = "instruction_red";
    applyAndClose(page, recoloured);
    QCOMPARE(m_links->sim().control(QStringLiteral("parameter LED"), QStringLiteral("parameter")),
             QStringLiteral("parameter 1,R,1,2,1"));
  }

  // Ticks sent to the simulator and read back from its reply by the page, with the check box first, in the middle
  // and last; two check boxes whose ticks cannot be told apart are not read, nor is the value after them.
  void ticksThroughTheDevice_data() {
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<QString>("held");  // the simulator's value after the command
    QTest::addColumn<QByteArray>("read");
    QTest::newRow("first, two ticks") << "ticksFirst"
                                      << QByteArray(R"({"cmd_81_811":["Ignition","SOS"],"cmd_81_812":"High"})")
                                      << "1,3,2" << QByteArray();
    QTest::newRow("middle, every tick")
        << "ticksMiddle"
        << QByteArray(R"({"cmd_82_821":"a","cmd_82_822":["Ignition","Motion","SOS"],"cmd_82_823":"Low"})")
        << "a,1,2,3,1" << QByteArray();
    QTest::newRow("middle, no tick") << "ticksMiddle"
                                     << QByteArray(R"({"cmd_82_821":"a","cmd_82_822":[],"cmd_82_823":"High"})")
                                     << "a,,2" << QByteArray();
    QTest::newRow("last, two ticks") << "ticksLast"
                                     << QByteArray(R"({"cmd_83_831":"High","cmd_83_832":["Motion","SOS"]})") << "2,2,3"
                                     << QByteArray();
    QTest::newRow("two check boxes that cannot be told apart")
        << "twoBoxes" << QByteArray(R"({"cmd_84_841":["Ignition"],"cmd_84_842":["Motion","SOS"],"cmd_84_843":"x"})")
        << "1,2,3,x" << QByteArray("{}");
  }
  void ticksThroughTheDevice() {
    QFETCH(QString, instruction);
    QFETCH(QByteArray, form);
    QFETCH(QString, held);
    QFETCH(QByteArray, read);
    const std::optional<InstructionDetailVO> vo = valueInstruction(instruction);
    QVERIFY2(vo, qPrintable(instruction));
    const config_codec::GeneratedCommands generated =
        config_codec::generateCommands(json::parse(form), {*vo}, &m_world.language);
    QCOMPARE(generated.commands.size(), 1);
    const QString sent = generated.commands[0].commandContent;
    QVERIFY(testsupport::await(CommunicationManager::instance().sendCommand(sent.chopped(1), "*QS,", "#")));
    const QString parameter = QStringLiteral("parameter ") + sent.section(QLatin1Char(','), 0, 0);
    QCOMPARE(m_links->sim().control(parameter, QStringLiteral("parameter")), QStringLiteral("parameter ") + held);
    const BackgroundRunResult run = queryInBackground(*vo);
    QVERIFY2(!run.refused, qPrintable(instruction));
    BaseConfigPageState page(m_world.services(), QStringLiteral("Page"), 5);
    testsupport::await(page._parseResponseAndUpdateUI(run.run.responseData, {*vo}, false));
    QCOMPARE(json::dump(page.formValues()), json::dump(json::parse(read.isEmpty() ? form : read)));
  }

  // The QS600 wake-up goes over Bluetooth LE as well, before the command.
  void applyWakesOverBluetooth() {
    BaseConfigPageState page(m_world.services(), QStringLiteral("Positioning"), 5);
    page.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_pulses, 1, 10000);
    QTRY_VERIFY(!m_world.flags.isQuerying());
    QVERIFY(m_links->setUpBluetooth());
    page._applyConfig(gpsSection(page, "cmd_57_302", "41"));
    QTRY_COMPARE_WITH_TIMEOUT(m_presenter.dialogs.size(), 1, 5000);
    CommandProgressDialogState* dialog = m_presenter.dialogs.last();
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isCompleted(), 15000);
    const QList<QByteArray> received = m_links->peripheral().received();
    QVERIFY2(received.size() >= 3, qPrintable(QString::number(received.size())));
    QVERIFY(received[0].contains("GPSON"));
    QVERIFY(received[1].contains("GPSON"));
    QVERIFY(received[2].contains("GPS,ON,41#"));
    dialog->manualClose();
    QTRY_VERIFY_WITH_TIMEOUT(!m_world.flags.hasConfigChanged(), 5000);
  }

  // A generated command without a key of its own shows the run's generic name in the chosen language.
  void unnamedCommandReadsInTheChosenLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("name");
    QTest::newRow("en") << "en"
                        << "Send command";
    QTest::newRow("zh") << "zh"
                        << "发送指令";
  }
  void unnamedCommandReadsInTheChosenLanguage() {
    QFETCH(QString, language);
    QFETCH(QString, name);
    const testsupport::BuiltInTexts texts(language);
    config_codec::GeneratedCommands generated;
    generated.commands = {{.commandContent = QStringLiteral("GPS,1#")}, {.commandKey = QStringLiteral("cmd_57")}};
    const QList<CommandItem> items = config_run_items::applyItems(generated, testsupport::services().root);
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0).name, name);
    QCOMPARE(items.at(1).name, QStringLiteral("cmd_57"));
  }

 private:
  // An instruction of the value fixtures by its name there; none when the file or the name is missing.
  static std::optional<InstructionDetailVO> valueInstruction(const QString& name) {
    QFile file(testsupport::sourcePath(QStringLiteral("tests/fixtures/config/value_instructions.json")));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const Json all = json::parse(file.readAll());
    const auto found = all.find(name.toStdString());
    if (found == all.end()) return std::nullopt;
    return InstructionDetailVO::fromJson(*found);
  }
  // The instruction's query run in the background as the page's read runs it, its reply kept under the
  // instruction's id.
  static BackgroundRunResult queryInBackground(const InstructionDetailVO& vo) {
    CommandItem query;
    query.key = QString::number(*vo.id);
    query.commandContent = *vo.queryCmd;
    query.executeFlags = QStringList{QStringLiteral("OK")};
    query.isQueryCommand = true;
    query.showQueryCmd = true;
    return testsupport::await(
        CommandProgressDialogManager::instance().executeCommandsInBackground({query}, CommandRunSettings{100, 1, 1}));
  }
  // The GPS section's values as the form reports them, with one value replaced.
  // An edit applied through the progress dialog, the dialog closed and the page back at rest.
  void applyAndClose(BaseConfigPageState& page, const Json& edited) {
    page._onConfigValueChanged(edited);
    const qsizetype dialogs = m_presenter.dialogs.size();
    page._applyConfig(edited);
    QTRY_COMPARE_WITH_TIMEOUT(m_presenter.dialogs.size(), dialogs + 1, 5000);
    CommandProgressDialogState* dialog = m_presenter.dialogs.last();
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isCompleted(), 15000);
    dialog->manualClose();
    QTRY_VERIFY_WITH_TIMEOUT(!CommandProgressDialogManager::instance().isShowing(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_world.flags.hasConfigChanged(), testsupport::kAwaitTimeoutMs);
  }
  static Json gpsSection(const BaseConfigPageState& page, const char* key, const Json& value) {
    Json form = Json::object();
    for (const ConfigSection& section : *page.sections()) {
      for (const ConfigItem& item : section.items) {
        if (item.id.startsWith(QLatin1String("cmd_57_"))) form[item.id.toStdString()] = item.value.toStdString();
      }
    }
    form[key] = value;
    return form;
  }
  // Every item's value as the form reports it unchanged.
  static Json wholeForm(const BaseConfigPageState& page) {
    Json form = Json::object();
    for (const ConfigSection& section : *page.sections()) {
      for (const ConfigItem& item : section.items) form[item.id.toStdString()] = item.value.toStdString();
    }
    return form;
  }
  static QString itemValue(const BaseConfigPageState& page, const QString& id) {
    for (const ConfigSection& section : *page.sections()) {
      for (const ConfigItem& item : section.items) {
        if (item.id == id) return item.value;
      }
    }
    return QStringLiteral("<none>");
  }
  static Json storedCommands() {
    QFile file(ConfigManager::instance().configFilePath());
    return file.open(QIODevice::ReadOnly) ? json::parse(file.readAll()) : Json::array();
  }
  // The toast that names an instruction left out for an empty field: its section's title and the item's label.
  static QString leftOutText(const BaseConfigPageState& page, const QString& id) {
    for (const ConfigSection& section : *page.sections()) {
      for (const ConfigItem& item : section.items) {
        if (item.id == id)
          return QStringLiteral("%1: %2 has no value, so this setting was left out").arg(section.title, item.label);
      }
    }
    return QStringLiteral("<none>");
  }
  // The texts of the configuration commands in a stored list, in order.
  static QStringList configTexts(const Json& list) {
    QStringList texts;
    for (const Json& command : list) {
      if (command.value("isConfigCommand", false)) texts << json::stringOr(command, "command");
    }
    return texts;
  }
  static Json entry(const Json& list, const char* key) {
    for (const Json& command : list) {
      if (command.value("commandKey", Json()) == key) return command;
    }
    return Json::object();
  }

  ConfigPageFixture m_world;
  HoldingPresenter m_presenter;
  std::unique_ptr<testsupport::SimulatedLinks> m_links;
  QStringList m_toasts;
  int m_pulses = 0;
  bool m_pulseUp = false;
};

KORVANE_TEST_MAIN(TestConfigApply)
#include "test_config_apply.moc"
