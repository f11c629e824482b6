/*
 * Takes a window process from its command line to a filled window. run finds or makes the host,
 * asks it for this window's definition and picks a start-up by the definition's business id. Each
 * start-up creates the MainWindow before it sizes or fills it, through WindowCoreUi::instance(),
 * so the entries of services() must have been made before run. The bundle m_services is shared
 * with the rest of the process: its root and multiWindowHost point into objects owned here and are
 * cleared when this object ends.
 */
#include "ui/shell/window_startup.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QStringList>

#include "core/api/api_service_provider.h"
#include "core/api/language_provider.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/api/view_models/modelstatus_list_view_model.h"
#include "core/api/view_models/user_file_view_model.h"
#include "core/api/view_models/user_view_model.h"
#include "core/app/app_root.h"
#include "core/app/common_config_manager.h"
#include "core/app/common_flag_provider.h"
#include "core/app/diagnostics.h"
#include "core/app/logger.h"
#include "core/app/main_window_lock.h"
#include "core/app/preferences.h"
#include "core/app/window_arguments.h"
#include "core/app/window_controller.h"
#include "core/app/window_controller_extension.h"
#include "core/app/window_host.h"
#include "core/app/window_host_client.h"
#include "core/calculator/calculation_provider.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/connection/device_connection_history_provider.h"
#include "core/debug/command_provider.h"
#include "core/link/bluetooth_provider.h"
#include "core/link/communication_manager.h"
#include "core/startup/app_initializer.h"
#include "ui/api/network_error_handler.h"
#include "ui/calculator/calc_results_record_page.h"
#include "ui/calculator/calculator_page_example.h"
#include "ui/kit/toast_service_wrapper.h"
#include "ui/shell/main_window.h"
#include "ui/shell/my_app.h"
#include "ui/shell/window_core_ui.h"
#include "ui/shell/window_utils.h"

namespace {
// Gives the argument right after the first occurrence of name, or an empty string when name is
// absent or comes last. With {"korvane", "--window-id", "7"} the name is at 1 and 2 < 3, so the
// result is "7"; without the "7", 2 < 2 fails and it is empty.
QString optionValue(const QStringList& arguments, const QString& name) {
  const qsizetype i = arguments.indexOf(name);
  return i >= 0 && i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
}
}  // namespace

WindowStartup::WindowStartup(AppServices& services, QObject* parent) : QObject(parent), m_services(services) {}

QList<ServiceEntry> WindowStartup::services() {
  return {
      // The network-error dialog first: the screen hands it out.
      {"NetworkErrorHandler", [](AppServices& services) { NetworkErrorHandler::initInstance(services); },
       [](AppServices&) { NetworkErrorHandler::freeInstance(); }},
      {"WindowCoreUi",
       [](AppServices& services) {
         WindowCoreUi::initInstance(services, NetworkErrorHandler::instance());
         services.ui = &WindowCoreUi::instance();
       },
       [](AppServices& services) {
         // Cleared before the screen is freed, so the bundle does not hold a pointer to a freed
         // object.
         services.ui = nullptr;
         WindowCoreUi::freeInstance();
       }},
  };
}

// m_root is set by runMain and runRecord; for the other kinds this block is skipped. A record
// window gets here without attachMainRoot ever having been called, so detachMainRoot has to accept
// that.
WindowStartup::~WindowStartup() {
  if (m_root) {
    // The window outlives its start-up, and its pages hold the root: they go first, so no event still pending for
    // them (a paint while the services are freed) reaches a page whose root is gone.
    if (MainWindow* window = MainWindow::instance()) {
      QWidget* content = window->content();
      window->setContent(nullptr);
      delete content;
    }
    WindowCoreUi::instance().detachMainRoot();
  }
  // The owning members are freed after this body, so both pointers leave the bundle while their
  // objects still exist.
  m_services.root = nullptr;
  m_services.multiWindowHost = nullptr;
}

// exit asks the event loop to end and then returns, so callers must return themselves after
// calling this.
void WindowStartup::fail(const QString& error) {
  diag(error);
  QCoreApplication::exit(1);
}

