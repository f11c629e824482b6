/*
 * Drives the custom command page and its editor dialog and checks what reaches the store, the
 * files, the fake server and the simulated device. The cases share the ConfigManager singleton, so
 * init() goes offline, empties the list of one fixed model and IMEI and installs a new toast log
 * before each case. A case usually seeds with storeList(), acts through a page or an editor, then
 * compares names and toast texts. An editor changes the store by index, and its change() has to be
 * handed to page.listChanged() so that the page's selection keeps up. In file mode the page writes
 * configuration files instead.
 */
#include <sys/resource.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <csignal>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/toast_notification_manager.h"
#include "core/config/config_file_manager.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/config/device_identity.h"
#include "core/debug/command_editor_dialog_state.h"
#include "core/debug/custom_command_page_state.h"
#include "core/link/communication_manager.h"
#include "core/runner/command_execution_controller.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "core/runner/command_progress_dialog_state.h"
#include "core/runner/command_progress_presenter.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/simulated_serial_link.h"
#include "support/test_files.h"
#include "support/toast_log.h"

// The custom command page's state against the real command store (offline and against the fake server), real
// configuration files in the working directory, and the device simulator for runs.
using testsupport::readFile;
using testsupport::writeFile;

namespace {
const QString kModel = QStringLiteral("RN200");
const QString kImei = QStringLiteral("861234567890123");

ConfigManager& store() { return ConfigManager::instance(); }

// A configuration command also gets a key made from its name, so "Saved" has the key "cmd_Saved".
// The other fields keep their defaults, and a case that needs an id or flags sets them afterwards.
CommandConfig command(const QString& name, const QString& text, bool isConfig = false) {
  CommandConfig c;
  c.name = name;
  c.command = text;
  c.isConfigCommand = isConfig;
  if (isConfig) c.commandKey = QStringLiteral("cmd_") + name;
  return c;
}

// Lists every entry it is given, configuration commands included. With Saved, A and B in the store
// this gives three names, while shownNames() gives A and B.
QStringList namesOf(const CommandList& commands) {
  QStringList names;
  for (const CommandConfig& c : commands) names << c.name;
  return names;
}

QStringList shownNames(const CustomCommandPageState& page) {
  QStringList names;
  for (const auto& shown : page.shownCommands()) names << shown.command.name;
  return names;
}

// Accepts every progress dialog and keeps its state, as the window's dialog would.
class AcceptingPresenter : public CommandProgressPresenter {
 public:
  // Takes the state over by making it a child of holder, so it outlives this call. Closing the
  // dialog's route deletes it later through the event loop, and the QPointer then turns null by
  // itself. Copy what you need from last before calling manualClose().
  bool open(QObject*, CommandProgressDialogState* state) override {
    state->setParent(&holder);
    QObject::connect(state, &CommandProgressDialogState::routeClosed, state, &QObject::deleteLater);
    last = state;
    return true;
  }
  QObject holder;
  QPointer<CommandProgressDialogState> last;
};

// Wraps save() in a Task<bool> that await() can run. The coroutine holds just the pointer, so the
// editor must live until the task has finished; the callers await it at once on a local editor.
QCoro::Task<bool> saveAndReport(CommandEditorDialogState* editor) { co_return co_await editor->save(); }
}  // namespace

class TestCustomCommandPageState : public QObject {
  Q_OBJECT
 private:
  // Nothing in this class starts the server: initTestCase() checks that it already runs once the
  // object has been constructed.
  FakeServerProcess m_server;
  AppRoot m_root;
  CurrentDeviceProvider m_devices{ConfigManager::instance()};
  LanguageProvider m_language{testsupport::services()};
  std::unique_ptr<ToastNotificationManager> m_toasts;
  std::unique_ptr<testsupport::ToastLog> m_log;

  void offline(bool on) { ApiConfig::instance().setOfflineMode(on); }
  // The store's list of the test's model and IMEI, replaced as a whole (written to its file).
  void storeList(const CommandList& commands) {
    *store().currentCustomCommands() = commands;
    // The store's calls report success as an empty string and a failure as its reason. A failed
    // QCOMPARE here returns from this helper alone, and the calling case carries on although it is
    // already marked as failed.
    QCOMPARE(store().saveCurrentCustomCommands(), QString());
  }
  // Paths as the server recorded them, less the seven characters of "/client":
  // "/client/shortcuts/delete" becomes "/shortcuts/delete". A request that the server was told to
  // refuse is listed as well.
  QStringList requestPaths() {
    QStringList paths;
    for (const Json& r : m_server.requests()) paths << QString::fromStdString(r.value("path", "")).mid(7);
    return paths;
  }
  // An empty origin means that there is no second copy to keep in step. An empty path gives file
  // mode without a usable file, which the last case on files relies on.
  void useFile(const QString& path, const QString& origin) {
    auto file = std::make_shared<ConfigurationFile>();
    file->path = path;
    file->originFilePath = origin;
    m_devices.setConfigFile(file);
    m_devices.setIsConfigFileMode(true);
  }

 private slots:
  // The root gets pointers to members of this object, which therefore stay registered for the
  // whole run. The built-in English texts are loaded because the cases compare toasts with literal
  // English sentences.
  void initTestCase() {
    QVERIFY(m_server.isRunning());
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
    m_root.registerInstance<CurrentDeviceProvider>(&m_devices);
    m_root.registerInstance<LanguageProvider>(&m_language);
    m_root.registerInstance<CommunicationManager>(&CommunicationManager::instance());
    testsupport::setRoot(&m_root);
    testsupport::useBuiltInTexts(m_language, QStringLiteral("en"));
    QCOMPARE(testsupport::await(store().init()), QString());
  }

