/*
 * Drives a LeftSidebarState through its public calls and checks what it reports, what it selects
 * and what reaches the runner, the store and a simulated device. Fresh flag and device providers
 * are registered in one AppRoot before each test, and the state finds them through the services
 * built on that root. The command store, the API client and the runner's dialog manager are
 * process-wide singletons, so tests that use the store clear it first. Applies run through the
 * real runner, whose progress dialogs land in a presenter that keeps them for inspection. Waits
 * are shortened by a global time scale, which the device tests raise to real time and put back.
 */
#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

#include "core/api/api_client.h"
#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/toast_notification_manager.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/device/left_sidebar_state.h"
#include "core/link/communication_manager.h"
#include "core/runner/command_execution_controller.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/runner/command_progress_presenter.h"
#include "core/runner/command_status.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/scripted_question.h"
#include "support/service_set.h"
#include "support/simulated_links.h"
#include "support/test_files.h"
#include "support/toast_log.h"

// The sidebar's width rule, selection lock, leave question, select-all run and apply after an import, without a
// window.
namespace {
using WidthClass = LeftSidebarState::WidthClass;

// Menu rows are shared pointers, so a change made through one copy of the list is seen through the
// others.
CommonFlagProvider::MenuRow header(const char* title) {
  return std::make_shared<Json>(Json{{"type", "header"}, {"title", title}});
}
// Builds a selectable row that starts unselected; the group tells configuration rows from the
// custom one, and the id is separate from the row's position in the menu.
CommonFlagProvider::MenuRow row(const char* title, const char* group, int id) {
  return std::make_shared<Json>(
      Json{{"type", "item"}, {"title", title}, {"group", group}, {"id", id}, {"isSelected", false}});
}

// Two headers, five configuration rows and the custom row.
CommonFlagProvider::MenuRows menu() {
  // Tests address rows by position: 0 and 6 are headers, 1 to 5 are A to E, and 7 is the custom
  // row. Adding or moving a row shifts the indexes expected throughout this class.
  return {header("gui_config"),  row("A", "config", 1), row("B", "config", 2), row("C", "config", 3),
          row("D", "config", 4), row("E", "config", 5), header("gui_custom"),  row("gui_customCommand", "custom", 0)};
}

// A device of the runner's kind (commands end in "#") with an IMEI of its own.
DeviceItemPtr importTarget(const QString& imei) {
  // The suffix matches the "#" that ends the test commands, and two targets built here differ in
  // nothing but their IMEI.
  auto device = std::make_shared<DeviceItem>();
  device->modelCode = QStringLiteral("RN200");
  device->imei = imei;
  device->prefixSuffixEnabled = 1;
  device->commandSuffix = QStringLiteral("#");
  return device;
}

// Keeps the progress dialogs and the rows each one opened with.
class HoldingPresenter : public CommandProgressPresenter {
 public:
  // Takes the place of a window: the state is kept alive and recorded, and nothing is shown.
  bool open(QObject*, CommandProgressDialogState* state) override {
    // The holder owns the states still open when the presenter is destroyed; one that is closed
    // earlier deletes itself through the connection below.
    state->setParent(&holder);
    QObject::connect(state, &CommandProgressDialogState::routeClosed, state, &QObject::deleteLater);
    // A copy of the rows as they are at opening, so later status changes in the dialog don't alter
    // what a test compares.
    opened << state->commands();
    dialogs << state;
    return true;
  }
  // Parent of the opened dialog states.
  QObject holder;
  QList<QList<CommandItem>> opened;
  // Guarded pointers, since a closed dialog deletes itself; an entry then reads as null instead of
  // dangling.
  QList<QPointer<CommandProgressDialogState>> dialogs;
};

// The name is derived from the text but never equal to it, so a test can tell which of name, key
// and command text ended up in an item. The key and the id are independent: an imported command
// has a key without an id.
CommandConfig configCommand(const QString& text, std::optional<QString> key, std::optional<qint64> id) {
  CommandConfig command;
  command.name = QStringLiteral("name of ") + text;
  command.command = text;
  command.commandKey = std::move(key);
  command.id = id;
  command.isConfigCommand = true;
  command.executeFlags = {QStringLiteral("OK")};
  return command;
}
}  // namespace

