#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <algorithm>

#include "core/api/api_client.h"
#include "core/api/fake_server_process.h"
#include "core/api/image_cache_manager.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/window_sizes.h"
#include "core/config/base_config_page_state.h"
#include "core/config/config_file_manager.h"
#include "core/config/config_manager.h"
#include "core/config/config_page_fixture.h"
#include "core/config/configuration_file.h"
#include "core/config/current_device_provider.h"
#include "core/link/communication_manager.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/button_menus.h"
#include "support/harness.h"
#include "support/page_window.h"
#include "support/service_set.h"
#include "support/simulated_links.h"
#include "support/test_files.h"
#include "ui/config/base_config_page.h"
#include "ui/config/configuration_page.h"
#include "ui/debug/custom_command_page.h"
#include "ui/device/device_info_widget.h"
#include "ui/device/device_panel_page.h"
#include "ui/device/left_sidebar_widget.h"
#include "ui/device/primary_nav_widget.h"
#include "ui/device/sidebar_menu_icon.h"
#include "ui/files/configuration_list_item.h"
#include "ui/files/configuration_mod_page.h"
#include "ui/files/configuration_page.h"
#include "ui/files/discard_changes_dialog.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_button.h"
#include "ui/kit/velk_tooltip.h"
#include "ui/shell/main_window.h"
#include "ui/shell/my_app.h"
#include "ui/shell/navigator.h"
#include "ui/shell/window_core_ui.h"

// The device panel through the application's routes, with the simulator on the serial link and the fake server:
// the status page and the model's menu, a group's configuration page reading the device, the rail, a language
// change and the logout.
namespace {
QList<QWidget*> visibleRows(QWidget* sidebar) {
  QList<QWidget*> rows;
  for (QWidget* row : sidebar->findChildren<QWidget*>(QStringLiteral("menuRow"))) {
    if (row->isVisible()) rows << row;
  }
  return rows;
}

// Every horizontal scroll bar of the window that shows.
QList<QScrollBar*> sidewaysScrollBars(QWidget* window) {
  QList<QScrollBar*> shown;
  for (QScrollBar* bar : window->findChildren<QScrollBar*>()) {
    if (bar->orientation() == Qt::Horizontal && bar->isVisible()) shown << bar;
  }
  return shown;
}

// Whether the widget shows whole from side to side: on screen, within the window and cut at neither side by
// anything that holds it (a scroll area's viewport included). With whole, also from top to bottom.
bool shownAcross(QWidget* widget, QWidget* window, bool whole = true) {
  if (!widget || !widget->isVisible()) return false;
  const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
  for (QWidget* holder = widget->parentWidget(); holder && holder != window; holder = holder->parentWidget()) {
    const QRect held(holder->mapTo(window, QPoint(0, 0)), holder->size());
    if (rect.left() < held.left() || rect.right() > held.right()) return false;
    if (whole && (rect.top() < held.top() || rect.bottom() > held.bottom())) return false;
  }
  const QRect inside = window->rect();
  return rect.left() >= inside.left() && rect.right() <= inside.right() &&
         (!whole || (rect.top() >= inside.top() && rect.bottom() <= inside.bottom()));
}

// The list's row of the local file with that path, when it shows.
ConfigurationListItem* rowOf(files::ConfigurationPage* list, const QString& path) {
  for (ConfigurationListItem* row : list->rows()) {
    if (row->isVisible() && !row->params().configFile.isCloud && row->params().configFile.path == path) return row;
  }
  return nullptr;
}

QStringList headerTexts(QWidget* sidebar) {
  QStringList texts;
  for (QLabel* label : sidebar->findChildren<QLabel*>(QStringLiteral("menuHeader"))) texts << label->text();
  return texts;
}
}  // namespace

class TestDevicePanelPage : public QObject {
  Q_OBJECT
 private:
  FakeServerProcess m_server;
  AppRoot m_root;
  LanguageProvider m_language{testsupport::services()};
  CommonFlagProvider m_flags;
  CurrentDeviceProvider m_devices{ConfigManager::instance()};
  std::unique_ptr<testsupport::SimulatedLinks> m_links;
  MyApp* m_app = nullptr;

