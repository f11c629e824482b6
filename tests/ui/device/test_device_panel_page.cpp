#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QRegularExpression>

#include "core/api/api_client.h"
#include "core/api/fake_server_process.h"
#include "core/api/image_cache_manager.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/window_sizes.h"
#include "core/config/base_config_page_state.h"
#include "core/config/config_manager.h"
#include "core/config/config_page_fixture.h"
#include "core/config/current_device_provider.h"
#include "core/link/communication_manager.h"
#include "core/util/clock.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/simulated_links.h"
#include "support/test_files.h"
#include "ui/config/base_config_page.h"
#include "ui/config/configuration_page.h"
#include "ui/debug/custom_command_page.h"
#include "ui/device/device_info_widget.h"
#include "ui/device/device_panel_page.h"
#include "ui/device/left_sidebar_widget.h"
#include "ui/device/primary_nav_widget.h"
#include "ui/files/configuration_page.h"
#include "ui/kit/kit_button.h"
#include "ui/kit/velk_tooltip.h"
#include "ui/shell/main_window.h"
#include "ui/shell/my_app.h"
#include "ui/shell/navigator.h"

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
  LanguageProvider m_language;
  CommonFlagProvider m_flags;
  CurrentDeviceProvider m_devices;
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
    AppRoot::setCurrent(&m_root);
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

    QVERIFY(MainWindow::initialize().isEmpty());
    MainWindow* window = MainWindow::instance();
    m_app = new MyApp(&m_root);
    window->setContent(m_app);
    window->resize(1400, 860);
    window->showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
  }
  void cleanupTestCase() {
    m_links.reset();
    AppRoot::setCurrent(nullptr);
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
};

KORVANE_TEST_MAIN_WITH_DISPLAY(TestDevicePanelPage, 1600, 1000)
#include "test_device_panel_page.moc"