// The list is taken by value because a coroutine's frame keeps its own copy, which stays valid
// after the first suspension whatever the caller does with its list.
QCoro::Task<void> WindowStartup::run(QStringList processArguments) {
  WindowHostClient& client = WindowHostClient::instance();
  QString serverName = optionValue(processArguments, QStringLiteral("--window-host"));
  qint64 windowId = 0;
  QString hostError;
  if (serverName.isEmpty()) {
    // Having m_host is what marks the main window from here on, even before its kind is read. If
    // listen fails, serverName stays empty and hostError holds the reason; the connection is then
    // not tried and the dialog below shows that reason. The main window's id stays 0.
    m_host = std::make_unique<WindowHost>();
    m_services.multiWindowHost = m_host.get();
    if (m_host->listen(&hostError)) serverName = m_host->serverName();
  } else {
    windowId = optionValue(processArguments, QStringLiteral("--window-id")).toLongLong();
  }
  // A window whose host has gone (its parent ended) ends too.
  connect(&client, &WindowHostClient::disconnected, qApp, [] { QCoreApplication::exit(0); });

  // Starts as a failure, so a window that never connected and a request that was refused end in
  // the same branch below.
  ChannelReply definition = ChannelReply::failure({});
  const bool connected = !serverName.isEmpty() && co_await client.connectToHost(serverName, windowId);
  if (connected) {
    Json request = {{"op", "getWindowDefinition"}};
    definition = co_await client.request(std::move(request));
  }
  if (!definition.ok || !definition.result.is_object()) {
    const QString error = QStringLiteral("Failed to get window definition");
    // The main window shows why it cannot start; a child window simply ends.
    if (m_host) {
      failWithDialog(hostError.isEmpty() ? error : error + QStringLiteral(": ") + hostError);
    } else {
      fail(error);
    }
    co_return;
  }
  QString error;
  const auto arguments = WindowArguments::fromArguments(json::stringOr(definition.result, "windowArgument"), &error);
  if (!arguments) {
    fail(error);
    co_return;
  }
  diag(QStringLiteral("Window arguments: ") + arguments->toString() + QLatin1Char(' '));

  const QString kind = arguments->businessId();
  if (kind == QLatin1String("main")) {
    // Awaited, so notifyReady waits for the main window's asynchronous steps; the other kinds run
    // as plain calls.
    co_await runMain();
  } else if (kind == QLatin1String("calculation")) {
    // The cast is unchecked: it relies on fromArguments returning the class that belongs to the
    // business id. A new kind with arguments of its own needs its class and its branch here to
    // agree; an id without a branch goes to runSub.
    runCalculation(static_cast<const CalculationWindowArguments&>(*arguments));
  } else if (kind == QLatin1String("record")) {
    runRecord(static_cast<const RecordWindowArguments&>(*arguments));
  } else {
    runSub();
  }
  client.notifyReady();
}

QCoro::Task<void> WindowStartup::runMain() {
  // Before anything is read or written: a second main window on the same folder or preferences would lose
  // records by saving over the first.
  m_lock = std::make_unique<MainWindowLock>();
  // An empty string means the lock was taken; other text is the reason to show. The lock is kept
  // in m_lock, so it lasts as long as this start-up object and not just this call.
  const QString lockError = m_lock->acquire(QDir::currentPath(), Preferences::instance().filePath());
  if (!lockError.isEmpty()) {
    failWithDialog(lockError);
    co_return;
  }
  // The frameless window itself is this process's window manager.
  const QString windowError = MainWindow::initialize(WindowCoreUi::instance());
  if (!windowError.isEmpty()) {
    failWithDialog(windowError);
    co_return;
  }
  WindowChannel(*m_services.windowHost, QStringLiteral("my_channel"))
      .setMethodCallHandler([](const QString& method, const Json& arguments) {
        diag(QStringLiteral("Main window received method call: ") + method + QLatin1Char(' ') + json::dump(arguments));
        return ChannelReply::success();
      });
  // Comes after the lock, so a second main window that is refused leaves no log file behind.
  Logger::instance().attachToDiagnostics();
  // This already shows the window, at login size, before the awaited steps below have run and
  // before it has content.
  WindowUtils::initLoginWindow(MainWindow::instance(), true);
  co_await AppInitializer::initializeAll();

  m_root = std::make_unique<AppRoot>();
  m_services.root = m_root.get();
  auto* commandProvider = new CommandProvider(*m_services.preferences, m_root.get());
  co_await commandProvider->init();
  // Returns the reason on failure and an empty string on success. A plain file in the place of the
  // command folder, for example, ends the start here, before the language provider exists.
  const QString configError = co_await ConfigManager::instance().init();
  if (!configError.isEmpty()) {
    failWithDialog(configError);
    co_return;
  }
  auto* languageProvider = new LanguageProvider(m_services, m_root.get());
  diag(QStringLiteral("Creating language provider instance"));
  // The built-in texts of the saved language, so that a dialog opened before any load (the network-error
  // dialog of a first start offline) shows texts, not keys.
  const QString savedLanguage = CommonConfigManager::storedLanguage(*m_services.preferences);
  languageProvider->setCurrentLanguageCode(savedLanguage);
  co_await languageProvider->loadLanguageConfigFromFile(savedLanguage);

  // The root's registrations, outermost first; the objects of the pages' own subsystems join in this order.
  m_root->registerInstance<LanguageProvider>(languageProvider);
  ApiServiceProvider::registerProviders(*m_root);
  // The capture binds s to the bundle itself, not to this object. The API pointers are read when
  // the factory runs, not at registration, so they must be set by then and the bundle must outlive
  // the root's use of its factories.
  m_root->registerLazy<UserViewModel>([&s = m_services] { return new UserViewModel(*s.userApi, *s.api); });
  m_root->registerLazy<DeviceModelListViewModel>(
      [&s = m_services] { return new DeviceModelListViewModel(*s.deviceModelListApi); });
  m_root->registerLazy<UserFileViewModel>([&s = m_services] { return new UserFileViewModel(*s.userFileListApi); });
  m_root->registerLazy<DeviceModelViewModel>([&s = m_services] { return new DeviceModelViewModel(*s.deviceModelApi); });
  m_root->registerLazy<CurrentDeviceProvider>([&s = m_services] { return new CurrentDeviceProvider(*s.config); });
  m_root->registerLazy<ModelstatusListViewModel>(
      [&s = m_services] { return new ModelstatusListViewModel(*s.modelStatusListApi); });
  m_root->registerInstance<CommandProvider>(commandProvider);
  m_root->registerInstance<ConfigManager>(&ConfigManager::instance());
  m_root->registerLazy<BluetoothProvider>(
      [] { return new BluetoothProvider(nullptr, nullptr, MainWindow::instance()); });
  m_root->registerInstance<CommunicationManager>(&CommunicationManager::instance());
  m_root->registerLazy<DeviceConnectionHistoryProvider>([] {
    auto* history = new DeviceConnectionHistoryProvider();
    // Done inside the factory, so whoever asks first gets an initialized history.
    history->initialize();
    return history;
  });
  m_root->registerLazy<CommonFlagProvider>([] { return new CommonFlagProvider; });
  // Follows the registrations, so that pages can look up their objects as they are built.
  // attachMainRoot comes after services.root is set, because it reads the root from the bundle.
  MainWindow::instance()->setContent(new MyApp(m_services));
  WindowCoreUi::instance().attachMainRoot();
  MainWindow::instance()->showWindow();
}