  // Going offline comes first, so the store is set up without the server taking part. The server
  // is reset because a rule left by one case must not answer the requests of the next.
  void init() {
    offline(true);
    m_server.reset();
    m_devices.setIsConfigFileMode(false);
    m_devices.setConfigFile(nullptr);
    m_toasts = std::make_unique<ToastNotificationManager>();
    m_log = std::make_unique<testsupport::ToastLog>(*m_toasts);
    // The shared UI keeps a plain pointer to this case's toast manager, which is why cleanup()
    // sets it back to null before init() replaces the manager.
    testsupport::coreUi().toastStack = m_toasts.get();
    store().setCurrentDeviceImei(kImei);
    testsupport::await(store().setCurrentDeviceModel(kModel));
    // Has to follow the IMEI and the model, since these decide which list and which file
    // currentCustomCommands() and the save refer to.
    storeList({});
  }

  // Runs after a failed case too, where the early return skips the rest of the body, so a case may
  // switch to online mode without switching back.
  void cleanup() {
    offline(true);
    testsupport::coreUi().toastStack = nullptr;
  }

  // Adding one name twice in device mode makes it unique; the second store call shows "gui_commandAdded" too.
  void addMakesTheNameUnique() {
    for (int i = 0; i < 2; ++i) {
      // Options without a command and an index make the editor add an entry. With both set, it
      // edits or deletes the entry at that index.
      CommandEditorDialogState::Options options;
      CommandEditorDialogState editor(store(), testsupport::services().root, testsupport::services().ui, options);
      editor.setName(QStringLiteral("Reboot"));
      editor.setCommandText(QStringLiteral("RESET#"));
      QVERIFY(testsupport::await(saveAndReport(&editor)));
    }
    QCOMPARE(namesOf(*store().currentCustomCommands()), QStringList({"Reboot", "Reboot(1)"}));
    QVERIFY(m_log->texts.contains(QStringLiteral("Command added")));
  }

  // Another device on the cable (unplugged, then another plugged in its place) has not said who it is: until it has,
  // the console's edits of the commands kept under the model and IMEI last known change nothing, neither the list
  // nor its file, and the technician is told why. Once the new device named itself, an edit lands in its own store.
  void swappedDeviceChangesNoStoreUntilItSaidWhoItIs_data() {
    QTest::addColumn<QString>("edit");
    for (const char* edit : {"add", "edit", "delete", "quick add", "quick edit", "quick delete", "copy quick"})
      QTest::newRow(edit) << QString::fromLatin1(edit);
  }
  void swappedDeviceChangesNoStoreUntilItSaidWhoItIs() {
    QFETCH(QString, edit);
    CommunicationManager& manager = CommunicationManager::instance();
    testsupport::SimulatedSerialLink link(QStringLiteral("tests/fixtures/device/config_page.json"));
    QVERIFY(link.open());
    // Marks the first device as known, so the seeding below is accepted. Each list then holds one
    // entry, Locate and Ping, which gives the edits that work on index 0 something to hit.
    manager.deviceIdentified();
    storeList({command(QStringLiteral("Locate"), QStringLiteral("WHERE#"))});
    store().currentQuickCommands()->clear();
    QCOMPARE(testsupport::await(store().addQuickCommand(command(QStringLiteral("Ping"), QStringLiteral("PING")))),
             QString());
    QVERIFY(device_identity::known(manager));

    // The swap has to be complete before the edits: the manager must first notice the lost cable,
    // then the new device is connected and set up on the same link. At that point there is a
    // connection but no identity.
    QVERIFY(link.sim().unplug());
    QTRY_VERIFY_WITH_TIMEOUT(!manager.isConnected(), testsupport::kAwaitTimeoutMs);
    QVERIFY(link.sim().plugAsModel(QStringLiteral("tests/fixtures/device/config_page_other_imei.json")));
    QCOMPARE(testsupport::await(link.provider().connectPort(link.sim().link())), 0);
    QVERIFY(testsupport::await(manager.setupSerialPortConnection(link.sim().link(), 115200)));
    QVERIFY(!device_identity::known(manager));

    // Taken while the new device is still unnamed. The path, the bytes and both name lists are
    // kept, because an edit could change the memory without the file or the other way round.
    const QString oldFile = store().configFilePath();
    const QByteArray oldBytes = readFile(oldFile);
    const QStringList custom = namesOf(*store().currentCustomCommands());
    const QStringList quick = namesOf(*store().currentQuickCommands());
    m_log->clear();
    // Performs the row's edit on the given store, so the same steps can run before and after the
    // identification. Quick edits and the copy return the store's reason; the editor's edits and
    // both deletions return an empty string, and for those just the toasts can tell.
    auto run = [&](ConfigManager& target) -> QString {
      CommandEditorDialogState::Options options;
      if (edit == QLatin1String("edit") || edit == QLatin1String("delete")) {
        options.command = target.currentCustomCommands()->at(0);
        options.commandIndex = 0;
      }
      CommandEditorDialogState editor(target, testsupport::services().root, testsupport::services().ui, options);
      editor.setName(QStringLiteral("Reboot"));
      editor.setCommandText(QStringLiteral("RESET#"));
      if (edit == QLatin1String("add") || edit == QLatin1String("edit")) {
        testsupport::await(saveAndReport(&editor));
        return QString();
      }
      if (edit == QLatin1String("delete")) {
        testsupport::await(editor.deleteCommand());
        return QString();
      }
      if (edit == QLatin1String("quick add"))
        return testsupport::await(target.addQuickCommand(command(QStringLiteral("Reboot"), QStringLiteral("RESET#"))));
      if (edit == QLatin1String("quick edit"))
        return testsupport::await(
            target.updateQuickCommand(0, command(QStringLiteral("Reboot"), QStringLiteral("RESET#"))));
      if (edit == QLatin1String("quick delete")) {
        testsupport::await(target.removeQuickCommand(0));
        return QString();
      }
      // What is left here is the "copy quick" row, which copies Ping at index 0 into the custom
      // list.
      return testsupport::await(target.copyQuickCommandToCustom(0));
    };
    const QString result = run(store());
    QCOMPARE(namesOf(*store().currentCustomCommands()), custom);
    QCOMPARE(namesOf(*store().currentQuickCommands()), quick);
    QCOMPARE(store().configFilePath(), oldFile);
    QVERIFY2(readFile(oldFile) == oldBytes, qPrintable(QString::fromUtf8(readFile(oldFile))));
    // The reason can arrive in two forms: as the bare text key returned by the store, or as its
    // translation in a toast. Either one counts as told.
    const bool told = result == QLatin1String("gui_deviceNotIdentified") ||
                      m_log->texts.contains(m_language.translate(QStringLiteral("gui_deviceNotIdentified")));
    // The suffix matches both "delete" and "quick delete". Those two rows need not show a reason,
    // but the checks above still require that they changed nothing.
    QVERIFY2(told || edit.endsWith(QLatin1String("delete")), qPrintable(result + " | " + m_log->texts.join(", ")));

    // The new device says who it is: its own store takes the edit, the old one stays as it was.
    QObject context;
    // This IMEI differs from kImei, so taking it moves the store to another file, as the path
    // check below confirms.
    device_identity::take(QStringLiteral("864000000000999"), testsupport::SimulatedSerialLink::runnerDevice(), store(),
                          manager, &context);
    QVERIFY(device_identity::known(manager));
    QVERIFY(store().configFilePath() != oldFile);
    // Only the add is repeated, because it needs no existing entry. An edit would read at(0) of
    // the new device's custom list, which this case has not filled.
    if (edit == QLatin1String("add")) {
      run(store());
      QVERIFY(namesOf(*store().currentCustomCommands()).contains(QStringLiteral("Reboot")));
      QVERIFY(readFile(store().configFilePath()).contains("RESET#"));
    }
    QVERIFY(readFile(oldFile) == oldBytes);
    // The next cases begin with no quick command of the model.
    while (!store().currentQuickCommands()->isEmpty()) testsupport::await(store().removeQuickCommand(0));
  }