// Test slots share the members below; init replaces the providers and empties the recorded
// selections, while the root, language, toasts and presenter last for the whole run.
class TestLeftSidebarState : public QObject {
  Q_OBJECT
 private:
  AppRoot m_root;
  LanguageProvider m_language{testsupport::services()};
  // Owned by this object through the Qt parent and replaced before each test, so it must not be
  // cached across tests.
  CommonFlagProvider* m_flags = nullptr;
  CurrentDeviceProvider* m_devices = nullptr;
  ToastNotificationManager m_toasts;
  HoldingPresenter m_presenter;
  // Row indexes passed to the selection callback, in order; -1 stands for the status page behind
  // the header.
  QList<int> m_selected;

  // Records the index without passing it back to the state, so a test that needs a current row
  // calls setSelectedIndex itself.
  std::function<void(int)> recordSelection() {
    return [this](int index) { m_selected << index; };
  }

 private slots:
  void initTestCase() {
    m_root.registerInstance<LanguageProvider>(&m_language);
    // Fixes the language, so texts looked up by key resolve the same way on any machine.
    testsupport::useBuiltInTexts(m_language, QStringLiteral("en"));
    testsupport::coreUi().toastStack = &m_toasts;
    testsupport::coreUi().presenter = &m_presenter;
    // Scaled waits take a fiftieth of their length: 1000 ms becomes 20 ms. Plain QTimer delays in
    // these tests are not scaled.
    clock_source::setTimeScale(0.02);
    // An empty result means success; the later saves of the store depend on this directory.
    QVERIFY(testsupport::await(ConfigManager::instance().initConfigDir()).isEmpty());
  }
  void cleanupTestCase() {
    // The presenter is a member of this object, so the global pointer to it must not outlive it.
    testsupport::coreUi().presenter = nullptr;
    testsupport::setRoot(nullptr);
  }
  void init() {
    // New providers for each test, so a changed, querying or file mode flag can't leak into the
    // next one. The earlier ones stay alive under this parent until the run ends.
    m_root.registerInstance<CommonFlagProvider>(m_flags = new CommonFlagProvider(this));
    m_root.registerInstance<CurrentDeviceProvider>(m_devices =
                                                       new CurrentDeviceProvider(ConfigManager::instance(), this));
    // Must come before a state is built, as the tests expect the state to show this very list.
    m_flags->setCacheMenu(menu());
    m_selected.clear();
  }