void WindowStartup::failWithDialog(const QString& error) {
  diag(QStringLiteral("Start-up failed: ") + error);
  // Without a screen nobody could close the dialog and the process would hang, so it ends at once.
  if (!QGuiApplication::primaryScreen()) {
    QCoreApplication::exit(1);
    return;
  }
  // On the heap because open() returns immediately: a local box would be gone before it was seen.
  // The process keeps running until the box is closed, and callers must return after this call.
  auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Korvane"),
                              QStringLiteral("Korvane cannot start.\n\n") + error, QMessageBox::Close);
  box->setAttribute(Qt::WA_DeleteOnClose);
  connect(box, &QMessageBox::finished, qApp, [] { QCoreApplication::exit(1); });
  box->open();
}

// Makes no AppRoot, so services.root is not set for this kind. A missing language, title or record
// text reaches the page as an empty string.
void WindowStartup::runCalculation(const CalculationWindowArguments& arguments) {
  const QString windowError = MainWindow::initialize(WindowCoreUi::instance());
  if (!windowError.isEmpty()) {
    fail(windowError);
    return;
  }
  WindowUtils::initCalcWindow(MainWindow::instance());
  WindowControllerExtension::doCustomInitialize(m_services);
  WindowChannel(*m_services.windowHost, QStringLiteral("my_channel_record"))
      .setMethodCallHandler([](const QString& method, const Json& args) {
        diag(QStringLiteral("Main window received method call: ") + method + QLatin1Char(' ') + json::dump(args));
        return ChannelReply::success();
      });
  const QString language = arguments.language().value_or(QString());
  const QString title = arguments.title().value_or(QString());
  const QString recordText = arguments.recordText().value_or(QString());
  diag(QStringLiteral("Creating language provider instance: ") + language + QStringLiteral(", ") + title +
       QStringLiteral(", ") + recordText);
  auto* root = new CalculatorPageExample(m_services, title, recordText, language);
  MainWindow::instance()->setContent(root);
  // The title is asked of the page, which was given the title argument, so it can be set only once
  // the page exists.
  MainWindow::instance()->setWindowTitle(root->title());
}

void WindowStartup::runRecord(const RecordWindowArguments& arguments) {
  const QString windowError = MainWindow::initialize(WindowCoreUi::instance());
  if (!windowError.isEmpty()) {
    fail(windowError);
    return;
  }
  WindowControllerExtension::doCustomInitialize(m_services);
  WindowUtils::initCalcRecordWindow(MainWindow::instance());
  m_root = std::make_unique<AppRoot>();
  m_services.root = m_root.get();
  m_root->registerInstance(new CalculationProvider(m_root.get()));
  // Set before the page is made, since it affects locales default-constructed afterwards. Numbers
  // formatted with them use a point and comma groups whatever the system's language: 1234.5 with
  // one decimal gives "1,234.5".
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  MainWindow::instance()->setContent(
      new ToastServiceWrapper(new CalcResultsRecordPage(m_services, arguments.language().value_or(QString()))));
}

// Shows the same MyApp as the main window but without a root or attachMainRoot, so MyApp must cope
// with a bundle whose root was not set here.
void WindowStartup::runSub() {
  const QString windowError = MainWindow::initialize(WindowCoreUi::instance());
  if (!windowError.isEmpty()) {
    fail(windowError);
    return;
  }
  MainWindow::instance()->setContent(new MyApp(m_services));
  MainWindow::instance()->showWindow();
}
