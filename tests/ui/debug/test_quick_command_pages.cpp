/*
 * Drives real widgets against the shared ConfigManager store and checks both what they show and
 * what the store holds afterwards. Each test slot first refills the store through one helper with
 * a known list, so row numbers and match counts can be worked out from that list. Pages are then
 * shown in a window, clicked and typed into, and their dialogs are found as children of that
 * window. Store changes and dialog closing complete asynchronously, so the checks that follow them
 * poll instead of comparing at once. The setup slot must run first, because it puts the
 * application offline, installs the service root and initialises the store.
 */
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "core/api/api_config.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/toast_notification_manager.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/page_window.h"
#include "support/recording_core_ui.h"
#include "support/test_files.h"
#include "ui/debug/custom_command_page.h"
#include "ui/debug/quick_command_editor_dialog.h"
#include "ui/debug/quick_command_manager_page.h"
#include "ui/debug/quick_command_selector_dialog.h"
#include "ui/debug/tinted_icon_button.h"
#include "ui/kit/common_button.h"

// The quick command manager and its dialogs drawn, offline: pager, rows, the editor's description link, the
// selector's ticks and confirm text, and the custom command page's add-from-quick in configuration-file mode.
namespace {
// The process-wide instance, not a fresh one per test: commands left by one slot are still there
// when the next one starts.
ConfigManager& store() { return ConfigManager::instance(); }
}  // namespace

class TestQuickCommandPages : public QObject {
  Q_OBJECT
 private:
  // Declared ahead of the providers that initTestCase registers in it by address.
  AppRoot m_root;
  CurrentDeviceProvider m_devices{ConfigManager::instance()};
  LanguageProvider m_language{testsupport::services()};
  ToastNotificationManager m_toasts;

  // Empties the store from the front, then adds count commands in order, so store index i holds
  // names[i]. A count of 0 just leaves the store empty.
  void quickList(int count) {
    while (!store().currentQuickCommands()->isEmpty()) testsupport::await(store().removeQuickCommand(0));
    const QStringList names{"Where",     "Reboot",     "Upload interval", "APN",     "Server", "Status",
                            "Heartbeat", "Sleep mode", "Factory reset",   "Version", "Log on", "GPS on"};
    for (int i = 0; i < count; ++i) {
      CommandConfig c;
      // The fallback name starts past the twelve listed ones: i = 12 would give "Cmd 13".
      c.name = names.value(i, QStringLiteral("Cmd %1").arg(i + 1));
      // "Upload interval" becomes "UPLOADINTERVAL#".
      c.command = c.name.toUpper().remove(QLatin1Char(' ')) + QStringLiteral("#");
      // Indexes 0, 3, 6 and 9 get a description: Where, APN, Heartbeat and Version. The searches
      // below count on this.
      if (i % 3 == 0) c.description = QStringLiteral("Used on site visits");
      QCOMPARE(testsupport::await(store().addQuickCommand(c)), QString());
    }
  }

 private slots:
  void initTestCase() {
    // Set before the store is initialised and before a page exists.
    ApiConfig::instance().setOfflineMode(true);
    m_root.registerInstance<CurrentDeviceProvider>(&m_devices);
    m_root.registerInstance<LanguageProvider>(&m_language);
    testsupport::setRoot(&m_root);
    testsupport::useBuiltInTexts(m_language, QStringLiteral("en"));
    testsupport::coreUi().toastStack = &m_toasts;
    QCOMPARE(testsupport::await(store().init()), QString());
    store().setCurrentDeviceImei(QStringLiteral("861234567890123"));
    testsupport::await(store().setCurrentDeviceModel(QStringLiteral("TX418N")));
  }
  // The root is a member of this object, so the global pointer to it is cleared before the object
  // goes away.
  void cleanupTestCase() { testsupport::setRoot(nullptr); }

