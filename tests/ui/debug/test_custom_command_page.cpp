/*
 * Runs the custom command page, its card grid, its cards and its editor dialog as real widgets and
 * checks sizes, visibility and state after simulated input. The grid and card cases build their
 * widget alone with fixed sizes, while the page and dialog cases go through the shared
 * ConfigManager. That store, the service root and the language are set up once before the first
 * case, so a case that depends on stored commands or on a mode sets them itself. Checks use a
 * retry where the widgets may need the event loop to catch up, and a plain comparison where the
 * change must be there at once.
 */
#include <QCheckBox>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/api/api_client.h"
#include "core/api/api_config.h"
#include "core/api/fake_server_process.h"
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
#include "ui/debug/command_card_grid.h"
#include "ui/debug/command_editor_dialog.h"
#include "ui/debug/custom_command_page.h"
#include "ui/debug/hover_command_card.h"
#include "ui/kit/common_button.h"
#include "ui/kit/velk_tooltip.h"

// The custom command page drawn: the grid's columns and cells, the card's size steps and hover, the header and
// selection bar following the selection, the editor dialog's buttons.
namespace {
CommandConfig command(const QString& name, const QString& text, bool isConfig = false) {
  CommandConfig c;
  c.name = name;
  c.command = text;
  c.isConfigCommand = isConfig;
  return c;
}

// Delivers the enter event straight to the widget and returns after it was handled, so callers can
// check visibility on the next line. The real mouse pointer does not move.
void hover(QWidget* widget) {
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(widget, &enter);
}

// Collects only the cards that exist at this moment. The grid returns null for a card whose row
// has not come into view, so a position in this list equals the grid index only once all cards are
// made; callers wait for the full count before using at().
QList<HoverCommandCard*> cardsOf(CustomCommandPage* page) {
  QList<HoverCommandCard*> cards;
  for (int i = 0; i < page->grid()->count(); ++i) {
    if (auto* card = qobject_cast<HoverCommandCard*>(page->grid()->cardAt(i))) cards << card;
  }
  return cards;
}
}  // namespace

class TestCustomCommandPage : public QObject {
  Q_OBJECT
 private:
  FakeServerProcess m_server;
  AppRoot m_root;
  CurrentDeviceProvider m_devices{ConfigManager::instance()};
  LanguageProvider m_language{testsupport::services()};
  ToastNotificationManager m_toasts;