  // Each row gives the dragged position, the width it settles at and the class that follows.
  // Positions 20 and 30 lie on either side of the collapse limit, 140 and 141 on either side of
  // the change from narrow to wide.
  void dragSetsTheWidth_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("widthClass");
    QTest::newRow("15: collapsed") << 15.0 << 10.0 << int(WidthClass::collapsed);
    QTest::newRow("20: collapsed") << 20.0 << 10.0 << int(WidthClass::collapsed);
    QTest::newRow("30: narrow minimum") << 30.0 << 64.0 << int(WidthClass::narrow);
    QTest::newRow("100: narrow") << 100.0 << 100.0 << int(WidthClass::narrow);
    QTest::newRow("140: narrow") << 140.0 << 140.0 << int(WidthClass::narrow);
    QTest::newRow("141: wide") << 141.0 << 141.0 << int(WidthClass::wide);
    QTest::newRow("400: wide maximum") << 400.0 << 280.0 << int(WidthClass::wide);
  }
  void dragSetsTheWidth() {
    QFETCH(double, x);
    QFETCH(double, width);
    QFETCH(int, widthClass);
    LeftSidebarState state(testsupport::servicesWith(&m_root), 0, nullptr, nullptr);
    QCOMPARE(state.sidebarWidth(), 280.0);
    // The pointer starts at 1000 on screen: the width follows its offset from there.
    state.dragStart(1000);
    QVERIFY(state.isDragging());
    // Turns the wanted width into a pointer position, the drag having begun at 280 wide. For x =
    // 100 the pointer is at 820, an offset of -180, and 280 - 180 gives 100; for x = 400 it is at
    // 1120, and the resulting 400 is cut to 280.
    state.dragUpdate(1000 + x - 280);
    state.dragEnd();
    QVERIFY(!state.isDragging());
    state.dragUpdate(2000);  // no drag: nothing
    // Had the move to 2000 counted, the width would have grown to the maximum of 280, which the
    // rows below that width would show.
    QCOMPARE(state.sidebarWidth(), width);
    QCOMPARE(int(state.widthClass()), widthClass);
    // Expanding restores the full width from whatever the drag left, the collapsed 10 included.
    state.expand();
    QCOMPARE(state.sidebarWidth(), 280.0);
    // The file editor's form keeps the wide rows whatever its width.
    LeftSidebarState editor(testsupport::servicesWith(&m_root), 1, nullptr, nullptr);
    // Starting at 0 instead of 1000 gives the same widths, since the offset alone matters: x = 100
    // moves the pointer to -180.
    editor.dragStart(0);
    editor.dragUpdate(x - 280);
    QCOMPARE(editor.sidebarWidth(), width);
    QCOMPARE(editor.widthClass(), WidthClass::wide);
  }

  void twoTapsWithinTheLockSelectOnce() {
    LeftSidebarState state(testsupport::servicesWith(&m_root), 0, recordSelection(), nullptr);
    // The state hands out the provider's list itself and not a rebuilt copy, so marks on the rows
    // have one home.
    QVERIFY(state.menuItems().isSharedWith(m_flags->cacheMenu()));
    testsupport::await(state.tapRow(1));
    // The tap has finished by now, yet the lock goes on: it is held for a time and not just while
    // the tap runs.
    QVERIFY(state.isSelectionLocked());
    QVERIFY(state.isBlocked());
    testsupport::await(state.tapRow(2));
    QCOMPARE(m_selected, QList<int>{1});
    // The lock ends on its own, which needs the event loop to keep running here.
    QTRY_VERIFY_WITH_TIMEOUT(!state.isSelectionLocked(), testsupport::kAwaitTimeoutMs);
    testsupport::await(state.tapRow(2));
    // The tap made under the lock was dropped and not queued; row 2 appears once, from the tap
    // after the lock ended.
    QCOMPARE(m_selected, (QList<int>{1, 2}));
  }

  void queryingBlocksRowsAndHeader() {
    LeftSidebarState state(testsupport::servicesWith(&m_root), 0, recordSelection(), nullptr);
    (*state.menuItems()[1])["isSelected"] = true;
    // With a query running, neither a row nor the header may change the selection; the row marked
    // above must keep its mark until the header tap that counts.
    m_flags->setIsQuerying(true);
    testsupport::await(state.tapRow(1));
    state.tapHeader();
    QVERIFY(m_selected.isEmpty());
    m_flags->setIsQuerying(false);
    state.tapHeader();
    QCOMPARE(m_selected, QList<int>{-1});
    // The header tap reports -1 and also takes the mark off the rows.
    QVERIFY((*state.menuItems()[1])["isSelected"] == false);
    // Neither a header nor an index past the eight rows reaches the callback.
    state.selectConfigItem(0);  // a header
    state.selectConfigItem(99);
    QCOMPARE(m_selected, QList<int>{-1});
  }

  // The question is asked when a row is selected, its page has changes and file mode is off; if
  // one of these is missing, the move goes ahead unasked. In the first row all three hold and the
  // answer is false, so one question is counted and no selection recorded.
  void leavingAChangedPage_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("fileMode");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("moves");
    QTest::newRow("changed, cancel keeps the page") << 1 << true << false << false << true << false;
    QTest::newRow("changed, leave moves on") << 1 << true << false << true << true << true;
    QTest::newRow("unchanged") << 1 << false << false << false << false << true;
    QTest::newRow("file mode keeps its own changes") << 1 << true << true << false << false << true;
    QTest::newRow("status page shown") << -1 << true << false << false << false << true;
  }
  void leavingAChangedPage() {
    QFETCH(int, selected);
    QFETCH(bool, changed);
    QFETCH(bool, fileMode);
    QFETCH(bool, answer);
    QFETCH(bool, asks);
    QFETCH(bool, moves);
    testsupport::ScriptedQuestion question;
    question.answer = answer;
    LeftSidebarState state(testsupport::servicesWith(&m_root), 0, recordSelection(), question.function());
    // The callback doesn't set the current row, so the page being left is given here; -1 means the
    // status page, which has no changes to lose.
    state.setSelectedIndex(selected);
    m_flags->setHasConfigChanged(changed);
    m_devices->setIsConfigFileMode(fileMode);
    testsupport::await(state.tapRow(3));
    QCOMPARE(question.asked, asks ? 1 : 0);
    QCOMPARE(m_selected, moves ? QList<int>{3} : QList<int>{});
    // Moving on doesn't reset the changed flag, even when the answer was to leave.
    QCOMPARE(m_flags->hasConfigChanged(), changed);
  }

  // Every configuration row in order, skipping headers and the custom row; each waits for its page's pulse, sent
  // during the selection or later, or for the time limit (row 3 never signals).
  void selectAllVisitsEveryConfigurationRow() {
    // The callback has to exist before the state it talks to, so it captures this pointer by
    // reference and the pointer is filled in after construction.
    LeftSidebarState* statePointer = nullptr;
    const auto onSelect = [this, &statePointer](int index) {
      m_selected << index;
      statePointer->setSelectedIndex(index);
      // This pulse comes while the selection callback is still running, so the state must already
      // be listening when it selects; otherwise row 1 would time out.
      if (index == 1) m_flags->notifyConfigItemCompleted();
      if (index == 2 || index == 4 || index == 5) {
        // This delay is in real time and must stay below the scaled time limit, or these rows
        // would be counted as timeouts as well. With the provider as context, the timer is dropped
        // if the provider goes away.
        QTimer::singleShot(20, m_flags, [flags = m_flags] { flags->notifyConfigItemCompleted(); });
      }
    };
    LeftSidebarState state(testsupport::servicesWith(&m_root), 0, onSelect, nullptr);
    statePointer = &state;
    testsupport::DiagCapture diag;
    QElapsedTimer clock;
    clock.start();
    testsupport::await(state.selectAllConfigItemsWaitFlag());
    QCOMPARE(m_selected, (QList<int>{1, 2, 3, 4, 5}));
    QVERIFY(!state.isSelectingAll());
    QCOMPARE(state.selectedIndex(), 5);
    for (int index : {1, 2, 4, 5}) {
      QVERIFY(diag.contains(QStringLiteral("✅ Received completion signal for configuration item %1").arg(index)));
    }
    QVERIFY(diag.contains("⚠️ Configuration item 3 timeout, forcing continue"));
    // Exactly one timeout, that of row 3, so no other row went on merely because its time ran out.
    QCOMPARE(diag.lines().filter("timeout").size(), 1);
    QVERIFY(diag.contains("🎊 All configuration items traversal completed"));
    // Row 3 must have used up the full scaled limit; a shorter run would mean it was skipped
    // early.
    QVERIFY(clock.elapsed() >= clock_source::scaledMs(LeftSidebarState::kItemCompletionWaitMs));
  }

  // The pacing expectation is checked only where a run starts; the first row returns before it, so
  // its false says nothing about its model.
  void applyAfterImport_data() {
    QTest::addColumn<bool>("allUnchanged");
    QTest::addColumn<QString>("modelCode");
    QTest::addColumn<bool>("paced");
    QTest::newRow("every imported command was stored unchanged") << true << "kqs600-lite" << false;
    QTest::newRow("some changed, QS600 family in small letters") << false << "kqs600-lite" << true;
    QTest::newRow("some changed, another model") << false << "ST900" << false;
  }
  void applyAfterImport() {
    QFETCH(bool, allUnchanged);
    QFETCH(QString, modelCode);
    QFETCH(bool, paced);
    ConfigManager& store = ConfigManager::instance();
    testsupport::DiagCapture diag;
    auto device = std::make_shared<DeviceItem>();
    device->modelCode = modelCode;
    m_devices->setCurrentDevice(device);
    testsupport::await(store.setCurrentDeviceModel(device->modelCode));
    // The store is a singleton and still holds what an earlier row or test put there.
    store.removeAllLocalConfigCommands();
    const QList<CommandConfig> stored{configCommand(QStringLiteral("GPS,ON#"), QStringLiteral("cmd_57"), 57),
                                      configCommand(QStringLiteral("APN,X#"), std::nullopt, std::nullopt)};
    *store.currentCustomCommands() << stored;
    QVERIFY(store.saveCurrentCustomCommands().isEmpty());
    // Marks the first command as already stored unchanged. With just this one marked, APN,X#
    // remains to be sent; with both marked, nothing is left to run.
    QList<Json> unchanged{stored[0].toJson()};
    if (allUnchanged) unchanged << stored[1].toJson();
    store.setUnchangedImportedConfigCommands(unchanged);
    m_flags->setHasConfigChanged(true);
    // The presenter outlives the test, so its record is emptied before openings are counted.
    m_presenter.opened.clear();
    QSignalSpy toasts(&m_toasts, &ToastNotificationManager::toastCreated);
    testsupport::ToastLog shown(m_toasts);

    LeftSidebarState state(testsupport::servicesWith(&m_root), 0, nullptr, nullptr);
    testsupport::await(state._applySettingConfig(this));
    // The apply uses up the unchanged list and clears the changed flag in both outcomes, so a
    // later apply doesn't leave commands out on the strength of an old import.
    QVERIFY(!store.unchangedImportedConfigCommands());
    QVERIFY(!m_flags->hasConfigChanged());
    if (allUnchanged) {
      QCOMPARE(m_presenter.opened.size(), 0);
      QCOMPARE(toasts.count(), 1);
      QCOMPARE(shown.texts, QStringList{m_language.translate("gui_noConfigCommandsNeedExecute")});
      return;
    }
    // The dialog may open after the apply has returned, hence the wait.
    QTRY_COMPARE_WITH_TIMEOUT(m_presenter.opened.size(), 1, 5000);
    const QList<CommandItem> rows = m_presenter.opened.first();
    QCOMPARE(rows.size(), 1);
    // A command without id has the key "0" (the runner titles the row with the command text itself).
    QCOMPARE(rows[0].key, std::optional<QString>("0"));
    QCOMPARE(rows[0].commandContent, std::optional<QString>("APN,X#"));
    // The model is matched without case and inside a longer code: "kqs600-lite" contains the
    // family name and is paced, "ST900" is not.
    QCOMPARE(diag.contains("Setting command send interval: 300 milliseconds"), paced);
    // The dialog manager is shared, so the dialog is closed here and not carried over to the next
    // test.
    CommandProgressDialogManager::instance().dismiss();
  }

  // The items handed to the runner: named by the command's key, else by its name; keyed by its id, else "0".
  void itemsOfStoredCommands() {
    const CommandItem keyed = LeftSidebarState::commandItemOf(configCommand("GPS,ON#", QStringLiteral("cmd_57"), 57));
    QCOMPARE(keyed.name, QString("cmd_57"));
    QCOMPARE(keyed.key, std::optional<QString>("57"));
    QVERIFY(!keyed.isQueryCommand);
    QCOMPARE(keyed.executeFlags, std::optional<QStringList>(QStringList{"OK"}));
    const CommandItem plain = LeftSidebarState::commandItemOf(configCommand("APN,X#", std::nullopt, std::nullopt));
    QCOMPARE(plain.name, QString("name of APN,X#"));
    QCOMPARE(plain.key, std::optional<QString>("0"));
  }

  // A configuration command is judged by its instruction whatever it carries (an imported one carries nothing):
  // the instruction's execute flag, "OK" when it has none, and its reply wait; without a known instruction, by
  // its own flags, "OK" when it has none.
  void itemsJudgedByTheirInstruction_data() {
    // The stored flags and reply wait are compared with the instruction's. For example, a stored
    // "DONE" gives way to the instruction's "OK", and a waitRespond of 2 turns off the wait
    // although the command itself asks for one.
    QTest::addColumn<QStringList>("ownFlags");
    QTest::addColumn<bool>("ownWait");
    QTest::addColumn<QString>("instructionFlag");  // "-": no instruction known; "": the instruction has no flag
    QTest::addColumn<int>("waitRespond");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<bool>("waits");
    const QStringList none;
    QTest::newRow("imported, no flags: the instruction's")
        << none << true << "SET OK" << 1 << QStringList{"SET OK"} << true;
    QTest::newRow("imported, the instruction has no flag: OK") << none << true << "" << 1 << QStringList{"OK"} << true;
    QTest::newRow("the instruction over the stored flags")
        << QStringList{"DONE"} << true << "OK" << 1 << QStringList{"OK"} << true;
    QTest::newRow("the instruction awaits no reply") << none << true << "OK" << 2 << QStringList{"OK"} << false;
    QTest::newRow("no instruction, no flags: OK") << none << true << "-" << 0 << QStringList{"OK"} << true;
    QTest::newRow("no instruction: its own flags")
        << QStringList{"DONE"} << false << "-" << 0 << QStringList{"DONE"} << false;
  }
  void itemsJudgedByTheirInstruction() {
    QFETCH(QStringList, ownFlags);
    QFETCH(bool, ownWait);
    QFETCH(QString, instructionFlag);
    QFETCH(int, waitRespond);
    QFETCH(QStringList, flags);
    QFETCH(bool, waits);
    CommandConfig command = configCommand(QStringLiteral("GPS,ON,20#"), std::nullopt, std::nullopt);
    command.executeFlags = ownFlags;
    command.isNeedResponse = ownWait;
    InstructionDetailVO instruction;
    instruction.id = 57;
    // For the empty marker the field is left untouched, which is how an instruction without a flag
    // looks.
    if (!instructionFlag.isEmpty()) instruction.executeFlag = instructionFlag;
    instruction.waitRespond = waitRespond;
    // The "-" marker leads to a null instruction below, so what was filled in above is not used in
    // that case.
    const bool known = instructionFlag != QLatin1String("-");
    const CommandItem item = LeftSidebarState::commandItemOf(command, known ? &instruction : nullptr);
    QCOMPARE(item.executeFlags, std::optional<QStringList>(flags));
    QCOMPARE(item.isNeedResponse, waits);
  }

  // Two early ends of an apply: without a device it stops with a log line, and with a device but
  // an empty store it shows one toast.
  void applyWithoutDeviceOrCommands() {
    LeftSidebarState state(testsupport::servicesWith(&m_root), 0, nullptr, nullptr);
    testsupport::DiagCapture diag;
    testsupport::await(state._applySettingConfig(this));
    QVERIFY(diag.contains("Current device is empty"));
    QVERIFY(!diag.contains("clearing cache and common flags"));

    auto device = std::make_shared<DeviceItem>();
    device->modelCode = QStringLiteral("ST900");
    m_devices->setCurrentDevice(device);
    testsupport::await(ConfigManager::instance().setCurrentDeviceModel(device->modelCode));
    ConfigManager::instance().removeAllLocalConfigCommands();
    QSignalSpy toasts(&m_toasts, &ToastNotificationManager::toastCreated);
    testsupport::await(state._applySettingConfig(this));
    QCOMPARE(toasts.count(), 1);
    // The capture spans both applies, so this covers the second as well: neither got as far as
    // clearing the flags.
    QVERIFY(!diag.contains("clearing cache and common flags"));
  }
  // The apply after an import goes through the runner to the device and the store takes only what the device
  // accepted: the import's GPS setting accepted (its answer late and in pieces), its SIGNAL setting refused; the
  // store holds the one as the device's configuration command and not the other.
  void importStoresOnlyWhatTheDeviceAccepted() {
    // The lease's bound and the page's waits at their real length: the device's answers take real time.
    clock_source::setTimeScale(1.0);
    // Restores the short waits even when a check fails and returns early. Being declared before
    // the links, it runs after they are torn down.
    const auto rescale = qScopeGuard([] { clock_source::setTimeScale(0.02); });
    testsupport::SimulatedLinks links(QStringLiteral("tests/fixtures/device/silent.json"));
    QVERIFY(links.start());
    QVERIFY(links.setUpSerial());
    // The runner reaches the device through this manager, so it has to be registered before the
    // root is made the global one.
    m_root.registerInstance<CommunicationManager>(&CommunicationManager::instance());
    testsupport::setRoot(&m_root);
    testsupport::DeviceSimulatorProcess& sim = links.sim();
    // The part before the bar is the command, the part after it the device's answer; the
    // confirmation repeats the command alone.
    QCOMPARE(sim.control(QStringLiteral("answer GPS,ON,24#|OK"), QStringLiteral("ok")),
             QStringLiteral("ok answer GPS,ON,24#"));
    QCOMPARE(sim.control(QStringLiteral("answer SIGNAL,8,34,dock,70#|ERROR"), QStringLiteral("ok")),
             QStringLiteral("ok answer SIGNAL,8,34,dock,70#"));
    QCOMPARE(sim.control(QStringLiteral("delay 300"), QStringLiteral("ok")), QStringLiteral("ok delay"));
    // An answer cut into pieces need not arrive in one read, so the result must not be judged on
    // the first bytes alone.
    QCOMPARE(sim.control(QStringLiteral("pieces 1 10"), QStringLiteral("ok")), QStringLiteral("ok pieces"));
    ConfigManager& store = ConfigManager::instance();
    const DeviceItemPtr device = importTarget(QStringLiteral("861234567890701"));
    m_devices->setCurrentDevice(device);
    store.setCurrentDeviceImei(*device->imei);
    testsupport::await(store.setCurrentDeviceModel(device->modelCode));
    store.removeAllLocalConfigCommands();
    // Writes the emptied list out as well, so what the store holds at the end can only come from
    // this run.
    QVERIFY(store.saveCurrentCustomCommands().isEmpty());
    // Imported commands have no id yet, and they wait apart from the stored list until the device
    // has answered.
    store.setImportedConfigCommands(
        CommandList{configCommand(QStringLiteral("GPS,ON,24#"), QStringLiteral("cmd_57"), std::nullopt),
                    configCommand(QStringLiteral("SIGNAL,8,34,dock,70#"), QStringLiteral("cmd_59"), std::nullopt)});
    m_presenter.opened.clear();
    m_presenter.dialogs.clear();

    LeftSidebarState state(testsupport::servicesWith(&m_root), 0, nullptr, nullptr);
    testsupport::await(state._applySettingConfig(this));
    QTRY_COMPARE_WITH_TIMEOUT(m_presenter.dialogs.size(), 1, testsupport::kAwaitTimeoutMs);
    const QPointer<CommandProgressDialogState> dialog = m_presenter.dialogs.first();
    // A dialog that was destroyed ends the wait at once instead of being dereferenced; the check
    // after it then fails the test.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog || dialog->isCompleted(), 30000);
    QVERIFY(dialog);
    QStringList rows;
    for (const CommandItem& row : dialog->commands())
      rows << row.commandContent.value_or(QString()) + QLatin1Char('=') + commandStatusText(row.status);
    // The refused command stays in the dialog as failed, and its failure doesn't undo the success
    // of the one before it.
    QCOMPARE(rows, (QStringList{"GPS,ON,24#=" + commandStatusText(CommandStatus::success),
                                "SIGNAL,8,34,dock,70#=" + commandStatusText(CommandStatus::failed)}));
    QStringList held;
    for (const CommandConfig& c : *store.currentCustomCommands())
      held << c.command + (c.isConfigCommand ? QStringLiteral(" (configuration)") : QString());
    // The accepted command is kept with its configuration mark, not as a plain custom command.
    QVERIFY2(held == QStringList{QStringLiteral("GPS,ON,24# (configuration)")}, qPrintable(held.join(", ")));
    CommandProgressDialogManager::instance().dismiss();
    testsupport::setRoot(nullptr);
  }

  // A device swapped in while the instructions for the import's commands are still loading gets none of them: no
  // run starts and nothing is written to it.
  void importNeverGoesToADeviceSwappedInMeanwhile() {
    // The lease's bound and the page's waits at their real length: the device's answers take real time.
    clock_source::setTimeScale(1.0);
    const auto rescale = qScopeGuard([] { clock_source::setTimeScale(0.02); });
    FakeServerProcess server;
    QVERIFY(server.isRunning());
    // The instructions are fetched through this shared client, so it must point at the fake server
    // before the apply starts.
    ApiClient::instance().updateBaseUrl(server.baseUrl());
    ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
    testsupport::SimulatedLinks links(QStringLiteral("tests/fixtures/device/silent.json"));
    QVERIFY(links.start());
    QVERIFY(links.setUpSerial());
    m_root.registerInstance<CommunicationManager>(&CommunicationManager::instance());
    testsupport::setRoot(&m_root);
    ConfigManager& store = ConfigManager::instance();
    const DeviceItemPtr first = importTarget(QStringLiteral("861234567890702"));
    m_devices->setCurrentDevice(first);
    store.setCurrentDeviceImei(*first->imei);
    testsupport::await(store.setCurrentDeviceModel(first->modelCode));
    store.removeAllLocalConfigCommands();
    QVERIFY(store.saveCurrentCustomCommands().isEmpty());
    store.setImportedConfigCommands(
        CommandList{configCommand(QStringLiteral("GPS,ON,24#"), QStringLiteral("cmd_57"), std::nullopt)});
    m_presenter.opened.clear();
    const QString detail = QStringLiteral("/client/instruction/detail/") + first->modelCode;
    // Holds back the first answer to the instruction request, which keeps the apply suspended for
    // as long as the test needs.
    server.rule(Json{{"path", detail.toStdString()}, {"hold", true}, {"times", 1}});

    LeftSidebarState state(testsupport::servicesWith(&m_root), 0, nullptr, nullptr);
    // The task starts running at the call and is kept, not awaited, so that the device can be
    // swapped while it is suspended.
    QCoro::Task<void> apply = state._applySettingConfig(this);
    const auto asked = [&server, &detail] {
      for (const Json& request : server.requests())
        if (QString::fromStdString(request.value("path", "")) == detail) return true;
      return false;
    };
    // The swap must wait until the request has reached the server; earlier, the apply might not
    // have picked its device yet.
    QTRY_VERIFY_WITH_TIMEOUT(asked(), testsupport::kAwaitTimeoutMs);
    // The same model and suffix with another IMEI, so comparing models would not notice the swap.
    m_devices->setCurrentDevice(importTarget(QStringLiteral("861234567890703")));
    // One released answer proves that the apply was still waiting when the device changed.
    QCOMPARE(server.release(), 1);
    testsupport::await(std::move(apply));
    QCOMPARE(m_presenter.opened.size(), 0);
    // Looks at the bytes the device received, so a write that bypassed the progress dialog would
    // be caught too.
    QCOMPARE(links.sim().received(), QByteArray());
    QVERIFY(!CommandExecutionController::instance().isExecuting());
    testsupport::setRoot(nullptr);
  }
};

KORVANE_TEST_MAIN(TestLeftSidebarState)
#include "test_left_sidebar_state.moc"
