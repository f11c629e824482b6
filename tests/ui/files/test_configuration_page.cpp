#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "core/api/root_text.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/config/base_config_page_state.h"
#include "core/config/config_file_manager.h"
#include "core/connection/device_connection_history_provider.h"
#include "core/device/file_dialog_fixture.h"
#include "core/files/configuration_mod_page_state.h"
#include "support/button_menus.h"
#include "support/recording_windows_tools.h"
#include "support/service_set.h"
#include "ui/config/base_config_page.h"
#include "ui/config/configuration_page.h"
#include "ui/connection/device_list_item.h"
#include "ui/connection/device_list_view.h"
#include "ui/debug/custom_command_page.h"
#include "ui/device/common_error_dialog.h"
#include "ui/device/delete_dialog.h"
#include "ui/device/left_sidebar_widget.h"
#include "ui/files/configuration_list_item.h"
#include "ui/files/configuration_mod_page.h"
#include "ui/files/configuration_page.h"
#include "ui/files/configuration_select_page.h"
#include "ui/files/discard_changes_dialog.h"
#include "ui/files/import_config_dialog_simple.h"
#include "ui/files/upload_failed_dialog.h"
#include "ui/kit/common_button.h"
#include "ui/kit/snack_bar.h"

namespace {
QByteArray configJson(const QString& name, const QString& modelCode = QStringLiteral("QS600")) {
  return QByteArray::fromStdString(Json{
      {"meta", {{"name", name.toStdString()}, {"modelCode", modelCode.toStdString()}}},
      {"commands", Json::array()}}.dump());
}

QStringList menuKeys(CommonButton* button) {
  QStringList keys;
  for (const CommonButtonMenuEntry& entry : *button->options().menuItems) keys << entry.value.toString();
  return keys;
}

// Whether an icon draws something a white button shows: not only white or transparent pixels.
bool showsOnWhite(const QIcon& icon) {
  const QImage image = icon.pixmap(QSize(16, 16), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor colour = image.pixelColor(x, y);
      if (colour.alpha() > 64 && colour.lightness() < 200) return true;
    }
  }
  return false;
}

void dragAndDrop(QWidget* zone, const QStringList& paths, bool drop = true) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
  data.setUrls(urls);
  const QPoint at = zone->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(zone, &enter);
  if (!drop) return;
  QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(zone, &dropped);
}
}  // namespace

// The configuration-file list as the device panel hosts it: its rows and menus against the fake server's cloud
// files and a local "configs" folder, the empty state, the import dialog, the upload-failed dialog, the model
// picker, when it hides the rail, and the editor it opens.
class TestFilesConfigurationPage : public QObject {
  Q_OBJECT
 private:
  FileDialogFixture f;
  DeviceModelListViewModel m_models{*testsupport::services().deviceModelListApi};
  DeviceModelViewModel m_model{*testsupport::services().deviceModelApi};
  DeviceConnectionHistoryProvider m_history{testsupport::workDir() + QStringLiteral("/history")};
  int m_cloudCount = 0;

  // A page in a window, loaded.
  struct Shown {
    QWidget window;
    files::ConfigurationPage* page = nullptr;
  };
  std::unique_ptr<Shown> showPage(std::function<void(bool)> onHide = {}) {
    auto shown = std::make_unique<Shown>();
    auto* layout = new QHBoxLayout(&shown->window);
    layout->setContentsMargins(0, 0, 0, 0);
    shown->page = new files::ConfigurationPage(testsupport::servicesWith(&f.root), std::move(onHide), &shown->window);
    layout->addWidget(shown->page);
    shown->window.resize(1000, 620);
    shown->window.show();
    return shown;
  }
  // Scrolls the list until the row shows, for a screenshot or the pointer.
  static void scrollTo(files::ConfigurationPage* page, QWidget* row) {
    QTest::qWait(50);  // the rows' layout first
    for (QScrollArea* area : page->findChildren<QScrollArea*>()) {
      if (area->widget() && area->widget()->isAncestorOf(row)) area->ensureWidgetVisible(row);
    }
    QTest::qWait(50);
  }
  static bool loaded(files::ConfigurationPage* page) {
    return QTest::qWaitFor([page] { return !page->state()->isLoading(); }, 10000);
  }
  // A window the test platform's 800 x 800 screen holds whole, so the pointer reaches every part of it. The pointer
  // moves by QTest::mouseMove: the cursor goes there, and Qt sends the enter and leave events as for the mouse.
  static constexpr QSize kOnScreen{780, 700};
  // Where the pointer rests on a row: on its apply button (while shown), its more button, its date, its name, and
  // its left margin, where the row itself has the mouse.
  static QList<QPoint> spotsOf(ConfigurationListItem* row) {
    const int middle = row->height() / 2;
    const QPoint more = row->moreButton()->mapTo(row, row->moreButton()->rect().center());
    const auto centre = [row](QWidget* part) { return part->mapTo(row, part->rect().center()); };
    return {QPoint(more.x() - 40, middle), more,
            QPoint(row->width() - ConfigurationListItem::kButtonsWidth - 40, middle), centre(row->nameLabel()),
            QPoint(8, middle)};
  }
  static ConfigurationListItem* rowNamed(files::ConfigurationPage* page, const QString& name) {
    for (ConfigurationListItem* row : page->rows()) {
      if (row->nameLabel()->text() == name) return row;
    }
    return nullptr;
  }

