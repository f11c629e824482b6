/*
 * Drives the three dialog and page states through their public calls and checks three things: what
 * the store then holds, which requests reached the fake server and which toast texts were logged.
 * One store singleton, one server process and one service root serve the whole run, so the
 * per-test setup empties the lists and goes back offline before a test starts. Tests fill the
 * store first, offline through the list helpers or online through a sync, and then build the state
 * under test on top of it. Coroutine results are waited for through the await helper, so most
 * steps run in strict sequence; the last test lets a copy run on while its dialog is destroyed.
 */
#include <QDirIterator>
#include <QElapsedTimer>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/fake_server_process.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/toast_notification_manager.h"
#include "core/config/config_manager.h"
#include "core/debug/quick_command_editor_dialog_state.h"
#include "core/debug/quick_command_manager_page_state.h"
#include "core/debug/quick_command_selector_dialog_state.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/recording_core_ui.h"
#include "support/test_files.h"
#include "support/toast_log.h"

// The quick command manager, editor and selector states against the real store, offline and against the fake
// server (whose quick commands of every model are "Where" 301 and "Reboot" 302).
namespace {
// The quick list is kept per model, so the model has to be current before a test fills or reads
// the list.
const QString kQuickModel = QStringLiteral("RN200");
const QString kQuickImei = QStringLiteral("861234567890123");
using Manager = QuickCommandManagerPageState;

ConfigManager& quickStore() { return ConfigManager::instance(); }

QStringList quickNamesOf(const CommandList& commands) {
  QStringList names;
  for (const CommandConfig& c : commands) names << c.name;
  return names;
}

QStringList rowNames(const Manager& manager) {
  QStringList names;
  for (const Manager::Row& row : manager.rows()) names << row.command.name;
  return names;
}

// Wraps the call in a coroutine that yields a plain Task<bool> for the await helper. Only the
// pointer is copied into the coroutine, so the editor must outlive the wait.
QCoro::Task<bool> saved(QuickCommandEditorDialogState* editor) { co_return co_await editor->save(); }
QCoro::Task<bool> confirmed(QuickCommandSelectorDialogState* selector) { co_return co_await selector->confirm(); }

}  // namespace

// Qt Test finds the private slots by name: a slot ending in _data feeds the rows of the test of
// the same name, and init and cleanup run around each row, not just around each test.
class TestQuickCommands : public QObject {
  Q_OBJECT
 private:
  // Members are destroyed in reverse order, so the log goes before the toast manager it was built
  // on, and the server process goes last.
  FakeServerProcess m_server;
  AppRoot m_root;
  LanguageProvider m_language{testsupport::services()};
  std::unique_ptr<ToastNotificationManager> m_toasts;
  std::unique_ptr<testsupport::ToastLog> m_log;

  void offline(bool on) { ApiConfig::instance().setOfflineMode(on); }
  // Offline: the model's quick list holds exactly these (name, command, description).
  void quickList(const QList<QStringList>& entries) {
    while (!quickStore().currentQuickCommands()->isEmpty()) testsupport::await(quickStore().removeQuickCommand(0));
    // The old entries were removed from the front one by one, so index 0 stayed valid until the
    // list was empty. New entries are appended in the given order, which makes the position in the
    // argument the store index the tests use.
    for (const QStringList& entry : entries) {
      CommandConfig c;
      c.name = entry.value(0);
      // A missing command is derived from the name: {"Cmd 3"} gives the command "Cmd 3#".
      c.command = entry.value(1, c.name + QStringLiteral("#"));
      // Without a third value the description stays unset, which is different from an empty text.
      if (entry.size() > 2) c.description = entry.at(2);
      // Adding returns an error text that is empty on success. A failed QCOMPARE leaves only this
      // helper; the calling test runs on but is already marked as failed.
      QCOMPARE(testsupport::await(quickStore().addQuickCommand(c)), QString());
    }
  }
  void numbered(int count) {
    QList<QStringList> entries;
    // Each entry has just a name, counted from 1, so "Cmd 11" sits at store index 10.
    for (int i = 1; i <= count; ++i) entries << QStringList{QStringLiteral("Cmd %1").arg(i)};
    quickList(entries);
  }
  QString quickFile() {
    // The path is relative to the working directory. The first match in any subfolder is taken,
    // and an empty string means that no such file exists.
    QDirIterator it(QStringLiteral("korvane_configs"), {QStringLiteral("quick_commands.json")}, QDir::Files,
                    QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
  }
  QStringList requestPaths() {
    QStringList paths;
    // Cuts off the 7 characters of "/client", so "/client/shortcuts/list" becomes
    // "/shortcuts/list", the same short form that refuse() takes.
    for (const Json& r : m_server.requests()) paths << QString::fromStdString(r.value("path", "")).mid(7);
    return paths;
  }
  void refuse(const QString& path, const QString& message, int times = 1) {
    // The refusal is an HTTP 200 whose body carries code 500, so the request itself succeeds and
    // the failure has to be read from the body.
    m_server.rule(Json{{"path", ("/client" + path).toStdString()},
                       {"status", 200},
                       {"body", {{"code", 500}, {"msg", message.toStdString()}}},
                       {"times", times}});
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_server.isRunning());
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
    // The language provider is registered before the root is installed and the English texts are
    // loaded, because the tests compare toast and button texts word for word.
    m_root.registerInstance<LanguageProvider>(&m_language);
    testsupport::setRoot(&m_root);
    testsupport::useBuiltInTexts(m_language, QStringLiteral("en"));
    QCOMPARE(testsupport::await(quickStore().init()), QString());
    quickStore().setCurrentDeviceImei(kQuickImei);
  }