  void managerPagesAndRows() {
    quickList(12);
    QWidget window;
    auto* page = testsupport::showFilling(
        window, QSize(1340, 700),
        new QuickCommandManagerPage(store(), testsupport::services().root, testsupport::services().ui));
    // Twelve commands at ten to a page give pages of 10 and 2 rows.
    QCOMPARE(page->rowCount(), 10);
    QCOMPARE(page->pagerLabel()->text(), QStringLiteral("1 / 2"));
    QVERIFY(!page->previousButton()->isEnabled());
    QVERIFY(page->nextButton()->isEnabled());
    testsupport::saveScreenshot(&window, QStringLiteral("quick_command_manager_page"));

    page->nextButton()->click();
    QCOMPARE(page->pagerLabel()->text(), QStringLiteral("2 / 2"));
    QCOMPARE(page->rowCount(), 2);
    // Row 1 of the second page is the twelfth command, "GPS on". It has no description, so
    // removing it leaves the match count of the next search at four.
    page->deleteButton(1)->click();
    QTRY_COMPARE(page->rowCount(), 1);
    QCOMPARE(store().currentQuickCommands()->size(), 11);

    // Typed while the second page is showing: the four described commands fit on one page, so the
    // pager has to come back to "1 / 1".
    QTest::keyClicks(page->searchBox(), QStringLiteral("site visits"));
    QCOMPARE(page->pagerLabel()->text(), QStringLiteral("1 / 1"));
    QCOMPARE(page->rowCount(), 4);
    // keyClicks adds to the text already in the box, so the search is now "site visitszzz".
    QTest::keyClicks(page->searchBox(), QStringLiteral("zzz"));
    QVERIFY(page->emptyText());
    QCOMPARE(page->emptyText()->text(), QStringLiteral("No matching commands"));
  }

  // The edit icon of a filtered row opens the editor on that store entry; the description link opens the field.
  void managerOpensTheEditor() {
    quickList(4);
    QWidget window;
    auto* page = testsupport::showFilling(
        window, QSize(1340, 700),
        new QuickCommandManagerPage(store(), testsupport::services().root, testsupport::services().ui));
    QTest::keyClicks(page->searchBox(), QStringLiteral("apn"));
    QCOMPARE(page->rowCount(), 1);
    // Row 0 of the filtered list is store index 3, which is where the new name is looked for after
    // saving.
    page->editButton(0)->click();
    auto* editor = window.findChild<QuickCommandEditorDialog*>();
    QVERIFY(editor);
    QVERIFY(editor->state().isEditMode());
    QVERIFY(editor->descriptionField()->isVisible());  // APN has a description
    editor->nameField()->setText(QStringLiteral("APN set"));
    editor->saveButton()->click();
    // The first editor has to be gone before the next findChild, which could otherwise return it
    // instead of the add dialog.
    QTRY_VERIFY(window.findChild<QuickCommandEditorDialog*>() == nullptr);
    QCOMPARE(store().currentQuickCommands()->at(3).name, QStringLiteral("APN set"));

    page->addButton()->click();
    auto* adder = window.findChild<QuickCommandEditorDialog*>();
    QVERIFY(adder);
    QVERIFY(!adder->descriptionField()->isVisible());
    QVERIFY(adder->addDescriptionLink()->isVisible());
    QVERIFY(!adder->saveButton()->isEnabled());
    QCOMPARE(adder->nameField()->placeholderText(), QStringLiteral("Please enter the command name"));
    adder->addDescriptionLink()->click();
    QVERIFY(adder->descriptionField()->isVisible());
    QTest::keyClicks(adder->nameField(), QStringLiteral("Ping"));
    QTest::keyClicks(adder->contentField(), QStringLiteral("PING#"));
    // Name and content are enough to save; the opened description is still empty.
    QVERIFY(adder->saveButton()->isEnabled());
    // Cancelling must discard "Ping", so the store keeps its four commands.
    adder->cancelButton()->click();
    QTRY_VERIFY(window.findChild<QuickCommandEditorDialog*>() == nullptr);
    QCOMPARE(store().currentQuickCommands()->size(), 4);
  }