 private slots:
  void initTestCase() {
    QVERIFY(f.setUp());
    f.root.registerInstance<DeviceModelListViewModel>(&m_models);
    f.root.registerInstance<DeviceModelViewModel>(&m_model);
    m_history.initialize();
    f.root.registerInstance<DeviceConnectionHistoryProvider>(&m_history);
    m_cloudCount = static_cast<int>(FakeServerProcess::fixture("cloud_files.json")["files"].size());
    f.flags.setCacheMenu(
        {std::make_shared<Json>(Json{{"type", "header"}, {"title", "gui_config"}}),
         std::make_shared<Json>(Json{
             {"type", "item"}, {"title", "Network settings"}, {"group", "config"}, {"id", 6}, {"isSelected", false}})});
  }
  void cleanupTestCase() { f.tearDown(); }
  void init() {
    f.reset();
    ApiConfig::instance().setDebugMode(false);
    QDir("configs").removeRecursively();
    QDir("outside").removeRecursively();
  }

  // Cloud rows first, then local rows shown by file name; the headings above them; the search down to nothing
  // shows the empty state with its two links.
  void listsCloudAndLocalFiles() {
    testsupport::writeFile("configs/tracker_a.json", configJson("Tracker A", "TX950"));
    testsupport::writeFile("configs/sub/night.json", configJson("Night shift"));
    auto shown = showPage();
    QVERIFY(loaded(shown->page));
    QTRY_COMPARE(shown->page->rows().size(), m_cloudCount + 2);
    const QList<ConfigurationListItem*> rows = shown->page->rows();
    QVERIFY(rows.first()->params().configFile.isCloud);
    QCOMPARE(rows.first()->nameLabel()->text(), QString("Fleet A"));
    QCOMPARE(rows.at(m_cloudCount)->nameLabel()->text(), QString("tracker_a.json"));
    QCOMPARE(rows.at(m_cloudCount)->params().configFile.modelCode, QString("TX950"));
    QVERIFY(shown->page->headings()->isVisible());
    scrollTo(shown->page, rows.last());
    testsupport::saveScreenshot(&shown->window, "file_list_configuration_page_rows");

    // A local file is found by its meta name.
    shown->page->searchBox()->setText("Night sh");
    QCOMPARE(shown->page->rows().size(), 1);
    QCOMPARE(shown->page->rows().first()->nameLabel()->text(), QString("night.json"));
    shown->page->searchBox()->setText("night.json");
    QVERIFY(shown->page->rows().isEmpty());
    QVERIFY(!shown->page->headings()->isVisible());
    QVERIFY(shown->page->emptyState()->isVisible());
    QVERIFY(shown->page->emptyState()->findChild<QPushButton*>("emptyCreateLink")->isVisible());
    QVERIFY(shown->page->emptyState()->findChild<QPushButton*>("emptyImportLink")->isVisible());
    QTest::qWait(50);
    testsupport::saveScreenshot(&shown->window, "file_list_configuration_page_empty");
  }

