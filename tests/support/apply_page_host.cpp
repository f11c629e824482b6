#include "support/apply_page_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include "core/api/api_client.h"
#include "core/api/language_provider.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/app/app_services.h"
#include "core/app/common_flag_provider.h"
#include "core/app/toast_notification_manager.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/link/communication_manager.h"
#include "core/link/serial_port_enumerator.h"
#include "support/await_task.h"
#include "support/recording_core_ui.h"
#include "support/service_set.h"
#include "ui/apply/configuarion_apply_page.h"
#include "ui/runner/command_progress_dialog.h"
#include "ui/shell/main_window.h"
#include "ui/shell/window_core_ui.h"
#include "ui/shell/window_utils.h"

namespace testsupport {

ApplyPageHost::Screen::Screen(AppRoot* root, ToastNotificationManager* toastStack)
    : m_connection(root), m_ownToasts(toastStack != nullptr) {
  coreUi().presenter = CommandProgressDialog::presenter();
  coreUi().connection = &m_connection;
  if (m_ownToasts) coreUi().toastStack = toastStack;
}

ApplyPageHost::Screen::~Screen() {
  coreUi().presenter = nullptr;
  coreUi().connection = nullptr;
  if (m_ownToasts) coreUi().toastStack = nullptr;
}

bool ApplyPageHost::startHost(const QStringList& languages) {
  if (!m_server.isRunning()) {
    qWarning("the fake server did not start");
    return false;
  }
  ApiClient::instance().updateBaseUrl(m_server.baseUrl());
  m_language = new LanguageProvider(services(), &m_root);
  m_root.registerInstance<LanguageProvider>(m_language);
  m_devices = new CurrentDeviceProvider(ConfigManager::instance(), &m_root);
  m_root.registerInstance<CurrentDeviceProvider>(m_devices);
  m_root.registerLazy<DeviceModelListViewModel>(
      [] { return new DeviceModelListViewModel(*services().deviceModelListApi); });
  m_root.registerLazy<DeviceModelViewModel>([] { return new DeviceModelViewModel(*services().deviceModelApi); });
  m_root.registerLazy<CommonFlagProvider>([] { return new CommonFlagProvider; });
  // The progress dialog's run finds the link at the root.
  m_root.registerInstance<CommunicationManager>(&CommunicationManager::instance());
  setRoot(&m_root);
  for (const QString& code : languages) await(m_language->loadLanguageConfigFromFile(code));
  m_language->setCurrentLanguageCode(QStringLiteral("en"));
  return true;
}

void ApplyPageHost::beginCase() {
  m_server.reset();
  m_devices->setIsBluetoothApply(false);
  m_devices->setIsConfigFileMode(false);
  QDir(QDir::current().filePath(QStringLiteral("drivers"))).removeRecursively();
}

void ApplyPageHost::endCase() {
  closePage();
  m_language->setCurrentLanguageCode(QStringLiteral("en"));
  await(CommunicationManager::instance().disconnect());
}

ConfiguarionApplyPage* ApplyPageHost::openPage(DriverService& drivers, std::shared_ptr<SerialPortEnumerator> ports) {
  const AppServices app = servicesWith(&m_root);
  ConfiguarionApplyPageState::Services pageServices = ConfiguarionApplyPageState::servicesOf(app);
  pageServices.drivers = &drivers;
  pageServices.portEnumerator = std::move(ports);
  MainWindow::initialize(WindowCoreUi::instance());
  WindowUtils::initLoginWindow(MainWindow::instance(), true);
  WindowUtils::setHomePageSize(MainWindow::instance());
  MainWindow* window = MainWindow::instance();
  auto* page = new ConfiguarionApplyPage(app, pageServices, m_language->currentLanguageCode(), {});
  closePage();
  window->setContent(page);
  m_host = window;
  if (!QTest::qWaitForWindowExposed(window)) qWarning("the work window did not show");
  // The window was shown before: the new content is laid out from the event loop.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  return page;
}

void ApplyPageHost::closePage() {
  MainWindow* window = MainWindow::instance();
  if (!window) return;
  for (CommandProgressDialog* dialog : window->findChildren<CommandProgressDialog*>()) delete dialog;
  QWidget* old = window->content();
  window->setContent(new QWidget);
  delete old;
}

void ApplyPageHost::click(QWidget* widget, QPoint at) {
  QVERIFY(widget);
  QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
}

}  // namespace testsupport