  void managerAsADialog() {
    quickList(0);
    QWidget window;
    window.resize(1340, 700);
    window.show();
    bool closed = false;
    // The window and flag are passed as parameters because a coroutine copies those into its
    // frame. Captures would live in the temporary lambda, which is destroyed at the end of this
    // statement while the coroutine is still waiting for the dialog to close.
    [](QWidget* context, bool* done) -> QCoro::Task<void> {
      co_await QuickCommandManagerPage::showAsDialog(store(), testsupport::services().root, testsupport::services().ui,
                                                     context);
      *done = true;
    }(&window, &closed);
    auto* page = window.findChild<QuickCommandManagerPage*>();
    QVERIFY(page);
    // With no commands the page number stays at 1 while the page count is 0, and neither pager
    // button may be usable.
    QCOMPARE(page->pagerLabel()->text(), QStringLiteral("1 / 0"));
    QVERIFY(!page->previousButton()->isEnabled());
    QVERIFY(!page->nextButton()->isEnabled());
    QCOMPARE(page->emptyText()->text(), QStringLiteral("No quick commands yet"));
    page->closeButton()->click();
    QTRY_VERIFY(closed);
  }

  // In configuration-file mode the page's selector hands the ticked quick commands to the file.
  void selectorFromTheFilePage() {
    quickList(5);
    // The file starts with no commands, so whatever the page lists at the end came from the
    // selector.
    testsupport::writeFile(QStringLiteral("temp/configs/edit.json"), R"({"meta":{},"commands":[]})");
    auto file = std::make_shared<ConfigurationFile>();
    file->path = QDir::current().absoluteFilePath(QStringLiteral("temp/configs/edit.json"));
    m_devices.setConfigFile(file);
    m_devices.setIsConfigFileMode(true);
    QWidget window;
    auto* page =
        testsupport::showFilling(window, QSize(1200, 720), new CustomCommandPage(testsupport::servicesWith(&m_root)));
    QVERIFY(!page->refreshButton()->isVisible());
    page->showAddFromQuickCommandsDialog();
    auto* selector = window.findChild<QuickCommandSelectorDialog*>();
    QVERIFY(selector);
    QCOMPARE(selector->rowCount(), 5);
    selector->confirmButton()->click();
    QVERIFY(selector->isVisible());  // nothing ticked
    // APN (row 3) is ticked before Reboot (row 1) on purpose: the order of the ticks shows in the
    // result.
    selector->rowBox(3)->click();
    selector->rowBox(1)->click();
    QCOMPARE(selector->confirmButton()->options().text, QStringLiteral("Add(2)"));
    testsupport::saveScreenshot(&window, QStringLiteral("quick_command_selector_dialog"));
    // A search moves the rows: the ticks stay with APN and Reboot, not with the positions 1 and 3.
    selector->searchBox()->setText(QStringLiteral("o"));  // Reboot, Upload interval
    // Where and APN are described as "Used on site visits", which also contains an "o", so a count
    // of 2 means this search leaves descriptions out, unlike the manager's.
    QCOMPARE(selector->rowCount(), 2);
    QVERIFY(selector->rowBox(0)->isChecked());
    QVERIFY(!selector->rowBox(1)->isChecked());
    // APN is hidden by the search but still counts as ticked.
    QCOMPARE(selector->confirmButton()->options().text, QStringLiteral("Add(2)"));
    testsupport::saveScreenshot(&window, QStringLiteral("quick_command_selector_dialog_search"));
    selector->searchBox()->clear();
    QVERIFY(selector->rowBox(1)->isChecked() && selector->rowBox(3)->isChecked());
    selector->confirmButton()->click();
    QTRY_VERIFY(window.findChild<QuickCommandSelectorDialog*>() == nullptr);
    QCOMPARE(page->state().fullList().size(), 2);
    // The commands arrive in the order they were ticked, not in list order, where Reboot comes
    // first.
    QCOMPARE(page->state().fullList().at(0).name, QStringLiteral("APN"));
    QCOMPARE(page->state().fullList().at(1).name, QStringLiteral("Reboot"));
    // The provider belongs to the test object and outlives this slot, so the mode is switched back
    // here.
    m_devices.setIsConfigFileMode(false);
  }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output is included below, after
// the class.
KORVANE_TEST_MAIN(TestQuickCommandPages)
#include "support/service_set.h"
#include "test_quick_command_pages.moc"