  // The apply button shows on hover and stays while its menu is open, also when the mouse has left the row.
  void applyButtonFollowsHoverAndMenu() {
    testsupport::writeFile("configs/a.json", configJson("Alpha"));
    auto shown = showPage();
    QVERIFY(loaded(shown->page));
    QTRY_COMPARE(shown->page->rows().size(), m_cloudCount + 1);
    auto row = [&](int i) { return shown->page->rows().at(i); };
    ConfigurationPageState* state = shown->page->state();
    QVERIFY(!row(1)->applyButton()->isVisible());
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(row(1), &enter);
    QVERIFY(row(1)->applyButton()->isVisible());
    QTest::mouseClick(row(1)->moreButton(), Qt::LeftButton);
    QCOMPARE(state->menuIndex(), std::optional<int>(1));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row(1), &leave);
    QVERIFY(row(1)->applyButton()->isVisible());
    QTest::qWait(50);
    testsupport::saveScreenshot(&shown->window, "configuration_list_item_menu_open");
    QCOMPARE(menuKeys(row(1)->moreButton()), (QStringList{"open", "download"}));
    row(1)->moreButton()->menu()->hide();
    QTRY_COMPARE(state->menuIndex(), std::nullopt);
    QVERIFY(row(1)->applyButton()->isVisible());
    QApplication::sendEvent(row(1), &leave);
    QVERIFY(!row(1)->applyButton()->isVisible());
    QApplication::sendEvent(row(2), &enter);
    QVERIFY(row(2)->applyButton()->isVisible());
    QVERIFY(!row(1)->applyButton()->isVisible());
  }

  // The pointer over every part of each row, from row to row straight across their right parts, and back up: the
  // row under it is the hovered one and the only one that shows its apply button, and a move into a row tells the
  // page once that it left one row and entered the other (the apply button shown under the pointer never enters
  // the row again). The last row's menu then opens upwards.
  void hoverFollowsThePointer() {
    testsupport::writeFile("configs/a.json", configJson("Alpha"));
    testsupport::writeFile("configs/b.json", configJson("Beta"));
    auto shown = showPage();
    shown->window.resize(kOnScreen);
    QVERIFY(QTest::qWaitForWindowExposed(&shown->window));
    QVERIFY(loaded(shown->page));
    QTRY_COMPARE(shown->page->rows().size(), m_cloudCount + 2);
    QTest::qWait(50);  // the rows' layout
    ConfigurationPageState* state = shown->page->state();
    int changes = 0;
    connect(state, &ConfigurationPageState::changed, shown->page, [&changes] { ++changes; });
    const QList<ConfigurationListItem*> rows = shown->page->rows();
    const auto onlyHovered = [&rows](int hovered) {
      for (int j = 0; j < rows.size(); ++j) {
        if (rows[j]->applyButton()->isVisible() != (j == hovered)) return false;
      }
      return true;
    };
    QList<QPair<int, QPoint>> path;
    for (int i = 0; i < rows.size(); ++i) {
      for (const QPoint& spot : spotsOf(rows[i])) path.append({i, spot});
      path.append({i, spotsOf(rows[i]).first()});
    }
    for (int i = rows.size() - 1; i >= 0; --i) path.append({i, spotsOf(rows[i]).first()});
    for (const auto& [index, spot] : path) {
      if (rows[index]->visibleRegion().boundingRect() != rows[index]->rect()) scrollTo(shown->page, rows[index]);
      changes = 0;
      QTest::mouseMove(rows[index], spot);
      const QString where = QStringLiteral("row %1 at %2,%3").arg(index).arg(spot.x()).arg(spot.y());
      QVERIFY2(state->hoveredIndex() == index, qPrintable(where));
      QVERIFY2(onlyHovered(index), qPrintable(where));
      QVERIFY2(changes <= 2, qPrintable(where + QStringLiteral(": %1 changes").arg(changes)));
    }
    QTest::mouseMove(rows.first(), spotsOf(rows.first()).first());
    QTest::qWait(50);
    testsupport::saveScreenshot(&shown->window, "configuration_page_row_hovered");
    QTest::mouseMove(shown->page->searchBox(), QPoint(10, 10));
    QCOMPARE(state->hoveredIndex(), std::nullopt);
    QVERIFY(onlyHovered(-1));

    // The last row's "more" menu, at the window's bottom edge, opens upwards and shows whole over the window.
    ConfigurationListItem* last = rows.last();
    scrollTo(shown->page, last);
    QTest::mouseMove(last->moreButton(), QPoint(5, 5));
    QTest::mouseClick(last->moreButton(), Qt::LeftButton);
    QMenu* menu = last->moreButton()->menu();
    QTRY_VERIFY(menu && menu->isVisible());
    QCOMPARE(menu->actions().size(), 5);
    const QRect window(shown->window.mapToGlobal(QPoint(0, 0)), shown->window.size());
    QVERIFY(window.contains(menu->geometry()));
    QVERIFY(menu->geometry().bottom() < last->moreButton()->mapToGlobal(QPoint(0, 0)).y());
    testsupport::saveScreenshot(&shown->window, "configuration_page_last_row_menu");
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_COMPARE(state->menuIndex(), std::nullopt);
  }

  // The rows rebuilt under the pointer: a local delete takes the row it rests on away (on the row's margin, where
  // the row itself has the mouse, and on its apply button), with the whole list shown and with a search that shows
  // the local files alone; a download from a row reloads the list while the delete question of another row is open
  // and answered. The rows follow the list each time, and a row the pointer comes back onto is the hovered one.
  void rowsRebuiltUnderThePointer() {
    for (const char* name : {"a", "b", "c"}) {
      testsupport::writeFile(QStringLiteral("configs/%1.json").arg(name), configJson(name, "TX950"));
    }
    auto shown = showPage();
    shown->window.resize(kOnScreen);
    QVERIFY(QTest::qWaitForWindowExposed(&shown->window));
    files::ConfigurationPage* page = shown->page;
    ConfigurationPageState* state = page->state();
    const auto localNames = [page] {
      QStringList names;
      for (ConfigurationListItem* row : page->rows()) {
        if (!row->params().configFile.isCloud) names << row->nameLabel()->text();
      }
      names.sort();
      return names;
    };
    // The pointer leaves the list and comes back onto the row.
    const auto hoverFollows = [page, state](ConfigurationListItem* row, QPoint at) {
      QTest::mouseMove(page->searchBox(), QPoint(10, 10));
      QTest::mouseMove(row, at);
      return state->hoveredIndex() == row->params().index && row->applyButton()->isVisible();
    };

    for (const QString& search : {QString(), QStringLiteral("TX950")}) {
      page->searchBox()->setText(search);
      for (bool onMargin : {true, false}) {
        testsupport::writeFile("configs/b.json", configJson("b", "TX950"));
        state->startLoad();
        QVERIFY(loaded(page));
        QTRY_COMPARE(localNames(), (QStringList{"a.json", "b.json", "c.json"}));
        QCOMPARE(page->rows().size(), search.isEmpty() ? m_cloudCount + 3 : 3);
        QTest::qWait(50);  // the rows' layout
        ConfigurationListItem* row = rowNamed(page, "b.json");
        scrollTo(page, row);
        const QPoint at = onMargin ? QPoint(8, row->height() / 2) : spotsOf(row).first();
        QVERIFY(hoverFollows(row, at));
        const ConfigurationFile entry = row->params().configFile;
        testsupport::await(state->_deleteConfiguration(entry));
        QCOMPARE(localNames(), (QStringList{"a.json", "c.json"}));
        QTest::qWait(50);
        QVERIFY(hoverFollows(rowNamed(page, "c.json"), at));
      }
    }
    page->searchBox()->clear();

    f.server.rule(Json{{"path", "/cloud/fleet_a.json"}, {"delayMs", 300}});
    ConfigurationListItem* fleet = rowNamed(page, "Fleet A");
    scrollTo(page, fleet);
    QTest::mouseMove(fleet->moreButton(), QPoint(5, 5));
    testsupport::chooseMenuEntry(fleet->moreButton(), "download");
    ConfigurationListItem* doomed = rowNamed(page, "c.json");
    scrollTo(page, doomed);
    QTest::mouseMove(doomed->moreButton(), QPoint(5, 5));
    testsupport::chooseMenuEntry(doomed->moreButton(), "delete");
    DeleteDialog* question = nullptr;
    QTRY_VERIFY((question = shown->window.findChild<DeleteDialog*>()) && question->isVisible());
    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(!QFileInfo::exists("configs/c.json"));
    QTRY_COMPARE_WITH_TIMEOUT(localNames(), (QStringList{"Fleet A.json", "a.json"}), 10000);
    QVERIFY(loaded(page));
    QTest::qWait(50);
    ConfigurationListItem* last = page->rows().last();
    scrollTo(page, last);
    QVERIFY(hoverFollows(last, spotsOf(last).first()));
  }

  // The "more" menu as the row builds it from the modes in force.
  void rowMenuFollowsModes_data() {
    QTest::addColumn<bool>("cloud");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("cloud, debug") << true << false << true << QStringList{"open", "download", "delete"};
    QTest::newRow("local, offline") << false << true << false
                                    << QStringList{"open", "open_file_location", "delete", "rename"};
  }
  void rowMenuFollowsModes() {
    QFETCH(bool, cloud);
    QFETCH(bool, offline);
    QFETCH(bool, debug);
    ConfigurationListItem::Params params;
    params.configFile.isCloud = cloud;
    params.offlineMode = offline;
    params.debugMode = debug;
    ConfigurationListItem row(params);
    QTEST(menuKeys(row.moreButton()), "keys");
    QCOMPARE(menuKeys(row.applyButton()), (QStringList{"bluetooth", "serial"}));
  }

  // Double clicks on names, a click that opens with both snapshots, the row's own "rename" and
  // "open_file_location".
  void rowNameAndOwnEntries() {
    testsupport::writeFile("configs/a.json", configJson("Alpha"));
    RecordingWindowsTools tools;
    auto shown = showPage();
    shown->page->setWindowsTools(&tools);
    QVERIFY(loaded(shown->page));
    QTRY_COMPARE(shown->page->rows().size(), m_cloudCount + 1);
    ConfigurationPageState* state = shown->page->state();
    auto nameFace = [&](int i) { return shown->page->rows().at(i)->nameLabel()->parentWidget(); };

    QTest::mouseDClick(nameFace(0), Qt::LeftButton);
    QCOMPARE(f.lastToast(), f.text("gui_cloudConfigNotSupport"));
    QVERIFY(!shown->page->rows().at(0)->isEditMode());
    QVERIFY(!shown->page->rows().at(0)->nameField()->isVisible());

    const int local = m_cloudCount;
    QList<QString> opened;
    connect(state, &ConfigurationPageState::operationRequested,
            [&opened](const QString& key, const ConfigurationFile& file) { opened.append(key + ":" + file.path); });
    // A double click as the mouse gives it: press, release, double click, release.
    QTest::mouseDClick(nameFace(local), Qt::LeftButton);
    QTest::mouseRelease(nameFace(local), Qt::LeftButton);
    ConfigurationListItem* localRow = shown->page->rows().at(local);
    QVERIFY(localRow->isEditMode());
    QVERIFY(localRow->nameField()->isVisible());
    QCOMPARE(localRow->nameField()->text(), QString("a.json"));
    QTRY_VERIFY(localRow->nameField()->hasFocus());
    scrollTo(shown->page, localRow);
    testsupport::saveScreenshot(&shown->window, "configuration_list_item_editing");
    // Losing the focus ends the editing without saving.
    shown->page->searchBox()->setFocus();
    QVERIFY(!state->isEditingName());
    QVERIFY(!localRow->nameField()->isVisible());

    testsupport::chooseMenuEntry(localRow->moreButton(), "rename");
    QVERIFY(state->isEditingName());
    QCOMPARE(state->editingIndex(), std::optional<int>(local));
    state->_cancelEditFileName();

    testsupport::chooseMenuEntry(localRow->moreButton(), "open_file_location");
    QCOMPARE(tools.revealed, QStringList{QDir::current().absoluteFilePath("configs/a.json")});

    // The double click opened nothing; a single click opens.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QCOMPARE(opened, QList<QString>{});
    f.flags.setHasInitialQuery(true);
    QTest::mouseClick(nameFace(local), Qt::LeftButton);
    QTRY_COMPARE(opened, QList<QString>{"open:configs/a.json"});
    f.flags.setHasInitialQuery(false);
    f.flags.restoreBak();
    QVERIFY(f.flags.hasInitialQuery());
  }

  // A rename refused for a taken name, then tried again with a free one, through the row's field and Enter: the
  // second Enter renames the file, and the list redrawn from inside that Enter goes on with the new name.
  void renameTriedTwiceFromTheRow() {
    testsupport::writeFile("configs/foobar.json", configJson("foobar"));
    testsupport::writeFile("configs/foobar(1).json", configJson("foobar(1)"));
    auto shown = showPage();
    QVERIFY(loaded(shown->page));
    QTRY_COMPARE(shown->page->rows().size(), m_cloudCount + 2);
    ConfigurationPageState* state = shown->page->state();
    ConfigurationListItem* row = rowNamed(shown->page, "foobar(1).json");
    QVERIFY(row);
    testsupport::chooseMenuEntry(row->moreButton(), "rename");
    QVERIFY(row->isEditMode());
    // The menu took the activation with it.
    shown->window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&shown->window));
    row->nameField()->setFocus();
    QTRY_VERIFY(row->nameField()->hasFocus());
    const auto typeAndEnter = [](QLineEdit* field, const QString& name) {
      field->selectAll();
      QTest::keyClicks(field, name);
      QTest::keyClick(field, Qt::Key_Return);
    };

    typeAndEnter(row->nameField(), "foobar");
    QTRY_COMPARE(f.lastToast(), f.text("gui_targetFileExists"));
    QVERIFY(state->isEditingName());
    QVERIFY2(row->nameField()->isVisible(), "the field closed after a refused name");
    QVERIFY(QFileInfo::exists("configs/foobar(1).json"));

    typeAndEnter(row->nameField(), "renamed");
    QTRY_COMPARE(f.lastToast(), f.text("gui_renameSuccess"));
    QVERIFY(!state->isEditingName());
    QVERIFY(QFileInfo::exists("configs/renamed.json"));
    QVERIFY(!QFileInfo::exists("configs/foobar(1).json"));
    QVERIFY(loaded(shown->page));
    QTRY_VERIFY(rowNamed(shown->page, "renamed.json"));
    QVERIFY(rowNamed(shown->page, "foobar.json"));
    QVERIFY(!rowNamed(shown->page, "foobar(1).json"));
  }

  // "gui_import" opens the dialog modally; an import reloads the list (twice) and lists the copy.
  void importFromThePage() {
    testsupport::writeFile("outside/imported.json", configJson("whatever"));
    auto shown = showPage();
    QVERIFY(loaded(shown->page));
    QTRY_COMPARE(shown->page->rows().size(), m_cloudCount);
    ImportConfigDialogSimple* dialog = shown->page->_importConfigFiles();
    QVERIFY(dialog->isModal());
    QTRY_VERIFY(dialog->isVisible());
    QVERIFY(!dialog->confirmButton()->isEnabled());
    QTest::qWait(50);
    testsupport::saveScreenshot(&shown->window, "import_config_dialog_simple_rest");

    dragAndDrop(dialog->dropZone(), {}, false);
    QVERIFY(dialog->state()->isDragging());
    QTest::qWait(50);
    testsupport::saveScreenshot(&shown->window, "import_config_dialog_simple_dragging");
    QEvent leave(QEvent::DragLeave);
    QApplication::sendEvent(dialog->dropZone(), &leave);
    QVERIFY(!dialog->state()->isDragging());

    const QString source = QFileInfo("outside/imported.json").absoluteFilePath();
    dragAndDrop(dialog->dropZone(), {source, QFileInfo("outside").absoluteFilePath()});
    QCOMPARE(dialog->state()->selectedFilePath(), source);
    QVERIFY(dialog->fileRow()->isVisible());
    QCOMPARE(dialog->dropZone()->height(), 140);
    QVERIFY(dialog->confirmButton()->isEnabled());
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(dialog->fileRow(), &enter);
    QVERIFY(dialog->removeFileButton()->isVisible());
    QTest::qWait(50);
    testsupport::saveScreenshot(&shown->window, "import_config_dialog_simple_chosen");
    QTest::mouseClick(dialog->removeFileButton(), Qt::LeftButton);
    QVERIFY(!dialog->fileRow()->isVisible());
    QCOMPARE(dialog->dropZone()->height(), 160);
    QVERIFY(!dialog->confirmButton()->isEnabled());

    // A dropped folder fails at confirm with the snack bar; the dialog stays.
    dragAndDrop(dialog->dropZone(), {QFileInfo("outside").absoluteFilePath()});
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(SnackBar::shownIn(dialog->window()));
    QCOMPARE(SnackBar::shownIn(dialog->window())->text(), f.text("gui_fileNotExist"));
    QVERIFY(dialog->isVisible());
    // A file that is no configuration fails with its reason in the snack bar as well: the toast lies under the dialog.
    testsupport::writeFile("outside/notes.json", "just some words");
    dragAndDrop(dialog->dropZone(), {QFileInfo("outside/notes.json").absoluteFilePath()});
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    const QString failed = f.text("gui_importConfigFailed") + ": ";
    QTRY_VERIFY2(SnackBar::shownIn(dialog->window()) && SnackBar::shownIn(dialog->window())->text().startsWith(failed),
                 qPrintable(SnackBar::shownIn(dialog->window()) ? SnackBar::shownIn(dialog->window())->text()
                                                                : QStringLiteral("no snack bar")));
    QCOMPARE(f.lastToast(), SnackBar::shownIn(dialog->window())->text());
    QVERIFY(dialog->isVisible());

    dragAndDrop(dialog->dropZone(), {source});
    f.server.reset();
    QPointer<ImportConfigDialogSimple> guard(dialog);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(!guard || !guard->isVisible());
    QVERIFY(loaded(shown->page));
    QTRY_COMPARE(shown->page->rows().size(), m_cloudCount + 1);
    QCOMPARE(shown->page->rows().last()->nameLabel()->text(), QString("imported.json"));
    QTRY_COMPARE(f.requestsTo("/file/configFile/list").size(), 2);
  }

  // The drop zone's border: dashes and gaps along each contour, the first piece drawn, the last cut at the end.
  void dashedBorder_data() {
    QTest::addColumn<QList<double>>("lengths");  // of each contour: a straight line
    QTest::addColumn<QList<double>>("pieces");
    QTest::newRow("20 long") << QList<double>{20} << QList<double>{5, 5, 4};
    QTest::newRow("shorter than a dash") << QList<double>{3} << QList<double>{3};
    QTest::newRow("each contour starts with a dash") << QList<double>{6, 9} << QList<double>{5, 5, 1};
  }
  void dashedBorder() {
    QFETCH(QList<double>, lengths);
    QPainterPath outline;
    double y = 0;
    for (double length : lengths) {
      outline.moveTo(0, y);
      outline.lineTo(length, y);
      y += 10;
    }
    const QPainterPath dashed = DashedBorderPainter(Qt::gray, 1, 5, 3)._createDashedPath(outline);
    QList<double> pieces;
    for (const QPolygonF& piece : dashed.toSubpathPolygons()) {
      if (piece.size() > 1) pieces << QLineF(piece.first(), piece.last()).length();
    }
    QTEST(pieces, "pieces");
  }

  void uploadFailedDialog() {
    QWidget window;
    window.resize(700, 500);
    window.show();
    bool done = false;
    [](QWidget* context, bool* d) -> QCoro::Task<void> {
      AppRoot* root = testsupport::services().root;
      co_await showUploadFailedDialog(root, context, rootText(root, QStringLiteral("gui_uploadFailed")));
      *d = true;
    }(&window, &done);
    CommonErrorDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = window.findChild<CommonErrorDialog*>()) && dialog->isVisible());
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->button()->options().text, f.text("gui_confirm"));
    QVERIFY(!dialog->findChildren<QLabel*>().isEmpty());
    for (QLabel* label : dialog->findChildren<QLabel*>()) QVERIFY(label->text() != f.text("gui_uploadPrompts"));
    QTest::qWait(50);
    testsupport::saveScreenshot(dialog, "upload_failed_dialog");
    QVERIFY(!done);
    QTest::mouseClick(dialog->button(), Qt::LeftButton);
    QTRY_VERIFY(done);
  }

  // The picker in the list's place: the rail hides, a recent link or a model row chooses, the rail comes back and
  // the choice is announced; its back control returns to the list.
  void modelPickerInThePage() {
    DeviceConnectionHistory recent;
    recent.deviceId = "27";
    recent.deviceName = "MB726 Pro";
    m_history.saveDeviceConnection(recent);
    QList<bool> rail;
    auto shown = showPage([&rail](bool hide) { rail << hide; });
    QVERIFY(loaded(shown->page));
    QList<DeviceItemPtr> chosen;
    connect(shown->page, &files::ConfigurationPage::modelChosen, [&chosen](DeviceItemPtr d) { chosen << d; });
    shown->page->startNewFile();
    ConfigurationSelectPage* picker = shown->page->picker();
    QVERIFY(picker && picker->isVisible());
    QTRY_VERIFY(!picker->state()->isLoading() && !picker->state()->filteredDevices().isEmpty());
    QTRY_VERIFY(picker->recentRow()->isVisible());
    QTest::qWait(50);
    testsupport::saveScreenshot(&shown->window, "configuration_select_page");

    // The search hides the recent model's row; its link still chooses it.
    picker->searchBox()->setText("dvr");
    QCOMPARE(picker->state()->filteredDevices().size(), 1);
    QLabel* link = picker->recentRow()->findChild<QLabel*>("recentLink");
    QVERIFY(link);
    QTest::mouseClick(link, Qt::LeftButton);
    QTRY_COMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first()->modelCode, QString("MB726 Pro"));
    // The choice makes a new file of that model and shows it in the editor in the picker's place.
    QTRY_VERIFY(shown->page->editor() && shown->page->editor()->isVisible());
    QVERIFY(!shown->page->state()->showSelectPage());
    const ConfigurationFilePtr created = shown->page->editor()->file();
    QVERIFY(created->isNew && created->isTemp);
    QCOMPARE(created->modelCode, QString("MB726 Pro"));
    QVERIFY(f.flags.hasModConfigChanged());
    QCOMPARE(rail.first(), true);
    QCOMPARE(rail.last(), false);
    f.devices.setIsConfigFileMode(false);
  }

  // A model list the server failed: the picker shows what the server said in the list's place, never "No device
  // found"; the next search, answered, shows the models.
  void modelPickerShowsTheServersFailure_data() {
    QTest::addColumn<Json>("rule");
    QTest::addColumn<QString>("message");
    const Json exploded = {{"code", 500}, {"msg", "server exploded"}, {"data", nullptr}};
    QTest::newRow("code 500") << Json{{"body", exploded}} << "Failed to get the device list: server exploded";
    QTest::newRow("HTTP 500 bare") << Json{{"status", 500}, {"rawBody", ""}}
                                   << "Failed to get the device list: Internal Server Error";
  }
  void modelPickerShowsTheServersFailure() {
    QFETCH(Json, rule);
    QFETCH(QString, message);
    rule["path"] = "/client/models/list";
    rule["times"] = -1;
    f.server.rule(rule);
    auto shown = showPage();
    QVERIFY(loaded(shown->page));
    shown->page->startNewFile();
    ConfigurationSelectPage* picker = shown->page->picker();
    QVERIFY(picker && picker->isVisible());
    // The search starts after the picker's first frame.
    QTRY_COMPARE_WITH_TIMEOUT(picker->state()->loadFailure(), message, testsupport::kAwaitTimeoutMs);
    QVERIFY(!picker->state()->isLoading());
    const auto visibleLabels = [&picker] {
      QStringList texts;
      for (QLabel* label : picker->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty()) texts << label->text();
      }
      return texts;
    };
    QVERIFY2(visibleLabels().contains(message), qPrintable("the picker shows: " + visibleLabels().join(" | ")));
    QVERIFY2(!visibleLabels().contains("No devices found"), qPrintable(visibleLabels().join(" | ")));
    QTest::qWait(50);
    testsupport::saveScreenshot(&shown->window, QStringLiteral("ConfigurationSelectPage_server_error"));

    f.server.reset();
  }

  void hidesTheRailOnlyWhilePickingAModel() {
    QList<bool> hidden;
    files::ConfigurationPage page(testsupport::servicesWith(&f.root), [&hidden](bool hide) { hidden << hide; });
    page.startNewFile();
    page.leaveModelPicker();
    page.startNewFile();
    auto file = std::make_shared<ConfigurationFile>();
    file->isTemp = true;
    file->path = QStringLiteral("temp/configs/copy.json");
    file->originFilePath = QStringLiteral("configs/origin.json");
    page.openEditor(file);
    page.returnToList();
    QCOMPARE(hidden, (QList<bool>{true, false, true, false, false}));
    QVERIFY(loaded(&page));
  }

  // The editor of a cloud and of a local file: the tool row's buttons by kind, the model's menu with the first
  // configuration page shown by itself, the custom-command page in file mode.
  void editorShowsTheFile_data() {
    QTest::addColumn<bool>("cloud");
    QTest::newRow("cloud") << true;
    QTest::newRow("local") << false;
  }
  void editorShowsTheFile() {
    QFETCH(bool, cloud);
    const QByteArray content =
        testsupport::readFile(testsupport::sourcePath("tests/fixtures/server/files/cloud/fleet_a.json"));
    testsupport::writeFile("temp/configs/w.json", content);
    testsupport::writeFile("configs/fleet.json", content);
    auto file = std::make_shared<ConfigurationFile>();
    file->modelCode = "QS600";
    file->path = "temp/configs/w.json";
    if (cloud) {
      file->isCloud = true;
      file->id = 801;
      file->name = "Fleet A.json";
    } else {
      file->isTemp = true;
      file->originFilePath = "configs/fleet.json";
    }
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* editor = new ConfigurationModPage(testsupport::servicesWith(&f.root), file, {}, &window);
    layout->addWidget(editor);
    window.resize(1200, 720);
    window.show();
    QCOMPARE(f.devices.configFile(), file);
    QVERIFY(f.devices.isConfigFileMode());
    QCOMPARE(editor->sidebar()->state().navIndex(), 1);
    QCOMPARE(editor->nameLabel()->text(), cloud ? QString("Fleet A.json") : QString("fleet.json"));
    QCOMPARE(bool(editor->toolButton("gui_download")), cloud);
    QCOMPARE(bool(editor->toolButton("gui_delete")), !cloud);
    QCOMPARE(bool(editor->toolButton("gui_uploadToCloud")), !cloud);
    QVERIFY(editor->toolButton("gui_save") && editor->toolButton("gui_apply") && editor->toolButton("gui_saveAs"));
    // "gui_apply" carries its picture where it can be seen; a light button keeps no blank room for one.
    QVERIFY(showsOnWhite(editor->toolButton("gui_apply")->options().icon));
    for (const char* key : {"gui_download", "gui_delete", "gui_uploadToCloud", "gui_saveAs"}) {
      CommonButton* button = editor->toolButton(key);
      if (button && !button->options().icon.isNull()) QVERIFY2(showsOnWhite(button->options().icon), key);
    }
    QTRY_VERIFY(editor->configPage());
    QCOMPARE(editor->state()->selectedIndex(), 1);
    // The page was built for the file's model, not for whatever device was current before.
    QVERIFY(f.devices.currentDevice());
    QCOMPARE(f.devices.currentDevice()->modelCode, QString("QS600"));
    // The page reads the file and the model's instructions before it draws its form.
    QTest::qWait(400);
    const QString kind = cloud ? "cloud" : "local";
    testsupport::saveScreenshot(&window, "configuration_mod_page_" + kind);
    editor->state()->select(editor->state()->menuItems().size() - 1);
    QVERIFY(editor->customPage() && editor->customPage()->isVisible());
    QVERIFY(editor->customPage()->isConfigFileMode());
    QTest::qWait(100);
    testsupport::saveScreenshot(&window, "configuration_mod_page_" + kind + "_custom");
    f.devices.setIsConfigFileMode(false);
  }

  // The editor's save from the configuration page: a cloud file goes back under the name it is listed with; a new
  // file's first save gives it its copy in "configs", and the tool row then offers "gui_delete" for that copy.
  void editorSave_data() {
    QTest::addColumn<bool>("cloud");
    QTest::newRow("cloud") << true;
    QTest::newRow("new file") << false;
  }
  void editorSave() {
    QFETCH(bool, cloud);
    testsupport::writeFile("temp/configs/QS600_new.json", configJson("QS600_new.json"));
    auto file = std::make_shared<ConfigurationFile>();
    file->modelCode = "QS600";
    file->path = "temp/configs/QS600_new.json";
    if (cloud) {
      file->isCloud = true;
      file->id = 801;
      file->name = "Fleet A";
    } else {
      file->isTemp = true;
      file->isNew = true;
    }
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    QStringList deleted;
    ConfigurationModPage::Callbacks callbacks;
    callbacks.onDelete = [&deleted](const QString& path) { deleted << path; };
    auto* editor = new ConfigurationModPage(testsupport::servicesWith(&f.root), file, callbacks, &window);
    layout->addWidget(editor);
    window.resize(1200, 720);
    window.show();
    QVERIFY(!editor->toolButton("gui_delete"));
    QTRY_VERIFY_WITH_TIMEOUT(editor->configPage(), 10000);
    QTest::mouseClick(editor->toolButton("gui_save"), Qt::LeftButton);
    if (cloud) {
      const auto sent = [this](const char* field) {
        const QList<Json> requests = f.requestsTo("/file/upload");
        if (requests.isEmpty()) return QString();
        for (const Json& part : requests.last().value("multipart", Json::array())) {
          if (json::stringOr(part, "name") == QLatin1String(field)) return json::stringOr(part, "value");
        }
        return QString();
      };
      QTRY_COMPARE_WITH_TIMEOUT(sent("id"), QString("801"), 10000);
      QCOMPARE(sent("fileAliasName"), QString("Fleet A"));
    } else {
      QTRY_VERIFY_WITH_TIMEOUT(editor->toolButton("gui_delete"), 10000);
      QVERIFY(!file->isNew);
      QCOMPARE(file->originFilePath, QString("./configs/QS600_new.json"));
      QVERIFY(QFileInfo::exists(file->originFilePath));
      QCOMPARE(editor->nameLabel()->text(), QString("QS600_new.json"));
      QTest::mouseClick(editor->toolButton("gui_delete"), Qt::LeftButton);
      QCOMPARE(deleted, QStringList{file->originFilePath});
    }
    f.devices.setIsConfigFileMode(false);
  }

  // Leaving a changed file asks: cancel keeps the editor and the working copy, confirm goes back with the file's
  // paths cleared; an unchanged file leaves at once.
  void editorAsksBeforeDroppingChanges() {
    const auto commands = [](const char* value) {
      return QByteArray::fromStdString(
          Json{{"meta", {{"name", "n"}, {"modelCode", "QS600"}}},
               {"commands", Json::array({{{"name", "cmd_21"}, {"command", value}, {"isConfigCommand", true}}})}}
              .dump());
    };
    testsupport::writeFile("configs/o.json", commands("TIMER,30#"));
    testsupport::writeFile("temp/configs/w.json", commands("TIMER,30#"));
    auto file = std::make_shared<ConfigurationFile>();
    file->modelCode = "QS600";
    file->path = "temp/configs/w.json";
    file->originFilePath = "configs/o.json";
    file->isTemp = true;
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    int backs = 0;
    ConfigurationModPage::Callbacks callbacks;
    callbacks.onBack = [&backs] { ++backs; };
    auto* editor = new ConfigurationModPage(testsupport::servicesWith(&f.root), file, callbacks, &window);
    layout->addWidget(editor);
    window.resize(1200, 720);
    window.show();
    testsupport::await(editor->leave());
    QCOMPARE(backs, 1);

    testsupport::writeFile("temp/configs/w.json", commands("TIMER,60#"));
    const auto answer = [&window](bool confirm) {
      QTimer::singleShot(50, &window, [&window, confirm] {
        DiscardChangesDialog* dialog = window.findChild<DiscardChangesDialog*>();
        QVERIFY(dialog && dialog->isVisible());
        testsupport::saveScreenshot(dialog, "discard_changes_dialog");
        QTest::mouseClick(confirm ? dialog->confirmButton() : dialog->cancelButton(), Qt::LeftButton);
      });
    };
    answer(false);
    testsupport::await(editor->leave(), 5000);
    QCOMPARE(backs, 1);
    QCOMPARE(file->path, QString("temp/configs/w.json"));
    QVERIFY(QFileInfo::exists(file->path));
    answer(true);
    testsupport::await(editor->leave(), 5000);
    QCOMPARE(backs, 2);
    QVERIFY(file->path.isEmpty() && file->originFilePath.isEmpty() && !file->isNew);
    f.devices.setIsConfigFileMode(false);
  }
};

KORVANE_TEST_MAIN(TestFilesConfigurationPage)
#include "test_configuration_page.moc"