  // An edit keeps identity, description, prefix, suffix and key; the reply flag comes back and the flags go.
  void editKeepsIdentityAndResetsFlags() {
    CommandConfig stored = command(QStringLiteral("Locate"), QStringLiteral("WHERE#"));
    stored.id = 77;
    stored.description = QStringLiteral("where it is");
    stored.prefix = QStringLiteral("*");
    stored.suffix = QStringLiteral("#");
    stored.commandKey = QStringLiteral("k1");
    stored.isNeedResponse = false;
    stored.executeFlags = {QStringLiteral("F1")};
    // The configuration command at index 0 puts the edited entry at index 1. An edit that counted
    // visible entries alone would hit the wrong one, and the last check makes sure that "Saved" is
    // still a configuration command.
    storeList({command(QStringLiteral("Saved"), QStringLiteral("TIMER,5#"), true), stored});
    CommandEditorDialogState::Options options;
    options.command = stored;
    options.commandIndex = 1;
    CommandEditorDialogState editor(store(), testsupport::services().root, testsupport::services().ui, options);
    // Only the name is typed anew. Whatever else the edited entry holds must come from
    // options.command, apart from the reply flag, which goes from false to true, and the flag
    // list, which goes from F1 to empty.
    editor.setName(QStringLiteral("Locate now"));
    QVERIFY(testsupport::await(saveAndReport(&editor)));
    const CommandConfig edited = store().currentCustomCommands()->at(1);
    QCOMPARE(edited.name, QStringLiteral("Locate now"));
    QCOMPARE(edited.id, std::optional<qint64>(77));
    QCOMPARE(edited.description, stored.description);
    QCOMPARE(edited.prefix, stored.prefix);
    QCOMPARE(edited.suffix, stored.suffix);
    QCOMPARE(edited.commandKey, stored.commandKey);
    QVERIFY(edited.isNeedResponse);
    QVERIFY(edited.executeFlags.isEmpty());
    QVERIFY(store().currentCustomCommands()->at(0).isConfigCommand);
  }

