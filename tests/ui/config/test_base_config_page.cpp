#include <QFile>
#include <QLabel>

#include "../../core/api/fake_server_process.h"
#include "core/api/api_client.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/toast_notification_manager.h"
#include "core/app/toast_service.h"
#include "core/config/base_config_page_state.h"
#include "core/config/config_manager.h"
#include "core/link/communication_manager.h"
#include "core/link/current_device_provider.h"
#include "core/runner/command_execution_controller.h"
#include "core/runner/reply_map.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/simulated_links.h"
#include "ui/config/base_config_page.h"
#include "ui/config/configuration_page.h"
#include "ui/kit/common_button.h"

// The page as a technician meets it: the real fake server and the simulator on its serial port.
class TestBaseConfigPage : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QVERIFY(m_server.isRunning());
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    QVERIFY(testsupport::await(ConfigManager::instance().init()).isEmpty());
    m_root.registerInstance<LanguageProvider>(&m_language);
    m_root.registerInstance<CurrentDeviceProvider>(&m_device);
    m_root.registerInstance<CommonFlagProvider>(&m_flags);
    m_root.registerInstance<CommunicationManager>(&CommunicationManager::instance());
    AppRoot::setCurrent(&m_root);
    ToastService::setManager(&m_toasts);
    m_links = std::make_unique<testsupport::SimulatedLinks>(QStringLiteral("tests/fixtures/device/config_page.json"));
    QVERIFY(m_links->start());
    QVERIFY(m_links->setUpSerial());
    auto device = std::make_shared<DeviceItem>();
    device->id = QStringLiteral("41");
    device->modelCode = QStringLiteral("Kqs600-Lite");
    device->openLogCmd = QStringLiteral("LOG,1");
    device->prefixSuffixEnabled = 1;
    device->commandPrefix = QStringLiteral("*QS,");
    device->commandSuffix = QStringLiteral("#");
    m_device.setCurrentDevice(device);
  }

  // A refresh brings the server's texts; each test starts from the fixture's.
  void init() {
    QFile texts(testsupport::sourcePath(QStringLiteral("tests/fixtures/config/instruction_texts.json")));
    QVERIFY(texts.open(QIODevice::ReadOnly));
    m_language.setLanguageTable(QStringLiteral("en"), json::parse(texts.readAll()));
    m_language.setCurrentLanguageCode(QStringLiteral("en"));
  }

  void cleanupTestCase() {
    QTRY_VERIFY(!CommandExecutionController::instance().isExecuting());
    ReplyMap::instance().clear();
    m_links.reset();
    ToastService::clearManager(&m_toasts);
  }

  // First show: the ring, then the form of the type's sections after the soft query; a refresh goes
  // through the ring again and builds a new form.
  void loadQueryAndRefresh() {
    BaseConfigPage page(m_root, QStringLiteral("Positioning"), 5);
    page.resize(1100, 900);
    QVERIFY(page.isShowingLoading());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTest::qWait(120);
    testsupport::saveScreenshot(&page, QStringLiteral("base_config_page_loading"));
    const QByteArray queries("*QS,GPS?#\r\n*QS,LED?#\r\n*QS,SIGNAL?#\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(m_links->sim().received(), queries, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_flags.isQuerying() && page.form(), 10000);
    QCOMPARE(page.form()->sections(), page.state()->sections());
    testsupport::saveScreenshot(&page, QStringLiteral("base_config_page_form"));

    const QPointer<config::ConfigurationPage> first = page.form();
    auto* refresh = first->findChild<CommonButton*>("refreshButton");
    QVERIFY(refresh);
    QTest::mouseClick(refresh, Qt::LeftButton);
    QTRY_VERIFY(page.isShowingLoading());
    QTRY_COMPARE_WITH_TIMEOUT(m_links->sim().received(),
                              queries + "*QS,LOG,1#\r\n*QS,GPSON#\r\n*QS,GPSON#\r\n" + queries, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_flags.isQuerying() && page.form() && !page.isShowingLoading(), 5000);
    QVERIFY(first.isNull());
  }

  // A type without instructions: the ring through the server's ten looks, then "gui_noConfigFound"; a
  // page moved from a type with settings to such a type drops the old settings.
  void noConfigFound() {
    BaseConfigPage page(m_root, QStringLiteral("Positioning"), 5);
    page.resize(1100, 600);
    const qsizetype before = m_links->sim().received().size();
    page.show();
    QTRY_COMPARE_WITH_TIMEOUT(m_links->sim().received().size(), before + 36, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(page.form() && !m_flags.isQuerying(), 10000);
    page.setPage(QStringLiteral("Empty"), 9);
    QTRY_VERIFY(page.isShowingLoading());
    QTest::qWait(1500);
    QVERIFY(page.isShowingLoading());
    QTRY_VERIFY_WITH_TIMEOUT(page.isShowingNoConfig(), 5000);
    QVERIFY(page.form() == nullptr);
    QVERIFY(page.findChild<QLabel*>()->text() == QStringLiteral("No configuration found"));
    testsupport::saveScreenshot(&page, QStringLiteral("base_config_page_no_config"));
  }

  void withoutCurrentDevice() {
    const DeviceItemPtr device = m_device.currentDevice();
    m_device.setCurrentDevice(nullptr);
    BaseConfigPage page(m_root, QStringLiteral("Positioning"), 5);
    page.show();
    QTRY_VERIFY(page.isShowingNoConfig());
    m_device.setCurrentDevice(device);
  }

 private:
  FakeServerProcess m_server;
  AppRoot m_root;
  LanguageProvider m_language;
  CurrentDeviceProvider m_device;
  CommonFlagProvider m_flags;
  ToastNotificationManager m_toasts;
  std::unique_ptr<testsupport::SimulatedLinks> m_links;
};

KORVANE_TEST_MAIN(TestBaseConfigPage)
#include "test_base_config_page.moc"