  DevicePanelPage* panel() const { return qobject_cast<DevicePanelPage*>(m_app->navigator()->currentPage()); }
  // The panel with its menu shown, opened here when no earlier case left it on screen.
  DevicePanelPage* openPanel() {
    if (!panel()) m_app->navigator()->pushNamed(QStringLiteral("/device"));
    DevicePanelPage* page = panel();
    const bool shown =
        page &&
        QTest::qWaitFor(
            [&] { return m_flags.isMenuLoadCompleted() && page->sidebar() && !visibleRows(page->sidebar()).isEmpty(); },
            10000);
    return shown ? page : nullptr;
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_server.isRunning());
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    ApiClient::instance().setToken(QStringLiteral("fake-token-tech01-5c2e"));
    clock_source::setTimeScale(0.1);
    testsupport::await(ImageCacheManager::instance().init());
    QVERIFY(testsupport::await(ConfigManager::instance().initConfigDir()).isEmpty());
    m_root.registerInstance<LanguageProvider>(&m_language);
    m_root.registerInstance<CommonFlagProvider>(&m_flags);
    m_root.registerInstance<CurrentDeviceProvider>(&m_devices);
    m_root.registerInstance<CommunicationManager>(&CommunicationManager::instance());
    testsupport::setRoot(&m_root);
    testsupport::useBuiltInTexts(m_language, QStringLiteral("zh"));
    testsupport::useBuiltInTexts(m_language, QStringLiteral("en"));
    m_links = std::make_unique<testsupport::SimulatedLinks>(QStringLiteral("tests/fixtures/device/config_page.json"));
    QVERIFY(m_links->start());
    QVERIFY(m_links->setUpSerial());
    // The fixture model's record: its commands go out with the model's prefix and suffix.
    DeviceItemPtr device = ConfigPageFixture::deviceOf(QStringLiteral("Kqs600-Lite"));
    QVERIFY(device);
    device->name = QStringLiteral("Kqs600-Lite");
    device->imei = QStringLiteral("864000000000410");
    device->battery = QStringLiteral("85%");
    device->network = QStringLiteral("4G");
    m_devices.setCurrentDevice(device);
    m_flags.setIsNeedRefreshInfo(false);