  void canSaveDoesNotTrim_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("canSave");
    QTest::newRow("both empty") << ""
                                << "" << false;
    QTest::newRow("empty name") << ""
                                << "X#" << false;
    QTest::newRow("empty command") << "X"
                                   << "" << false;
    // One space is enough for each field, and the name is stored as that space, not shortened to
    // an empty text.
    QTest::newRow("blanks") << " "
                            << " " << true;
  }
  void canSaveDoesNotTrim() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, canSave);
    CommandEditorDialogState editor(store(), testsupport::services().root, testsupport::services().ui,
                                    CommandEditorDialogState::Options{});
    editor.setName(name);
    editor.setCommandText(text);
    QCOMPARE(editor.canSave(), canSave);
    // save() gives the same answer as canSave(), and a refused save adds nothing. As init()
    // emptied the list, the size is exactly 0 or 1.
    QCOMPARE(testsupport::await(saveAndReport(&editor)), canSave);
    QCOMPARE(store().currentCustomCommands()->size(), canSave ? 1 : 0);
    if (canSave) QCOMPARE(store().currentCustomCommands()->at(0).name, QStringLiteral(" "));
  }

  // A stored configuration command never shows but holds its index: B is index 2 for selection, edit and delete.
  void configurationCommandsHoldTheirIndex() {
    storeList({command(QStringLiteral("Saved"), QStringLiteral("TIMER,5#"), true),
               command(QStringLiteral("A"), QStringLiteral("A#")), command(QStringLiteral("B"), QStringLiteral("B#"))});
    CustomCommandPageState page(testsupport::servicesWith(&m_root));
    QCOMPARE(shownNames(page), QStringList({"A", "B"}));
    QCOMPARE(page.shownCommands().at(1).index, 2);
    // Selection works with the store's index, not the visible row: B is in row 1 but is selected
    // as 2. Passing the row number would select A.
    page.toggleSelect(2);
    QCOMPARE(page.selectedIndices(), QList<int>{2});
    QCOMPARE(page.generateSelectCommandList().at(0).commandContent, std::optional<QString>(QStringLiteral("B#")));

    CommandEditorDialogState::Options options;
    options.command = page.shownCommands().at(1).command;
    options.commandIndex = 2;
    CommandEditorDialogState editor(store(), testsupport::services().root, testsupport::services().ui, options);
    editor.setCommandText(QStringLiteral("B2#"));
    QVERIFY(testsupport::await(saveAndReport(&editor)));
    QCOMPARE(store().currentCustomCommands()->at(2).command, QStringLiteral("B2#"));
    // An edit moves no entry, so reporting it must leave index 2 selected.
    page.listChanged(editor.change());
    QCOMPARE(page.selectedIndices(), QList<int>{2});

    // The options still carry the text "B#" from before the edit, while the store now holds "B2#".
    // The deletion removes the entry at index 2 all the same.
    CommandEditorDialogState remover(store(), testsupport::services().root, testsupport::services().ui, options);
    QVERIFY(testsupport::await(remover.deleteCommand()));
    QCOMPARE(namesOf(*store().currentCustomCommands()), QStringList({"Saved", "A"}));
    // The selected entry itself is gone, so its index has to leave the selection instead of
    // pointing past the two that remain.
    page.listChanged(remover.change());
    QVERIFY(!page.hasSelection());
    QVERIFY(m_log->texts.contains(QStringLiteral("Command deleted")));
  }

  // Select B, delete A through its editor, then "gui_delete": only B goes.
  void selectionFollowsAnEditorDeletion() {
    storeList({command(QStringLiteral("A"), QStringLiteral("A#")), command(QStringLiteral("B"), QStringLiteral("B#")),
               command(QStringLiteral("C"), QStringLiteral("C#"))});
    CustomCommandPageState page(testsupport::servicesWith(&m_root));
    page.toggleSelect(1);
    CommandEditorDialogState::Options options;
    options.command = store().currentCustomCommands()->at(0);
    options.commandIndex = 0;
    CommandEditorDialogState editor(store(), testsupport::services().root, testsupport::services().ui, options);
    QVERIFY(testsupport::await(editor.deleteCommand()));
    // Deleting A at index 0 moves B from 1 to 0, and the page learns this from the change alone.
    // With the old index 1 still selected, the batch deletion below would remove C.
    page.listChanged(editor.change());
    QCOMPARE(page.selectedIndices(), QList<int>{0});
    QVERIFY(page.isSelected(0));
    QVERIFY(!page.isSelected(1));
    testsupport::await(page.deleteSelectedCommands());
    QCOMPARE(namesOf(*store().currentCustomCommands()), QStringList({"C"}));
    QVERIFY(!page.hasSelection());
    QCOMPARE(m_log->texts.last(), QStringLiteral("Commands deleted"));
  }

  void searchAndSelectAll() {
    storeList({command(QStringLiteral("REBOOT now"), QStringLiteral("RESET#")),
               command(QStringLiteral("Locate"), QStringLiteral("WHERE,reboot#")),
               command(QStringLiteral("APN"), QStringLiteral("APN,x#"))});
    CustomCommandPageState page(testsupport::servicesWith(&m_root));
    page.toggleSelect(2);
    // The search ignores case and looks at both the name and the command text: "REBOOT now"
    // matches by its name, "Locate" by "WHERE,reboot#".
    page.setSearchText(QStringLiteral("reboot"));
    QCOMPARE(shownNames(page), QStringList({"REBOOT now", "Locate"}));
    QVERIFY(!page.isAllSelected());
    page.setAllSelected(true);
    // The order is the order of selection: APN was chosen first, then the shown entries 0 and 1
    // were added. Entries hidden by the search stay selected, and clearing "all" takes away just
    // the shown ones, which leaves 2.
    QCOMPARE(page.selectedIndices(), (QList<int>{2, 0, 1}));
    QVERIFY(!page.isAllSelected());  // three selected, two shown: a count comparison
    page.setAllSelected(false);
    QCOMPARE(page.selectedIndices(), QList<int>{2});
    // The search text is not trimmed. With the leading space neither "REBOOT now" nor
    // "WHERE,reboot#" contains it, so nothing is shown.
    page.setSearchText(QStringLiteral(" reboot"));
    QVERIFY(page.shownCommands().isEmpty());
  }

  // Selecting C then A runs C before A on the device; a single run names its row "W: " + command, and offline
  // the page adds its own toast after the runner's.
  void runsReachTheDeviceInSelectionOrder() {
    testsupport::SimulatedSerialLink link(QStringLiteral("tests/fixtures/device/runner.json"));
    QVERIFY(link.open());
    m_devices.setCurrentDevice(testsupport::SimulatedSerialLink::runnerDevice());
    testsupport::await(store().setCurrentDeviceModel(kModel));
    AcceptingPresenter presenter;
    // The shared UI holds a plain pointer to this local presenter, so it is cleared at the end of
    // the case before the presenter goes out of scope.
    testsupport::coreUi().presenter = &presenter;
    storeList({command(QStringLiteral("A"), QStringLiteral("CHECK")),
               command(QStringLiteral("B"), QStringLiteral("PING")),
               command(QStringLiteral("C"), QStringLiteral("GPSON"))});
    CustomCommandPageState page(testsupport::servicesWith(&m_root));
    page.toggleSelect(2);
    page.toggleSelect(0);
    QObject context;
    page.applyCustomCommands(&context);
    QVERIFY(presenter.last);
    QTRY_VERIFY_WITH_TIMEOUT(m_log->texts.contains(QStringLiteral("Commands executed")), 10000);
    const QByteArray received = link.sim().received();
    // The first test is needed because indexOf() gives -1 for a missing text, and -1 would pass as
    // "before" any position of CHECK.
    QVERIFY2(received.indexOf("GPSON") >= 0 && received.indexOf("GPSON") < received.indexOf("CHECK"),
             received.constData());
    QCOMPARE(page.selectedIndices(), (QList<int>{2, 0}));
    presenter.last->manualClose();
    // The controller is shared by all cases, so a new run starts only after the closed one has let
    // go of it.
    QTRY_VERIFY(!CommandExecutionController::instance().isExecuting());

    // The same command runs once offline and once online. Both runs show the runner's toast, and
    // the page's own "Command executed" is expected in the offline run alone.
    for (const bool offlineRun : {true, false}) {
      offline(offlineRun);
      m_log->clear();
      page.executeCommand(store().currentCustomCommands()->at(2), &context);
      QVERIFY(presenter.last);
      QCOMPARE(presenter.last->commands().at(0).name, QStringLiteral("W: GPSON"));
      QTRY_VERIFY_WITH_TIMEOUT(presenter.last->isCompleted(), 10000);
      QTRY_VERIFY(!m_log->texts.isEmpty());
      // Leaves a moment for a second toast. Without it the online run could pass before an
      // unwanted extra toast had appeared.
      QTest::qWait(50);
      const QString runnerToast = m_language.translate(QStringLiteral("gui_commandsSentAndExecutedSuccessfully"));
      QStringList expected{runnerToast};
      if (offlineRun) expected << QStringLiteral("Command executed");
      // Both lists are sorted, so the check covers which toasts were shown and how many, not the
      // order in which they came.
      QStringList shown = m_log->texts;
      shown.sort();
      expected.sort();
      QCOMPARE(shown, expected);
      presenter.last->manualClose();
      QTRY_VERIFY(!CommandExecutionController::instance().isExecuting());
    }
    testsupport::coreUi().presenter = nullptr;
  }

  // A custom command the device refuses is reported as failed, whether its "ERROR" comes whole or in pieces (the
  // "ERR", "OR\r", "\n" of a device that writes slowly), never as sent.
  void refusalInPiecesIsNoSuccess_data() {
    QTest::addColumn<QString>("pieces");  // the simulator's "pieces" control line; empty: whole
    QTest::newRow("whole") << QString();
    // The reply "ERROR\r\n" has seven bytes. In pieces of 3 its last byte comes 120 ms after the
    // first piece, within the 200 ms. In pieces of 2, 150 ms apart, "ERROR" is complete only with
    // the third piece, after 300 ms.
    QTest::newRow("pieces of 3, 60 ms apart") << QStringLiteral("3 60");
    QTest::newRow("pieces of 7, 300 ms apart") << QStringLiteral("7 300");
    // Whole only after the 200 ms a command without reply settles for.
    QTest::newRow("pieces of 2, 150 ms apart") << QStringLiteral("2 150");
  }
  void refusalInPiecesIsNoSuccess() {
    QFETCH(QString, pieces);
    testsupport::SimulatedSerialLink link(QStringLiteral("tests/fixtures/device/runner.json"));
    QVERIFY(link.open());
    // The simulator has to be switched before the command runs, and its answer is checked so that
    // a row cannot pass with the reply sent whole by mistake.
    if (!pieces.isEmpty()) QCOMPARE(link.sim().control("pieces " + pieces, "ok"), QStringLiteral("ok pieces"));
    m_devices.setCurrentDevice(testsupport::SimulatedSerialLink::runnerDevice());
    testsupport::await(store().setCurrentDeviceModel(kModel));
    AcceptingPresenter presenter;
    testsupport::coreUi().presenter = &presenter;
    storeList({command(QStringLiteral("R"), QStringLiteral("REFUSE"))});
    CustomCommandPageState page(testsupport::servicesWith(&m_root));
    QObject context;
    m_log->clear();
    page.executeCommand(store().currentCustomCommands()->at(0), &context);
    QVERIFY(presenter.last);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.last->isCompleted(), 10000);
    // A copy, because the dialog state that owns the row is deleted after manualClose().
    const CommandItem row = presenter.last->commands().at(0);
    QVERIFY2(row.status == CommandStatus::failed && row.responseText.startsWith(QStringLiteral("R: ERROR")),
             qPrintable(row.responseText));
    const QString failed = m_language.translate(QStringLiteral("gui_someCommandsFailedPleaseRetry"));
    // Waiting for the failure toast first gives the run time to report. Looking for the success
    // toast straight away could find it absent merely because nothing had been shown yet.
    QTRY_VERIFY(m_log->texts.contains(failed));
    QVERIFY2(!m_log->texts.contains(m_language.translate(QStringLiteral("gui_commandsSentAndExecutedSuccessfully"))),
             qPrintable(m_log->texts.join(" | ")));
    presenter.last->manualClose();
    QTRY_VERIFY(!CommandExecutionController::instance().isExecuting());
    testsupport::coreUi().presenter = nullptr;
  }

  // Online: the editor's add, edit and delete reach the server; a refused delete is reported and kept.
  void onlineEditsReachTheServer() {
    offline(false);
    // Brings in the server's own entry "Fast upload" at index 0, so the command added next is at
    // index 1.
    testsupport::await(store().syncWithServer());
    CommandEditorDialogState adder(store(), testsupport::services().root, testsupport::services().ui,
                                   CommandEditorDialogState::Options{});
    adder.setName(QStringLiteral("Locate"));
    adder.setCommandText(QStringLiteral("WHERE,1#"));
    QVERIFY(testsupport::await(saveAndReport(&adder)));
    QCOMPARE(namesOf(*store().currentCustomCommands()), QStringList({"Fast upload", "Locate"}));

    CommandEditorDialogState::Options edit;
    edit.command = store().currentCustomCommands()->at(1);
    edit.commandIndex = 1;
    CommandEditorDialogState editor(store(), testsupport::services().root, testsupport::services().ui, edit);
    editor.setName(QStringLiteral("Locate 2"));
    QVERIFY(testsupport::await(saveAndReport(&editor)));
    QCOMPARE(namesOf(*store().currentCustomCommands()), QStringList({"Fast upload", "Locate 2"}));

    // The refusal is in the body's code, while the HTTP status remains 200. With "times" at 1 it
    // applies to the first deletion alone, and the later deletion of "Locate 2" succeeds.
    m_server.rule(Json{{"path", "/client/shortcuts/delete"},
                       {"status", 200},
                       {"body", {{"code", 500}, {"msg", "refused"}}},
                       {"times", 1}});
    m_log->clear();
    CommandEditorDialogState::Options refused;
    refused.command = store().currentCustomCommands()->at(0);
    refused.commandIndex = 0;
    CommandEditorDialogState failing(store(), testsupport::services().root, testsupport::services().ui, refused);
    // The result is true although the server refused. The failure is seen in the toast and in the
    // entry that is still there, so a caller must not take true to mean deleted.
    QVERIFY(testsupport::await(failing.deleteCommand()));
    QCOMPARE(m_log->texts, QStringList({"Could not delete the custom command"}));
    QCOMPARE(namesOf(*store().currentCustomCommands()), QStringList({"Fast upload", "Locate 2"}));

    CommandEditorDialogState::Options remove;
    remove.command = store().currentCustomCommands()->at(1);
    remove.commandIndex = 1;
    CommandEditorDialogState remover(store(), testsupport::services().root, testsupport::services().ui, remove);
    QVERIFY(testsupport::await(remover.deleteCommand()));
    QCOMPARE(namesOf(*store().currentCustomCommands()), QStringList({"Fast upload"}));
    // Two saves, the add and the edit, share one address. Of the two deletions counted, one is the
    // refused one. The paths are read before the refused add below, which would raise the first
    // count to 3.
    const QStringList paths = requestPaths();
    QCOMPARE(paths.count(QStringLiteral("/shortcuts/addOrUpdate")), 2);
    QCOMPARE(paths.count(QStringLiteral("/shortcuts/delete")), 2);

    // The store's reason for a refused add has no translation: it shows as it stands, never as an empty toast.
    m_server.rule(Json{{"path", "/client/shortcuts/addOrUpdate"},
                       {"status", 200},
                       {"body", {{"code", 500}, {"msg", "refused"}}},
                       {"times", 1}});
    m_log->clear();
    CommandEditorDialogState refusedAdd(store(), testsupport::services().root, testsupport::services().ui,
                                        CommandEditorDialogState::Options{});
    refusedAdd.setName(QStringLiteral("Sleep"));
    refusedAdd.setCommandText(QStringLiteral("SLEEP#"));
    QVERIFY(testsupport::await(saveAndReport(&refusedAdd)));
    QCOMPARE(m_log->texts, QStringList({"refused"}));
  }

  // With [B local-only, A, C] and B and A selected, the batch deletion leaves C on the server; a refused one is
  // reported instead of "gui_commandsDeleted".
  void onlineBatchDeleteFindsEachCommandAgain() {
    offline(false);
    testsupport::await(store().syncWithServer());
    for (const QString& name : {QStringLiteral("A"), QStringLiteral("C")}) {
      QCOMPARE(testsupport::await(store().addCustomCommand(command(name, name + QStringLiteral("#")))), QString());
    }
    // A and C were added through the store and so exist on the server. With "Fast upload" removed,
    // they are at 0 and 1 until B is put in front of them.
    testsupport::await(store().removeCustomCommand(0));  // "Fast upload"
    CommandListPtr list = store().currentCustomCommands();
    // Inserting into the list directly and saving it bypasses the server, which therefore knows
    // nothing of B. The indices are now B 0, A 1 and C 2.
    list->insert(0, command(QStringLiteral("B"), QStringLiteral("B#")));
    QCOMPARE(store().saveCurrentCustomCommands(), QString());
    QCOMPARE(namesOf(*list), QStringList({"B", "A", "C"}));

    CustomCommandPageState page(testsupport::servicesWith(&m_root));
    page.toggleSelect(0);
    page.toggleSelect(1);
    m_log->clear();
    // Once B is removed, A moves from 1 to 0 and index 1 means C. Each selected command has to be
    // looked up again, or the wrong one would go.
    testsupport::await(page.deleteSelectedCommands());
    QCOMPARE(namesOf(*store().currentCustomCommands()), QStringList({"C"}));
    // A new sync replaces guesswork about the server's side: if A were still there, it would come
    // back into the list.
    testsupport::await(store().syncWithServer());
    QCOMPARE(namesOf(*store().currentCustomCommands()), QStringList({"C"}));
    QCOMPARE(m_log->texts, QStringList({"Commands deleted"}));

    // This rule has no "times" limit, and the reset at the end of the case removes it again.
    m_server.rule(
        Json{{"path", "/client/shortcuts/delete"}, {"status", 200}, {"body", {{"code", 500}, {"msg", "refused"}}}});
    page.toggleSelect(0);
    m_log->clear();
    testsupport::await(page.deleteSelectedCommands());
    QCOMPARE(namesOf(*store().currentCustomCommands()), QStringList({"C"}));
    QCOMPARE(m_log->texts, QStringList({"Could not delete the custom command"}));
    m_server.reset();
  }

  // A refresh with the server down still clears search and selection, says that it failed and keeps the list;
  // with the server back it says so.
  void refreshWithTheServerDown() {
    offline(false);
    storeList({command(QStringLiteral("A"), QStringLiteral("A#"))});
    // A copy of the list's values, not the shared pointer, which would follow any change and make
    // the comparison at the end pass regardless.
    const CommandList before = *store().currentCustomCommands();
    ApiClient::instance().updateBaseUrl(testsupport::refusedUrl());
    CustomCommandPageState page(testsupport::servicesWith(&m_root));
    page.setSearchText(QStringLiteral("a"));
    page.toggleSelect(0);
    // The task runs up to its first wait as soon as it is called, so the busy flag and the emptied
    // search can be checked before it is awaited.
    auto task = page.refresh();
    QVERIFY(page.isBusy());
    QVERIFY(page.searchText().isEmpty());
    testsupport::await(page.deleteSelectedCommands());  // ignored while the refresh waits
    testsupport::await(std::move(task));
    // The address goes back before the checks, since a failing one returns at once and would leave
    // the shared client pointing at the dead address for later cases.
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    QVERIFY(!page.isBusy());
    QVERIFY(!page.hasSelection());
    QCOMPARE(m_log->texts, QStringList({"Refresh failed"}));
    QCOMPARE(*store().currentCustomCommands(), before);

    m_log->clear();
    testsupport::await(page.refresh());
    QCOMPARE(m_log->texts, QStringList({"Refreshed"}));
  }

  // File mode on [config C1, custom X, config C2, custom Y] with an identical origin copy.
  void fileModeWritesBothFilesOnce() {
    const QByteArray fixture = R"({"meta":{"name":"f"},"commands":[)"
                               R"({"name":"C1","command":"TIMER,1#","isConfigCommand":true},)"
                               R"({"name":"X","command":"X#","isConfigCommand":false},)"
                               R"({"name":"C2","command":"TIMER,2#","isConfigCommand":true},)"
                               R"({"name":"Y","command":"Y#","isConfigCommand":false}]})";
    // Both copies start with the same bytes, so comparing the two files at the end shows whether
    // each change reached both.
    writeFile(QStringLiteral("temp/configs/work.json"), fixture);
    writeFile(QStringLiteral("korvane_configs/files/saved.json"), fixture);
    const QString work = QDir::current().absoluteFilePath(QStringLiteral("temp/configs/work.json"));
    const QString origin = QDir::current().absoluteFilePath(QStringLiteral("korvane_configs/files/saved.json"));
    useFile(work, origin);
    ConfigFileManager& files = ConfigFileManager::instance();
    CustomCommandPageState page(testsupport::servicesWith(&m_root));
    QVERIFY(page.isConfigFileMode());

    page.setSearchText(QStringLiteral("y"));
    const auto firstShown = page.shownCommands().at(0);
    // In file mode the index counts custom commands alone: C1 and C2 are skipped, so Y is 1
    // although it is the fourth entry in the file. In the store a configuration command does take
    // up an index.
    QCOMPARE(firstShown.index, 1);
    CommandConfig edited = firstShown.command;
    edited.command = QStringLiteral("Y2#");
    // The edit is made while the search shows one row. It must use the index 1 that came with the
    // entry, as row 0 would overwrite X.
    QVERIFY(page.editInFile(edited, firstShown.index));
    for (const QString& path : {work, origin}) {
      QCOMPARE(namesOf(files.loadCustomCommands(path)), QStringList({"X", "Y"}));
      QCOMPARE(files.loadCustomCommands(path).at(0).command, QStringLiteral("X#"));
      QCOMPARE(files.loadCustomCommands(path).at(1).command, QStringLiteral("Y2#"));
    }
    page.setSearchText(QString());

    QVERIFY(page.addToFile(command(QStringLiteral("Z"), QStringLiteral("Z#"))));
    CommandList quick = {command(QStringLiteral("Q1"), QStringLiteral("Q1#")),
                         command(QStringLiteral("Q2"), QStringLiteral("Q2#"))};
    // One quick command has an id and the other has none, and both have to be added.
    quick[0].id = 301;
    QVERIFY(page.addQuickCommandsToFile(quick));
    // The custom commands are now X, Y, Z, Q1 and Q2. Selecting 0 and 3 removes X and Q1, which
    // leaves Y, Z and Q2. Removing X first shifts Q1 to 2, so the deletion has to allow for that.
    page.toggleSelect(0);
    page.toggleSelect(3);
    testsupport::await(page.deleteSelectedCommands());
    QCOMPARE(readFile(work), readFile(origin));
    QCOMPARE(namesOf(files.loadCustomCommands(work)), QStringList({"Y", "Z", "Q2"}));
    // Rewriting the custom commands must keep the configuration commands that the page does not
    // show.
    QVERIFY(readFile(work).contains("\"C2\""));
    QVERIFY(m_log->texts.contains(QStringLiteral("2 custom commands added")));
    QVERIFY(m_log->texts.contains(QStringLiteral("Commands deleted")));

    m_log->clear();
    // An empty list is a failure with a toast of its own, not a silent success.
    QVERIFY(!page.addQuickCommandsToFile({}));
    QCOMPARE(m_log->texts, QStringList({"Could not add the custom commands"}));
  }

  // A new file without an origin copy gets exactly one entry; an origin copy that cannot be written makes the
  // change fail with the page's error toast and leaves both files as they were.
  void fileModeWithoutOrUnwritableOrigin() {
    writeFile(QStringLiteral("temp/configs/new.json"), R"({"meta":{},"commands":[]})");
    const QString fresh = QDir::current().absoluteFilePath(QStringLiteral("temp/configs/new.json"));
    useFile(fresh, QString());
    CustomCommandPageState page(testsupport::servicesWith(&m_root));
    QVERIFY(page.addToFile(command(QStringLiteral("One"), QStringLiteral("1#"))));
    QCOMPARE(namesOf(ConfigFileManager::instance().loadCustomCommands(fresh)), QStringList({"One"}));
    QVERIFY(page.deleteFromFile(0));
    QVERIFY(ConfigFileManager::instance().loadCustomCommands(fresh).isEmpty());

    // A file-size limit below the new content fails its write, also for root (who ignores the file's mode).
    writeFile(QStringLiteral("temp/configs/origin.json"), R"({"meta":{},"commands":[]})");
    const QString origin = QDir::current().absoluteFilePath(QStringLiteral("temp/configs/origin.json"));
    QFile::setPermissions(origin, QFileDevice::ReadOwner);
    useFile(fresh, origin);
    const QByteArray before = readFile(fresh);
    // The limit covers the whole process, so the old one is saved first. Only the soft limit is
    // lowered, because a process without privileges could not raise the hard one again.
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    // By default this signal ends the process when a write passes the limit. Ignored, it leaves
    // the write to fail with an error that the code under test can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = previous;
    // The seeded file has 25 bytes and fits, but one more command takes it past 32.
    tiny.rlim_cur = 32;
    setrlimit(RLIMIT_FSIZE, &tiny);
    // Restores the limit on every way out, including a failed check. Until then it stays in force,
    // so the editor's save further down fails as well.
    const auto restore = qScopeGuard([&previous] { setrlimit(RLIMIT_FSIZE, &previous); });
    m_log->clear();
    QVERIFY(!page.addToFile(command(QStringLiteral("Two"), QStringLiteral("2#"))));
    QCOMPARE(m_log->texts, QStringList({"Could not add the custom command"}));
    QCOMPARE(readFile(fresh), before);

    // The editor after the page's failure shows nothing of its own.
    CommandEditorDialogState::Options options;
    // With onSave set, the editor hands the command to the page instead of the store. The page
    // reports the failure itself, and the editor must not add "Command added" to it.
    options.onSave = [&page](const CommandConfig& c, std::optional<int>) { return page.addToFile(c); };
    CommandEditorDialogState editor(store(), testsupport::services().root, testsupport::services().ui, options);
    editor.setName(QStringLiteral("Two"));
    editor.setCommandText(QStringLiteral("2#"));
    m_log->clear();
    // save() returns true even though onSave returned false, so the outcome is read from the
    // toasts and the unchanged file.
    QVERIFY(testsupport::await(saveAndReport(&editor)));
    QVERIFY(!m_log->texts.contains(QStringLiteral("Command added")));
    QCOMPARE(readFile(fresh), before);

    // File mode stays on but without a path, which has its own message instead of the general
    // "Could not add".
    useFile(QString(), QString());
    m_log->clear();
    QVERIFY(!page.addToFile(command(QStringLiteral("Three"), QStringLiteral("3#"))));
    QCOMPARE(m_log->texts, QStringList({"The configuration file's path was not found"}));
  }
};

KORVANE_TEST_MAIN(TestCustomCommandPageState)
#include "support/service_set.h"
#include "test_custom_command_page_state.moc"