  // Empties the list in memory, then adds the commands one at a time, waiting for each; an empty
  // string as the result means success.
  void storeCommands(const CommandList& commands) {
    ConfigManager& store = ConfigManager::instance();
    store.currentCustomCommands()->clear();
    for (const CommandConfig& c : commands) QCOMPARE(testsupport::await(store.addCustomCommand(c)), QString());
  }
  // Replaces the whole list and saves it in one step. This also stores an empty list, for which
  // storeCommands would clear the memory and never reach a store call.
  void storeList(const CommandList& commands) {
    *ConfigManager::instance().currentCustomCommands() = commands;
    QCOMPARE(ConfigManager::instance().saveCurrentCustomCommands(), QString());
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_server.isRunning());
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
    // Holds for every case; editorIsInertWhileTheStoreWaits turns it off for its delayed request
    // and back on at its end.
    ApiConfig::instance().setOfflineMode(true);
    m_root.registerInstance<CurrentDeviceProvider>(&m_devices);
    m_root.registerInstance<LanguageProvider>(&m_language);
    testsupport::setRoot(&m_root);
    testsupport::useBuiltInTexts(m_language, QStringLiteral("en"));
    testsupport::coreUi().toastStack = &m_toasts;
    // The store has to finish loading before the device's IMEI and model are set on it.
    QCOMPARE(testsupport::await(ConfigManager::instance().init()), QString());
    ConfigManager::instance().setCurrentDeviceImei(QStringLiteral("861234567890123"));
    testsupport::await(ConfigManager::instance().setCurrentDeviceModel(QStringLiteral("TX418N")));
  }
  // The shared root pointer refers to a member of this object, so it is cleared before the object
  // goes.
  void cleanupTestCase() { testsupport::setRoot(nullptr); }

  void gridColumnsFollowTheWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::newRow("250") << 250 << 1;
    QTest::newRow("600") << 600 << 2;
    QTest::newRow("900") << 900 << 3;
    // The same count as at 900 shows that extra width makes the cells wider and adds no fourth
    // column.
    QTest::newRow("2000") << 2000 << 3;
  }
  // Checked on the laid-out cards: each row holds that many cards of 70 px, 16 px apart.
  void gridColumnsFollowTheWidth() {
    QFETCH(int, width);
    QFETCH(int, columns);
    CommandCardGrid grid;
    // A height of 400 keeps all four cards in view even in one column: 4 * 70 + 3 * 16 = 328.
    // Cards out of view are not made, and cardAt would then give null.
    grid.resize(width, 400);
    grid.setCards(4, [](int, QWidget* parent) { return new QWidget(parent); });
    grid.show();
    QCOMPARE(grid.columns(), columns);
    QWidget* first = grid.cardAt(0);
    QVERIFY(first);
    QCOMPARE(first->height(), CommandCardGrid::kCellHeight);
    for (int i = 1; i < 4; ++i) {
      QWidget* card = grid.cardAt(i);
      QCOMPARE(card->height(), 70);
      QCOMPARE(card->width(), first->width());
      const bool sameRow = i < columns;
      // Integer division gives the row. Card 3 in two or three columns is in row 1, at y = 86; in
      // one column it is in row 3, at y = 258.
      QCOMPARE(card->y(), sameRow ? 0 : (i / columns) * (70 + 16));
      if (sameRow) QCOMPARE(card->x(), i * (first->width() + 16));
    }
    // The cells share the whole width (up to the rounding of the division).
    QVERIFY(grid.viewport()->width() - (columns * first->width() + (columns - 1) * 16) < columns);
  }

  // Cards are made as their rows come into view.
  void gridMakesCardsWhenTheyShow() {
    CommandCardGrid grid;
    // At this width the grid has three columns, so 60 cards fill 20 rows and need 1704 px. Only a
    // few rows fit in 200 px.
    grid.resize(900, 200);
    int made = 0;
    grid.setCards(60, [&made](int, QWidget* parent) {
      ++made;
      return new QWidget(parent);
    });
    grid.show();
    QVERIFY(grid.cardAt(0));
    QVERIFY(!grid.cardAt(59));
    QVERIFY(made < 60);
    // cellRect works for a card that does not exist yet, which is what makes it possible to scroll
    // there. The card must be made during the scroll itself, as the next check does not wait.
    grid.ensureVisible(0, grid.cellRect(59).bottom());
    QVERIFY(grid.cardAt(59));
  }

  // The widths sit on both sides of each step. At 200 the checkbox, the name font and the action
  // area all grow; at 250 only the name font does.
  void cardSizeSteps_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("checkbox");
    QTest::addColumn<int>("nameFont");
    QTest::addColumn<int>("actionWidth");
    QTest::newRow("199 narrow") << 199 << 20 << 10 << 60;
    QTest::newRow("200 medium") << 200 << 24 << 12 << 80;
    QTest::newRow("249 medium") << 249 << 24 << 12 << 80;
    QTest::newRow("250 wide") << 250 << 24 << 14 << 80;
  }
  void cardSizeSteps() {
    QFETCH(int, width);
    QFETCH(int, checkbox);
    QFETCH(int, nameFont);
    QFETCH(int, actionWidth);
    HoverCommandCard::Options options;
    options.command = command("Reboot", "RESET#");
    // A selected card shows its checkbox without the mouse, so its size can be checked before the
    // hover.
    options.isSelected = true;
    HoverCommandCard card(options);
    card.resize(width, 70);
    card.show();
    QTRY_COMPARE(card.metrics().checkbox, checkbox);
    QCOMPARE(card.checkBox()->width(), checkbox);
    QCOMPARE(card.nameLabel()->font().pixelSize(), nameFont);
    hover(&card);
    // The action area is the edit button's parent. Its width is read after the hover and with a
    // retry, since it need not be final when the event returns.
    QTRY_COMPARE(card.editButton()->parentWidget()->width(), actionWidth);
  }

  // Checkbox only under the mouse or when selected; execute only in device mode.
  void cardShowsItsControls() {
    for (const bool fileMode : {false, true}) {
      HoverCommandCard::Options options;
      options.command = command("Reboot", "RESET#");
      options.isConfigFileMode = fileMode;
      HoverCommandCard card(options);
      card.resize(280, 70);
      card.show();
      QVERIFY(!card.checkBox()->isVisible());
      QVERIFY(!card.editButton()->isVisible());
      hover(&card);
      QVERIFY(card.checkBox()->isVisible());
      QVERIFY(card.editButton()->isVisible());
      QCOMPARE(card.executeButton()->isVisible(), !fileMode);
    }
    HoverCommandCard::Options selected;
    selected.command = command("Reboot", "RESET#");
    selected.isSelected = true;
    HoverCommandCard card(selected);
    card.show();
    QVERIFY(card.checkBox()->isVisible());
    QVERIFY(card.checkBox()->isChecked());
    // A click on the name opens its tooltip, which closes again by itself.
    QTest::mouseClick(card.nameLabel(), Qt::LeftButton);
    QTRY_VERIFY(card.nameTooltip()->isBubbleShown());
    // The limit is the tooltip's own display time plus 2 s of slack, so it follows the constant if
    // that changes.
    QTRY_VERIFY_WITH_TIMEOUT(!card.nameTooltip()->isBubbleShown(), HoverCommandCard::kTooltipMs + 2000);
  }

  void pageGridHoverAndSelection() {
    // The provider is shared by the cases, and the execute button checked below appears only
    // outside file mode.
    m_devices.setIsConfigFileMode(false);
    storeCommands({command("Reboot", "RESET#"), command("Locate", "WHERE#"), command("Upload interval", "TIMER,30#"),
                   command("APN", "APN,internet#"), command("Server", "SERVER,1,example.org,8011,0#"),
                   command("Status", "STATUS#"), command("Saved apply", "TIMER,10#", true)});
    QWidget window;
    auto* page =
        testsupport::showFilling(window, QSize(1000, 560), new CustomCommandPage(testsupport::servicesWith(&m_root)));
    // Seven commands were stored but six cards are expected: the one flagged as a config command
    // is left out.
    QTRY_COMPARE(cardsOf(page).size(), 6);
    QVERIFY(page->searchBox()->isVisible());
    QVERIFY(page->refreshButton()->isVisible());
    QVERIFY(!page->deleteButton()->isVisible());
    testsupport::saveScreenshot(&window, QStringLiteral("custom_command_page_grid"));

    HoverCommandCard* second = cardsOf(page).at(1);
    hover(second);
    QVERIFY(second->executeButton()->isVisible());
    testsupport::saveScreenshot(&window, QStringLiteral("custom_command_page_hover"));

    // The hover above has to come first, because an unselected card shows its checkbox only under
    // the mouse.
    QTest::mouseClick(second->checkBox(), Qt::LeftButton);
    QCOMPARE(page->state().selectedIndices(), QList<int>{1});
    QTRY_VERIFY(page->deleteButton()->isVisible());
    QVERIFY(page->applyButton()->isVisible());
    QVERIFY(!page->searchBox()->isVisible());
    QVERIFY(page->selectionBar()->isVisible());
    // The cards are looked up again after the selection changed, instead of relying on pointers
    // taken before it.
    QTRY_COMPARE(cardsOf(page).size(), 6);
    QTest::mouseClick(cardsOf(page).at(3)->checkBox(), Qt::LeftButton);
    QCOMPARE(page->state().selectedIndices(), (QList<int>{1, 3}));
    QTRY_VERIFY(cardsOf(page).size() == 6 && cardsOf(page).at(3)->checkBox()->isVisible());
    testsupport::saveScreenshot(&window, QStringLiteral("custom_command_page_selection"));

    page->selectAllBox()->click();
    // The selection keeps the order of the clicks: 1 and 3 stay in front and select all appends
    // the missing 0, 2, 4 and 5. The config command adds no index.
    QCOMPARE(page->state().selectedIndices(), (QList<int>{1, 3, 0, 2, 4, 5}));
    QVERIFY(page->selectAllBox()->isChecked());
    page->cancelSelectionButton()->click();
    QVERIFY(!page->state().hasSelection());
    QTRY_VERIFY(page->searchBox()->isVisible());

    QTest::keyClicks(page->searchBox(), QStringLiteral("zzz"));
    QVERIFY(page->emptyText());
    QCOMPARE(page->emptyText()->text(), m_language.translate(QStringLiteral("gui_noMatchingCommands")));
    page->searchBox()->clear();
    QTRY_COMPARE(cardsOf(page).size(), 6);
  }

  // The delete button only with a command and its index; save follows the fields, blanks count.
  void editorButtons() {
    QWidget window;
    window.resize(900, 600);
    window.show();
    CommandEditorDialogState::Options adding;
    adding.title = QStringLiteral("Custom commands");
    auto* add = new CommandEditorDialog(ConfigManager::instance(), testsupport::services().root,
                                        testsupport::services().ui, adding, &window);
    add->open();
    // Without a command the button is not created at all, so the check is for null and not for
    // visibility.
    QVERIFY(!add->deleteButton());
    QVERIFY(!add->saveButton()->isEnabled());
    QTest::keyClicks(add->nameField(), QStringLiteral(" "));
    QVERIFY(!add->saveButton()->isEnabled());
    QTest::keyClicks(add->commandField(), QStringLiteral(" "));
    QVERIFY(add->saveButton()->isEnabled());
    delete add;

    CommandEditorDialogState::Options withoutIndex;
    withoutIndex.command = command("Reboot", "RESET#");
    auto* noIndex = new CommandEditorDialog(ConfigManager::instance(), testsupport::services().root,
                                            testsupport::services().ui, withoutIndex, &window);
    QVERIFY(!noIndex->deleteButton());
    delete noIndex;

    CommandEditorDialogState::Options editing = withoutIndex;
    editing.title = m_language.translate(QStringLiteral("gui_editCustomCommand"));
    // Index 0 is a valid position, so the delete button must depend on an index being set and not
    // on its being non-zero.
    editing.commandIndex = 0;
    auto* edit = new CommandEditorDialog(ConfigManager::instance(), testsupport::services().root,
                                         testsupport::services().ui, editing, &window);
    edit->open();
    QVERIFY(edit->deleteButton());
    QCOMPARE(edit->nameField()->text(), QStringLiteral("Reboot"));
    QVERIFY(edit->saveButton()->isEnabled());
    testsupport::saveScreenshot(&window, QStringLiteral("command_editor_dialog"));
    // A press outside the box closes it like cancel.
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!edit->isVisible());
    delete edit;
  }

  // While the store call waits, the dialog's buttons are inert and nothing closes it; the page's card edit opens
  // it and the page redraws when it closes.
  void editorIsInertWhileTheStoreWaits() {
    ApiConfig::instance().setOfflineMode(false);
    storeList({});
    // The server holds its answer back for 600 ms, which gives the checks after the save click a
    // time in which the call is still pending.
    m_server.rule(Json{{"path", "/client/shortcuts/addOrUpdate"}, {"delayMs", 600}});
    QWidget window;
    auto* page =
        testsupport::showFilling(window, QSize(1000, 560), new CustomCommandPage(testsupport::servicesWith(&m_root)));
    page->showAddCommandDialog();
    auto* dialog = window.findChild<CommandEditorDialog*>();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->nameField(), QStringLiteral("Locate"));
    QTest::keyClicks(dialog->commandField(), QStringLiteral("WHERE#"));
    dialog->saveButton()->click();
    QVERIFY(dialog->state().isBusy());
    QVERIFY(!dialog->saveButton()->isEnabled());
    QVERIFY(!dialog->cancelButton()->isEnabled());
    // Both ways of closing are tried, the direct reject and a press outside the box. Nothing up to
    // the visibility check may wait for long, or the answer arrives and the dialog closes.
    dialog->reject();
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(dialog->isVisible());
    // Waits for the dialog to be destroyed, not just hidden; 5 s leaves ample room beyond the 600
    // ms delay.
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<CommandEditorDialog*>() == nullptr, 5000);
    QTRY_VERIFY(!cardsOf(page).isEmpty());
    QCOMPARE(cardsOf(page).last()->options().command.name, QStringLiteral("Locate"));
    ApiConfig::instance().setOfflineMode(true);
  }
};

// The class has Q_OBJECT in a .cpp file, so the .moc file included below must come after its
// definition.
KORVANE_TEST_MAIN(TestCustomCommandPage)
#include "support/service_set.h"
#include "test_custom_command_page.moc"