    QVERIFY(MainWindow::initialize(WindowCoreUi::instance()).isEmpty());
    MainWindow* window = MainWindow::instance();
    m_app = new MyApp(testsupport::servicesWith(&m_root));
    window->setContent(m_app);
    window->resize(1400, 860);
    window->showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
  }
  void cleanupTestCase() {
    m_links.reset();
    testsupport::setRoot(nullptr);
  }

  void statusPageAndTheModelsMenu() {
    m_app->navigator()->pushNamed(QStringLiteral("/device"));
    DevicePanelPage* page = panel();
    QVERIFY(page);
    QVERIFY(qobject_cast<DeviceInfoWidget*>(page->content()));
    QTRY_VERIFY_WITH_TIMEOUT(m_flags.isMenuLoadCompleted(), 10000);
    QVERIFY(page->state().menuItems().isSharedWith(m_flags.cacheMenu()));
    int items = 0;
    for (const auto& row : m_flags.cacheMenu()) items += row->value("type", "") == "item" ? 1 : 0;
    QTRY_COMPARE(visibleRows(page->sidebar()).size(), items);
    QCOMPARE(headerTexts(page->sidebar()),
             (QStringList{m_language.translate("gui_config"), m_language.translate("gui_custom")}));
    QTest::qWait(300);
    testsupport::saveScreenshot(MainWindow::instance(), "device_panel_page_status");
  }

  // A tap on a group shows its configuration page, which reads the device.
  void groupShowsItsConfigurationPage() {
    DevicePanelPage* page = openPanel();
    QVERIFY(page);
    int pulses = 0;
    const QMetaObject::Connection pulse = connect(&m_flags, &CommonFlagProvider::changed, this, [&] {
      if (m_flags.isConfigItemCompleted()) ++pulses;
    });
    const qsizetype before = m_links->sim().received().size();
    // The group of the simulator's working-mode settings (type 5 of the fixtures).
    int index = -1;
    for (int i = 0; i < m_flags.cacheMenu().size(); ++i) {
      if (m_flags.cacheMenu()[i]->value("id", Json()) == Json(5)) index = i;
    }
    QWidget* row = nullptr;
    for (QWidget* candidate : visibleRows(page->sidebar())) {
      if (candidate->property("index").toInt() == index) row = candidate;
    }
    QVERIFY(row);
    QTest::mouseClick(row, Qt::LeftButton);
    QCOMPARE(page->state().selectedMenuIndex(), index);
    auto* configPage = qobject_cast<BaseConfigPage*>(page->content());
    QVERIFY(configPage);
    // The page has read the device and stored what it read.
    QTRY_VERIFY_WITH_TIMEOUT(pulses > 0, 15000);
    disconnect(pulse);
    QVERIFY(configPage->form());
    // The simulator's GPS interval (30) is on the form.
    QTRY_COMPARE_WITH_TIMEOUT(json::stringOr(configPage->state()->formValues(), "cmd_57_302"), QString("30"), 5000);
    QVERIFY(m_links->sim().received().size() > before);
    QTest::qWait(600);
    testsupport::saveScreenshot(MainWindow::instance(), "device_panel_page_config");

    // The custom row shows the custom commands.
    QWidget* custom = visibleRows(page->sidebar()).last();
    QTest::qWait(LeftSidebarState::kSelectionLockMs);
    QTest::mouseClick(custom, Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<CustomCommandPage*>(page->content()));

    // The header tap goes back to the status page.
    QTest::qWait(LeftSidebarState::kSelectionLockMs);
    QTest::mouseClick(page->sidebar()->findChild<KitButton*>(QStringLiteral("deviceHeader")), Qt::LeftButton);
    QCOMPARE(page->state().selectedMenuIndex(), -1);
    QVERIFY(qobject_cast<DeviceInfoWidget*>(page->content()));
  }

  // The rail: hovering shows the label; the file item moves to the file list and the connection item back.
  void railSwitchesBetweenTheModes() {
    DevicePanelPage* page = openPanel();
    QVERIFY(page);
    PrimaryNavWidget* rail = page->rail();
    KitButton* file = rail->cell(1);
    auto* tip = qobject_cast<VelkTooltip*>(file->parentWidget());
    QVERIFY(tip);
    QTest::mouseMove(MainWindow::instance()->windowHandle(), file->mapTo(MainWindow::instance(), QPoint(24, 24)));
    QTRY_VERIFY_WITH_TIMEOUT(tip->isBubbleShown(), testsupport::kAwaitTimeoutMs);
    QTest::qWait(300);
    testsupport::saveScreenshot(MainWindow::instance(), "primary_nav_widget_tooltip");

    QTest::mouseClick(file, Qt::LeftButton);
    QCOMPARE(page->state().primaryNavIndex(), 1);
    QVERIFY(m_devices.isConfigFileMode());
    QVERIFY(!page->sidebar());
    auto* list = page->findChild<files::ConfigurationPage*>();
    QVERIFY(list);
    list->startNewFile();
    QVERIFY(!page->rail()->isVisible());
    list->leaveModelPicker();
    QTRY_VERIFY(page->rail()->isVisible());

    QTest::mouseClick(page->rail()->cell(0), Qt::LeftButton);
    QCOMPARE(page->state().primaryNavIndex(), 0);
    QVERIFY(!m_devices.isConfigFileMode());
    QTRY_VERIFY(page->sidebar() && page->sidebar()->isVisible());
    QCOMPARE(m_devices.currentDevice()->modelCode, QString("Kqs600-Lite"));
  }

  // A file opened from its "more" menu and left by the editor's back arrow, twice: the device tab brings back the
  // connected device, not the file's model (which the link's device check would refuse and disconnect).
  void deviceTabAfterTwoOpens() {
    DevicePanelPage* page = openPanel();
    QVERIFY(page);
    const QString path = QStringLiteral("configs/fleet_a.json");
    testsupport::writeFile(path, R"({"meta": {"name": "Fleet A", "modelCode": "QS600"}, "commands": []})");
    const auto removeFile = qScopeGuard([path] { QFile::remove(path); });
    QTest::mouseClick(page->rail()->cell(1), Qt::LeftButton);
    // A failure leaves the panel on its device tab for the later cases.
    const auto backToDevice = qScopeGuard([this, page] {
      if (DiscardChangesDialog* question = testsupport::shownWidget<DiscardChangesDialog>())
        QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
      if (!m_devices.isConfigFileMode()) return;
      (void)QTest::qWaitFor([page] { return page->rail()->isVisible(); }, testsupport::kAwaitTimeoutMs);
      QTest::mouseClick(page->rail()->cell(0), Qt::LeftButton);
    });
    auto* list = page->findChild<files::ConfigurationPage*>();
    QVERIFY(list);
    for (int round = 0; round < 2; ++round) {
      ConfigurationListItem* row = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT((row = rowOf(list, path)), testsupport::kAwaitTimeoutMs);
      testsupport::chooseMenuEntry(row->moreButton(), QStringLiteral("open"));
      ConfigurationModPage* editor = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT((editor = page->findChild<ConfigurationModPage*>()) && editor->isVisible(),
                               testsupport::kAwaitTimeoutMs);
      QTRY_COMPARE_WITH_TIMEOUT(m_devices.currentDevice()->modelCode, QString("QS600"), testsupport::kAwaitTimeoutMs);
      auto* back = editor->findChild<QPushButton*>(QStringLiteral("editorBack"));
      QVERIFY(back);
      // The file holds no configuration commands: its form's defaults go into the working copy once the page has
      // read it, which is no change of the technician's, so the back arrow leaves without a question.
      QTRY_VERIFY_WITH_TIMEOUT(m_devices.configFile() && !ConfigFileManager::instance()
                                                              .loadConfigCommands(m_devices.configFile()->path)
                                                              .value_or(CommandList())
                                                              .isEmpty(),
                               testsupport::kAwaitTimeoutMs);
      QTest::mouseClick(back, Qt::LeftButton);
      const QPointer<ConfigurationModPage> leaving(editor);
      QTRY_VERIFY_WITH_TIMEOUT(!leaving || !leaving->isVisible() || testsupport::shownWidget<DiscardChangesDialog>(),
                               testsupport::kAwaitTimeoutMs);
      QVERIFY2(!testsupport::shownWidget<DiscardChangesDialog>(),
               qPrintable(QStringLiteral("round %1 asked").arg(round)));
      QTRY_VERIFY(page->rail()->isVisible());
    }
    QTest::mouseClick(page->rail()->cell(0), Qt::LeftButton);
    QTRY_VERIFY(page->sidebar() && page->sidebar()->isVisible());
    QCOMPARE(m_devices.currentDevice()->modelCode, QString("Kqs600-Lite"));
    QVERIFY(!m_devices.isConfigFileMode());
  }

  void languageChangeRetitlesTheMenu() {
    DevicePanelPage* page = openPanel();
    QVERIFY(page);
    m_language.setCurrentLanguageCode(QStringLiteral("zh"));
    emit m_language.changed();
    page->changeLanguage(QStringLiteral("zh"));
    QVERIFY(m_flags.isSwithcLanguage());
    QTRY_COMPARE(headerTexts(page->sidebar()), (QStringList{"配置", "自定义"}));
    m_language.setCurrentLanguageCode(QStringLiteral("en"));
    emit m_language.changed();
  }

  // A switch made in the title bar while the file list shows: the list shown afterwards reads the new language,
  // and the next switch back as well.
  void languageSwitchRelabelsTheFileList() {
    DevicePanelPage* page = openPanel();
    QVERIFY(page);
    QTest::mouseClick(page->rail()->cell(1), Qt::LeftButton);
    QCOMPARE(page->state().primaryNavIndex(), 1);
    const auto placeholder = [page] {
      for (QLineEdit* box : page->findChildren<QLineEdit*>(QStringLiteral("fileSearchBox"))) {
        if (box->isVisible()) return box->placeholderText();
      }
      return QString();
    };
    QTRY_COMPARE(placeholder(), m_language.translate("gui_searchConfigFile"));
    const QString english = placeholder();
    for (const QString& code : {QStringLiteral("zh"), QStringLiteral("en")}) {
      m_language.setCurrentLanguageCode(code);
      page->changeLanguage(code);
      QTRY_COMPARE(placeholder(), m_language.translate("gui_searchConfigFile"));
      QTRY_COMPARE(page->findChildren<files::ConfigurationPage*>().size(), 1);
    }
    QCOMPARE(placeholder(), english);
    QVERIFY(page->rail()->isVisible());
    QTest::mouseClick(page->rail()->cell(0), Qt::LeftButton);
    QTRY_VERIFY(page->sidebar() && page->sidebar()->isVisible());
  }

  // The page takes file drops: it names the first file and hands it on; a drop without files does nothing.
  void fileDrop() {
    DevicePanelPage* page = openPanel();
    QVERIFY(page);
    testsupport::DiagCapture diag;
    QMimeData files;
    files.setUrls(
        {QUrl::fromLocalFile(QStringLiteral("/tmp/a.json")), QUrl::fromLocalFile(QStringLiteral("/tmp/b.json"))});
    QDragEnterEvent enter(QPoint(600, 400), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page, &enter);
    QDropEvent drop(QPointF(600, 400), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page, &drop);
    QMimeData text;
    text.setText(QStringLiteral("no file"));
    QDropEvent textDrop(QPointF(600, 400), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page, &textDrop);
    QCOMPARE(
        diag.lines().filter(QRegularExpression("^(Drag|Dropped|Processing)")),
        (QStringList{"Drag entered", "Dropped file path: /tmp/a.json", "Processing drag-and-drop file: /tmp/a.json"}));
  }

  // At the work window's own size (1120 × 700) every page of the panel lays out within the window, in either
  // language: no sideways scroll bar, and the buttons a technician needs are whole on screen.
  void fitsTheWorkWindow_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("view");
    for (const char* language : {"en", "zh"}) {
      for (const char* view : {"status", "config", "file_list", "editor"}) {
        QTest::addRow("%s %s", view, language) << QString::fromLatin1(language) << QString::fromLatin1(view);
      }
    }
  }
  void fitsTheWorkWindow() {
    QFETCH(QString, language);
    QFETCH(QString, view);
    MainWindow* window = MainWindow::instance();
    m_language.setCurrentLanguageCode(language);
    emit m_language.changed();
    m_devices.setIsConfigFileMode(false);
    // A panel built in that language, awaited until it has built its menu.
    m_flags.setIsMenuLoadCompleted(false);
    m_app->navigator()->pushNamedAndRemoveAll(QStringLiteral("/device"));
    window->resize(1120, 700);
    // The editor makes the file's model the current device: the connected one comes back afterwards.
    const DeviceItemPtr connected = m_devices.currentDevice();
    const auto restore = qScopeGuard([&] {
      window->resize(1400, 860);
      m_devices.setCurrentDevice(connected);
      m_language.setCurrentLanguageCode(QStringLiteral("en"));
      emit m_language.changed();
      m_devices.setIsConfigFileMode(false);
      m_flags.setIsMenuLoadCompleted(false);
      m_app->navigator()->pushNamedAndRemoveAll(QStringLiteral("/device"));
    });
    DevicePanelPage* page = openPanel();
    QVERIFY(page);
    QTRY_COMPARE(window->size(), QSize(1120, 700));
    QList<QWidget*> needed;
    QList<QWidget*> rowButtons;
    QString shot;
    if (view == "status") {
      QTRY_VERIFY(qobject_cast<DeviceInfoWidget*>(page->content()));
      needed << page->rail() << page->sidebar();
      shot = "device_panel_page_status";
    } else if (view == "config") {
      int index = -1;
      for (int i = 0; i < m_flags.cacheMenu().size(); ++i) {
        if (m_flags.cacheMenu()[i]->value("id", Json()) == Json(5)) index = i;
      }
      QWidget* row = nullptr;
      for (QWidget* candidate : visibleRows(page->sidebar())) {
        if (candidate->property("index").toInt() == index) row = candidate;
      }
      QVERIFY(row);
      QTest::mouseClick(row, Qt::LeftButton);
      // The form's tool row, looked up afresh: the panel may build its content again while the menu settles.
      const auto button = [page](const char* name) -> QWidget* {
        auto* configPage = qobject_cast<BaseConfigPage*>(page->content());
        return configPage ? configPage->findChild<CommonButton*>(QString::fromLatin1(name)) : nullptr;
      };
      QTRY_VERIFY_WITH_TIMEOUT(button("applyButton") && button("applyButton")->isVisible(), 15000);
      QTest::qWait(600);
      QTRY_VERIFY(button("applyButton") && button("refreshButton"));
      needed << button("applyButton") << button("refreshButton");
      shot = "device_panel_page_config";
    } else {
      testsupport::writeFile(
          "configs/a_local_file_with_a_rather_long_name_for_the_column.json",
          testsupport::readFile(testsupport::sourcePath("tests/fixtures/server/files/cloud/fleet_a.json")));
      QTest::mouseClick(page->rail()->cell(1), Qt::LeftButton);
      auto* list = page->findChild<files::ConfigurationPage*>();
      QVERIFY(list);
      QTRY_VERIFY_WITH_TIMEOUT(!list->state()->isLoading() && !list->rows().isEmpty(), 10000);
      if (view == "file_list") {
        needed << list->findChild<QWidget*>("importButton") << list->findChild<QWidget*>("createButton")
               << static_cast<QWidget*>(list->searchBox());
        for (ConfigurationListItem* row : list->rows()) rowButtons << row->moreButton();
        // A hovered row shows its apply button beside the menu.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(list->rows().first(), &enter);
        rowButtons << list->rows().first()->applyButton();
        shot = "configuration_page_list";
      } else {
        testsupport::writeFile(
            "temp/configs/work.json",
            testsupport::readFile(testsupport::sourcePath("tests/fixtures/server/files/cloud/fleet_a.json")));
        auto file = std::make_shared<ConfigurationFile>();
        file->modelCode = "QS600";
        file->path = "temp/configs/work.json";
        file->isTemp = true;
        file->originFilePath = "configs/a_local_file_with_a_rather_long_name_for_the_column.json";
        list->openEditor(file);
        ConfigurationModPage* editor = list->editor();
        QVERIFY(editor);
        QTRY_VERIFY_WITH_TIMEOUT(editor->configPage(), 10000);
        needed << editor->backButton();
        for (const char* key : {"gui_delete", "gui_uploadToCloud", "gui_apply", "gui_saveAs", "gui_save"}) {
          needed << editor->toolButton(QString::fromLatin1(key));
        }
        QTest::qWait(600);
        shot = "configuration_mod_page_local";
      }
    }
    QTest::qWait(100);
    testsupport::saveScreenshot(window, shot + "_1120x700_" + language);
    QCOMPARE(sidewaysScrollBars(window).size(), 0);
    for (QWidget* widget : std::as_const(needed)) {
      QVERIFY2(widget, "a needed control is missing");
      QVERIFY2(shownAcross(widget, window), qPrintable(widget->objectName() + " is not whole on screen"));
    }
    for (QWidget* button : std::as_const(rowButtons)) {
      QVERIFY2(shownAcross(button, window, false), qPrintable(button->objectName() + " of a row is cut off"));
    }
  }

  void logoutLeavesForTheLoginPage() {
    DevicePanelPage* page = openPanel();
    QVERIFY(page);
    m_flags.setHasConfigChanged(true);
    testsupport::DiagCapture diag;
    page->_backToLogin();
    QVERIFY(diag.contains("Clear all general flags and cache"));
    QVERIFY(!m_flags.hasConfigChanged());
    QVERIFY(!m_flags.isMenuLoadCompleted());
    QCOMPARE(m_app->navigator()->routeNames(), QStringList{"/login"});
    const QSizeF login = window_sizes::kLoginBase;
    QTRY_COMPARE(MainWindow::instance()->size(), login.toSize());
    QTRY_VERIFY_WITH_TIMEOUT(!CommunicationManager::instance().isConnected(), 5000);
  }

  // The server's menu icons are drawn from their own bytes only. Opened after a logout, icons that name a FIFO of this
  // test's folder as a picture or a style sheet (a reader that opens it waits for ever: the window would freeze as the
  // panel opens), one under another file name, show the fallback picture, and nothing they name is opened.
  void menuIconsThatReferOutsideShowTheFallback() {
    const QString fifo = QDir::current().absoluteFilePath(QStringLiteral("hostile/pipe"));
    testsupport::makeFifo(fifo);
    const QByteArray root =
        R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 24 24">)";
    testsupport::writeFile(QStringLiteral("hostile/icons/workmode.svg"),
                           root + R"(<image width="24" height="24" xlink:href=")" + fifo.toUtf8() + R"("/></svg>)");
    testsupport::writeFile(QStringLiteral("hostile/icons/network.svg"), R"(<?xml-stylesheet type="text/css" href=")" +
                                                                            fifo.toUtf8() + R"("?>)" + root +
                                                                            R"(<rect width="24" height="24"/></svg>)");
    testsupport::writeFile(QStringLiteral("hostile/icons/camera.png"),
                           root + R"(<image width="24" height="24" xlink:href=")" + fifo.toUtf8() + R"("/></svg>)");
    m_server.files(QDir::current().absoluteFilePath(QStringLiteral("hostile")));
    // The icons the earlier cases cached go, so the panel fetches them again.
    for (const QFileInfo& cached : QDir(QStringLiteral("imageCache")).entryInfoList({"*.svg", "*.png"}, QDir::Files)) {
      QVERIFY(QFile::remove(cached.filePath()));
    }
    const auto servedAgain = qScopeGuard([this] { m_server.files(QString()); });
    const testsupport::HangGuard guard(120, QStringLiteral("the menu icons of the device panel"));
    DevicePanelPage* page = openPanel();
    QVERIFY(page);
    // Each served icon settles: the loading ring gives way to the fallback picture.
    const auto servedIcons = [&] {
      QList<std::pair<QString, SidebarMenuIcon*>> icons;
      const CommonFlagProvider::MenuRows menu = m_flags.cacheMenu();
      for (QWidget* row : visibleRows(page->sidebar())) {
        const int index = row->property("index").toInt();
        auto* icon = row->findChild<SidebarMenuIcon*>();
        if (!icon || index < 0 || index >= menu.size()) continue;
        const auto url = menu[index]->find("iconUrl");
        if (url == menu[index]->end() || !url->is_string()) continue;
        const QString address = QString::fromStdString(url->get<std::string>());
        if (address.startsWith(QLatin1String("http"))) icons.append({address, icon});
      }
      return icons;
    };
    const auto shown = [&] {
      QStringList texts;
      for (const auto& [url, icon] : servedIcons())
        texts << QStringLiteral("%1 shows %2").arg(url).arg(int(icon->shown()));
      return texts;
    };
    const auto allFallback = [&] {
      const auto icons = servedIcons();
      return !icons.isEmpty() && std::all_of(icons.begin(), icons.end(), [](const auto& icon) {
        return icon.second->shown() == SidebarMenuIcon::Shown::fallback;
      });
    };
    // Shown: 1 an SVG, 2 the loading ring, 3 the fallback picture.
    QTRY_VERIFY2_WITH_TIMEOUT(allFallback(), qPrintable(shown().join(QStringLiteral("; "))), 10000);
  }
};

KORVANE_TEST_MAIN_WITH_DISPLAY(TestDevicePanelPage, 1600, 1000)
#include "test_device_panel_page.moc"