  void init() {
    // Offline comes first so that emptying the list below changes only local data and sends no
    // delete to the server.
    offline(true);
    // Brings back the server's own commands: the online delete test removes 302, and later tests
    // expect both again after a sync.
    m_server.reset();
    testsupport::await(quickStore().setCurrentDeviceModel(kQuickModel));
    m_toasts = std::make_unique<ToastNotificationManager>();
    m_log = std::make_unique<testsupport::ToastLog>(*m_toasts);
    testsupport::coreUi().toastStack = m_toasts.get();
    quickList({});
    quickStore().currentCustomCommands()->clear();
    // Cleared last, so that a toast raised during the setup cannot count as one of the test's own.
    m_log->clear();
  }
  void cleanup() {
    offline(true);
    // The UI holds a raw pointer to the toast manager, so it is taken away before the next setup
    // replaces that manager.
    testsupport::coreUi().toastStack = nullptr;
  }

  void pagesOfTen_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("pager");
    QTest::addColumn<bool>("forward");
    // The page number starts at 1 even when there are no pages, hence "1 / 0". Ten commands fill
    // one page exactly, and the eleventh opens a second.
    QTest::newRow("none") << 0 << "1 / 0" << false;
    QTest::newRow("ten") << 10 << "1 / 1" << false;
    QTest::newRow("eleven") << 11 << "1 / 2" << true;
  }
  void pagesOfTen() {
    QFETCH(int, count);
    QFETCH(QString, pager);
    QFETCH(bool, forward);
    numbered(count);
    Manager manager(ConfigManager::instance(), testsupport::services().root, testsupport::services().ui);
    QCOMPARE(manager.pagerText(), pager);
    QVERIFY(!manager.canGoBack());
    QCOMPARE(manager.canGoForward(), forward);
    QCOMPARE(manager.rows().size(), std::min(count, 10));
    // Rows with a single page or none end here; the rest needs a second page to turn to.
    if (!forward) return;
    manager.nextPage();
    QCOMPARE(rowNames(manager), QStringList({"Cmd 11"}));
    // A row carries its index in the whole store, not on the page: the first row of page 2 is 1 *
    // 10 + 0 = 10.
    QCOMPARE(manager.rows().at(0).storeIndex, 10);
  }

  // A search on page 3 goes back to page 1 and also matches descriptions; an edit from the filtered list changes
  // that very entry of the store.
  void searchAndEditFromAFilteredList() {
    QList<QStringList> entries;
    for (int i = 1; i <= 25; ++i) entries << QStringList{QStringLiteral("Cmd %1").arg(i)};
    // Extends the name-only entry "Cmd 21" at index 20 with a command and a description. Only the
    // description contains the search word, so a hit proves that descriptions are searched.
    entries[20] << QStringLiteral("C21#") << QStringLiteral("Needle in the notes");
    quickList(entries);
    Manager manager(ConfigManager::instance(), testsupport::services().root, testsupport::services().ui);
    // 25 commands make pages of 10, 10 and 5, so two steps reach page 3.
    manager.nextPage();
    manager.nextPage();
    QCOMPARE(manager.currentPage(), 3);
    // Upper case against "Needle" in the store: the search ignores case.
    manager.setSearchText(QStringLiteral("NEEDLE"));
    QCOMPARE(manager.currentPage(), 1);
    QCOMPARE(rowNames(manager), QStringList({"Cmd 21"}));
    // The row is copied, so it stays usable when the edit changes the list behind the manager.
    const Manager::Row row = manager.rows().at(0);
    QCOMPARE(row.storeIndex, 20);

    // Passing a command together with its store index puts the editor into edit mode; two nullopt
    // values, as in the tests below, mean a new command.
    QuickCommandEditorDialogState editor(quickStore(), testsupport::services().root, testsupport::services().ui,
                                         row.command, row.storeIndex);
    QVERIFY(editor.showsDescription());
    editor.setName(QStringLiteral("Cmd 1"));  // an edit may repeat another name
    // A cleared description is stored as no value, not as an empty string.
    editor.setDescription(QString());
    QVERIFY(testsupport::await(saved(&editor)));
    const CommandConfig edited = quickStore().currentQuickCommands()->at(20);
    // The name is kept as typed. A new command with a taken name would have been given a number,
    // such as "Cmd 1(1)".
    QCOMPARE(edited.name, QStringLiteral("Cmd 1"));
    QCOMPARE(edited.description, std::nullopt);
    QCOMPARE(quickStore().currentQuickCommands()->at(0).name, QStringLiteral("Cmd 1"));
    QCOMPARE(m_log->texts, QStringList({"Command saved"}));
    manager.setSearchText(QStringLiteral("zzz"));
    QVERIFY(manager.rows().isEmpty());
  }

  // Deleting the only row of the last page keeps the page: "2 / 1", and the way back is open. Offline the
  // model's "quick_commands.json" is rewritten.
  void offlineDeleteKeepsThePage() {
    numbered(11);
    Manager manager(ConfigManager::instance(), testsupport::services().root, testsupport::services().ui);
    manager.nextPage();
    // The only row on page 2 is "Cmd 11". Ten commands are left, which is one page, but the
    // current page number is not pulled back to it.
    testsupport::await(manager.deleteCommand(manager.rows().at(0)));
    QCOMPARE(manager.pagerText(), QStringLiteral("2 / 1"));
    QVERIFY(manager.rows().isEmpty());
    QVERIFY(manager.canGoBack());
    QCOMPARE(m_log->texts, QStringList({"Command deleted"}));
    const QString file = quickFile();
    QVERIFY(!file.isEmpty());
    // "Cmd 10" shows that the file holds the remaining list. "Cmd 1" would prove less, as it is
    // also part of "Cmd 10" and "Cmd 11".
    QVERIFY(testsupport::readFile(file).contains("Cmd 10"));
    QVERIFY(!testsupport::readFile(file).contains("Cmd 11"));
  }

  // Online a delete sends the id and reads the list again; a refused one says so and the command stays.
  void onlineDelete() {
    offline(false);
    testsupport::await(quickStore().syncWithServer());
    QCOMPARE(quickNamesOf(*quickStore().currentQuickCommands()), QStringList({"Where", "Reboot"}));
    Manager manager(ConfigManager::instance(), testsupport::services().root, testsupport::services().ui);
    refuse(QStringLiteral("/shortcuts/delete"), QStringLiteral("refused"));
    testsupport::await(manager.deleteCommand(manager.rows().at(1)));
    // The toast is the page's own fixed text; the server's word "refused" is not shown.
    QCOMPARE(m_log->texts, QStringList({"Could not delete the command"}));
    QCOMPARE(rowNames(manager), QStringList({"Where", "Reboot"}));

    m_server.reset();
    // The refused delete left the rows as they were, so row 1 is still "Reboot".
    testsupport::await(manager.deleteCommand(manager.rows().at(1)));
    QCOMPARE(rowNames(manager), QStringList({"Where"}));
    const Json last = m_server.requests();
    QStringList paths = requestPaths();
    // Only the last two requests are compared, so earlier traffic does not matter. The list must
    // be read after the delete, or the rows would still show the removed command.
    QCOMPARE(paths.mid(paths.size() - 2), QStringList({"/shortcuts/delete", "/shortcuts/list"}));
    // The second to last request is the delete; its body is a JSON array of ids, here only that of
    // "Reboot".
    QCOMPARE(QString::fromStdString(last.at(last.size() - 2).value("body", "")), QStringLiteral("[302]"));
    QCOMPARE(m_log->texts.last(), QStringLiteral("Command deleted"));
  }

  void addedNamesAreUnique_data() {
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("stored");
    QTest::newRow("free") << QStringList{"Locate"} << "Reboot";
    QTest::newRow("taken") << QStringList{"Reboot"} << "Reboot(1)";
    // The new number is one above the highest in use, not the first free one: (1) and (2) are
    // unused here, yet the result is (4).
    QTest::newRow("taken with a number") << QStringList{"Reboot", "Reboot(3)"} << "Reboot(4)";
  }
  void addedNamesAreUnique() {
    QFETCH(QStringList, existing);
    QFETCH(QString, stored);
    QList<QStringList> entries;
    for (const QString& name : existing) entries << QStringList{name};
    quickList(entries);
    QuickCommandEditorDialogState editor(quickStore(), testsupport::services().root, testsupport::services().ui,
                                         std::nullopt, std::nullopt);
    QVERIFY(!editor.isEditMode());
    QVERIFY(!editor.showsDescription());
    editor.setName(QStringLiteral("Reboot"));
    editor.setContent(QStringLiteral("RESET#"));
    QVERIFY(testsupport::await(saved(&editor)));
    QCOMPARE(quickStore().currentQuickCommands()->last().name, stored);
    QCOMPARE(quickStore().currentQuickCommands()->last().description, std::nullopt);
  }

  // A refused save keeps the dialog open with its fields and shows the server's text translated.
  void refusedSaveKeepsTheDialog() {
    offline(false);
    testsupport::await(quickStore().syncWithServer());
    // The server's message is a text key, which the English texts turn into "Operation".
    refuse(QStringLiteral("/shortcuts/addOrUpdate"), QStringLiteral("gui_operation"));
    QuickCommandEditorDialogState editor(quickStore(), testsupport::services().root, testsupport::services().ui,
                                         std::nullopt, std::nullopt);
    editor.setName(QStringLiteral("Ping"));
    editor.setContent(QStringLiteral("PING#"));
    QVERIFY(!testsupport::await(saved(&editor)));
    QCOMPARE(editor.name(), QStringLiteral("Ping"));
    QCOMPARE(m_log->texts, QStringList({"Operation"}));
    // The command must not show up locally after the server has refused it.
    QCOMPARE(quickNamesOf(*quickStore().currentQuickCommands()), QStringList({"Where", "Reboot"}));
  }

  // Ticks belong to the commands, in ticking order; the callback gets the store's entries in that order, also
  // after the search has changed which rows show.
  void selectorHandsOverInTickingOrder() {
    quickList({{"Where", "WHERE#"}, {"Reboot", "RESET#"}, {"Locate", "LOCATE#", "find it"}});
    CommandList received;
    int calls = 0;
    QuickCommandSelectorDialogState selector(quickStore(), testsupport::services().root, testsupport::services().ui,
                                             [&](const CommandList& commands) {
                                               received = commands;
                                               ++calls;
                                             });
    QCOMPARE(selector.confirmText(), QStringLiteral("Add"));
    QVERIFY(!testsupport::await(confirmed(&selector)));  // nothing ticked: the dialog stays
    // Row numbers count the shown rows. Without a search they equal the store indices, so this
    // ticks "Locate" first and "Where" second.
    selector.setRowTicked(2, true);
    selector.setRowTicked(0, true);
    QCOMPARE(selector.confirmText(), QStringLiteral("Add(2)"));
    QVERIFY(!selector.isHeaderTicked());
    QVERIFY(testsupport::await(confirmed(&selector)));
    // Also proves that the earlier confirm with nothing ticked did not reach the callback.
    QCOMPARE(calls, 1);
    QCOMPARE(received,
             (CommandList{quickStore().currentQuickCommands()->at(2), quickStore().currentQuickCommands()->at(0)}));

    QuickCommandSelectorDialogState searching(quickStore(), testsupport::services().root, testsupport::services().ui,
                                              [&](const CommandList& commands) { received = commands; });
    searching.setHeaderTicked(true);
    QCOMPARE(searching.selectedIndices(), (QList<int>{0, 1, 2}));
    QVERIFY(searching.isHeaderTicked());
    searching.setHeaderTicked(false);
    searching.setRowTicked(0, true);               // Where
    searching.setRowTicked(1, true);               // Reboot
    searching.setSearchText(QStringLiteral("O"));  // "Reboot", "Locate": the description is not searched
    QCOMPARE(quickNamesOf(searching.shownCommands()), QStringList({"Reboot", "Locate"}));
    // Row 0 is now "Reboot", which was ticked as row 1, and row 1 is now "Locate", which never
    // was. The tick on "Where" is hidden but still counts, so the button shows 2.
    QVERIFY(searching.isRowTicked(0));
    QVERIFY(!searching.isRowTicked(1));
    QVERIFY(!searching.isHeaderTicked());
    QCOMPARE(searching.confirmText(), QStringLiteral("Add(2)"));
    QVERIFY(testsupport::await(confirmed(&searching)));
    QCOMPARE(quickNamesOf(received), QStringList({"Where", "Reboot"}));

    // Ticking all shown rows adds only those; clearing the header clears only them; the hidden tick stays.
    QuickCommandSelectorDialogState filtered(quickStore(), testsupport::services().root, testsupport::services().ui,
                                             [&](const CommandList& commands) { received = commands; });
    filtered.setRowTicked(0, true);  // Where
    filtered.setSearchText(QStringLiteral("O"));
    filtered.setHeaderTicked(true);
    QVERIFY(filtered.isHeaderTicked());
    QCOMPARE(filtered.selectedIndices(), (QList<int>{0, 1, 2}));
    filtered.setHeaderTicked(false);
    // Index 0, "Where", is hidden by the search, so clearing the header removes 1 and 2 but leaves
    // it ticked.
    QCOMPARE(filtered.selectedIndices(), QList<int>{0});
    filtered.setSearchText(QString());
    QVERIFY(filtered.isRowTicked(0));
    QVERIFY(!filtered.isRowTicked(1));

    // A change of the store's list moves the tick with its command.
    QuickCommandSelectorDialogState moving(quickStore(), testsupport::services().root, testsupport::services().ui,
                                           [&](const CommandList& commands) { received = commands; });
    moving.setRowTicked(2, true);  // Locate
    // Removing "Where" shifts "Locate" from index 2 to 1. A tick held as a bare index would now
    // point past the end of the two remaining commands.
    testsupport::await(quickStore().removeQuickCommand(0));
    QVERIFY(moving.isRowTicked(1));
    QVERIFY(testsupport::await(confirmed(&moving)));
    QCOMPARE(quickNamesOf(received), QStringList({"Locate"}));

    QuickCommandSelectorDialogState none(quickStore(), testsupport::services().root, testsupport::services().ui,
                                         [&](const CommandList&) {});
    none.setSearchText(QStringLiteral("nothing"));
    // With no rows shown there is nothing to tick, and the header stays clear although "all shown
    // rows are ticked" would hold for an empty list.
    none.setHeaderTicked(true);
    QVERIFY(none.selectedIndices().isEmpty());
    QVERIFY(!none.isHeaderTicked());
  }

  // Without a callback the selector copies into the custom commands and reports per distinct error text, one
  // second apart, before it closes.
  void selectorCopiesAndReportsErrors() {
    quickList({{"Where", "WHERE#"}, {"Reboot", "RESET#"}});
    QuickCommandSelectorDialogState copying(quickStore(), testsupport::services().root, testsupport::services().ui);
    copying.setHeaderTicked(true);
    QVERIFY(testsupport::await(confirmed(&copying)));
    QCOMPARE(quickNamesOf(*quickStore().currentCustomCommands()), QStringList({"Where", "Reboot"}));
    QCOMPARE(m_log->texts, QStringList({"Added to custom commands"}));

    offline(false);
    testsupport::await(quickStore().syncWithServer());
    // Each copied command is a request of its own, so the rule has to answer twice to refuse both.
    // The equal texts are then merged into one toast that lists both names.
    refuse(QStringLiteral("/shortcuts/addOrUpdate"), QStringLiteral("gui_operation"), 2);
    m_log->clear();
    QuickCommandSelectorDialogState sameError(ConfigManager::instance(), testsupport::services().root,
                                              testsupport::services().ui);
    sameError.setHeaderTicked(true);
    QVERIFY(testsupport::await(confirmed(&sameError)));
    QCOMPARE(m_log->texts, QStringList({"Operation: Where, Reboot"}));

    // The two rules answer one request each, in the order they were added. "Reboot" is ticked
    // first and so is sent first, which pairs it with "Operation" and "Where" with "Edit".
    refuse(QStringLiteral("/shortcuts/addOrUpdate"), QStringLiteral("gui_operation"));
    refuse(QStringLiteral("/shortcuts/addOrUpdate"), QStringLiteral("gui_edit"));
    m_log->clear();
    QuickCommandSelectorDialogState twoErrors(ConfigManager::instance(), testsupport::services().root,
                                              testsupport::services().ui);
    twoErrors.setRowTicked(1, true);
    twoErrors.setRowTicked(0, true);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(testsupport::await(confirmed(&twoErrors)));
    // The confirm must not finish before the gap between the reports is over; 950 leaves 50 ms of
    // slack on the one second.
    QVERIFY(clock.elapsed() >= 950);
    QCOMPARE(m_log->texts, QStringList({"Operation: Reboot", "Edit: Where"}));
    // Checks that the wait lies between the two toasts and not before the first or after the last.
    QVERIFY(m_log->arrivals.at(1) - m_log->arrivals.at(0) >= 950);
  }

  // A copy goes on after its dialog has gone: every report reaches the screen the dialog was opened on, not one
  // installed since.
  void selectorCopyOutlivesItsDialog() {
    quickList({{"Where", "WHERE#"}, {"Reboot", "RESET#"}});
    offline(false);
    testsupport::await(quickStore().syncWithServer());
    refuse(QStringLiteral("/shortcuts/addOrUpdate"), QStringLiteral("gui_operation"));
    refuse(QStringLiteral("/shortcuts/addOrUpdate"), QStringLiteral("gui_edit"));
    m_log->clear();
    // Held on the heap so that the test can destroy it while its confirm is still suspended.
    auto selector = std::make_unique<QuickCommandSelectorDialogState>(
        ConfigManager::instance(), testsupport::services().root, testsupport::services().ui);
    selector->setRowTicked(1, true);
    selector->setRowTicked(0, true);
    bool done = false;
    // The lambda captures nothing and takes pointers as parameters, because parameters are copied
    // into the coroutine while captures would die with the temporary lambda at the end of this
    // statement. The task is not kept, so the end of the copy is seen only through the flag.
    [](QuickCommandSelectorDialogState* s, bool* d) -> QCoro::Task<void> {
      co_await s->confirm();
      *d = true;
    }(selector.get(), &done);
    // The dialog goes once the first report is out, in the second before the next one.
    QTRY_VERIFY_WITH_TIMEOUT(!m_log->texts.isEmpty(), testsupport::kAwaitTimeoutMs);
    selector.reset();
    ToastNotificationManager laterToasts;
    // Takes the place of a screen opened later. It is declared after its toast manager and so is
    // destroyed before it.
    testsupport::RecordingCoreUi later(&testsupport::services());
    later.toastStack = &laterToasts;
    // The flag is set only once confirm has returned, so by then both reports are out and the
    // lists below are final.
    QTRY_VERIFY_WITH_TIMEOUT(done, testsupport::kAwaitTimeoutMs);
    QCOMPARE(m_log->texts, QStringList({"Operation: Reboot", "Edit: Where"}));
    QVERIFY(laterToasts.toasts().isEmpty());
  }
};

// The class with Q_OBJECT is defined in this .cpp file, so its moc output has to be included at
// the end, after the full class definition.
KORVANE_TEST_MAIN(TestQuickCommands)
#include "support/service_set.h"
#include "test_quick_commands.moc"
