#include "ui/shell/window_startup.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include "core/app/app_root.h"
#include "core/app/diagnostics.h"
#include "core/app/window_arguments.h"
#include "core/app/window_controller.h"
#include "core/app/window_controller_extension.h"
#include "core/app/window_host.h"
#include "core/app/window_host_client.h"
#include "core/calculator/calculation_provider.h"
#include "ui/calculator/calc_results_record_page.h"
#include "ui/calculator/calculator_page_example.h"
#include "ui/shell/main_window.h"
#include "ui/shell/window_utils.h"

namespace {
QString optionValue(const QStringList& arguments, const QString& name) {
  const qsizetype i = arguments.indexOf(name);
  return i >= 0 && i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
}
}  // namespace

WindowStartup::WindowStartup(QObject* parent) : QObject(parent) {}

WindowStartup::~WindowStartup() = default;

void WindowStartup::fail(const QString& error) {
  diag(error);
  QCoreApplication::exit(1);
}

QCoro::Task<void> WindowStartup::run(QStringList processArguments) {
  WindowHostClient& client = WindowHostClient::instance();
  QString serverName = optionValue(processArguments, QStringLiteral("--window-host"));
  qint64 windowId = 0;
  if (serverName.isEmpty()) {
    m_host = std::make_unique<WindowHost>();
    if (m_host->listen()) serverName = m_host->serverName();
  } else {
    windowId = optionValue(processArguments, QStringLiteral("--window-id")).toLongLong();
  }
  // A window whose host has gone (its parent ended) ends too.
  connect(&client, &WindowHostClient::disconnected, qApp, [] { QCoreApplication::exit(0); });

  ChannelReply definition = ChannelReply::failure({});
  if (!serverName.isEmpty() && co_await client.connectToHost(serverName, windowId)) {
    Json request = {{"op", "getWindowDefinition"}};
    definition = co_await client.request(std::move(request));
  }
  if (!definition.ok || !definition.result.is_object()) {
    fail(QStringLiteral("Failed to get window definition"));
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
    co_await runMain();
  } else if (kind == QLatin1String("calculation")) {
    runCalculation(static_cast<const CalculationWindowArguments&>(*arguments));
  } else if (kind == QLatin1String("record")) {
    runRecord(static_cast<const RecordWindowArguments&>(*arguments));
  } else {
    runSub();
  }
  client.notifyReady();
}

QCoro::Task<void> WindowStartup::runMain() {
  const QString windowError = MainWindow::initialize();
  if (!windowError.isEmpty()) {
    fail(windowError);
    co_return;
  }
  WindowUtils::initLoginWindow(true);
}

void WindowStartup::runCalculation(const CalculationWindowArguments& arguments) {
  const QString windowError = MainWindow::initialize();
  if (!windowError.isEmpty()) {
    fail(windowError);
    return;
  }
  WindowUtils::initCalcWindow();
  WindowControllerExtension::doCustomInitialize();
  WindowChannel(QStringLiteral("my_channel_record")).setMethodCallHandler([](const QString& method, const Json& args) {
    diag(QStringLiteral("Main window received method call: ") + method + QLatin1Char(' ') + json::dump(args));
    return ChannelReply::success();
  });
  const QString language = arguments.language().value_or(QString());
  const QString title = arguments.title().value_or(QString());
  const QString recordText = arguments.recordText().value_or(QString());
  diag(QStringLiteral("Creating language provider instance: ") + language + QStringLiteral(", ") + title +
       QStringLiteral(", ") + recordText);
  MainWindow::instance()->setContent(new CalculatorPageExample(title, recordText, language));
  MainWindow::instance()->setWindowTitle(title);
}

void WindowStartup::runRecord(const RecordWindowArguments& arguments) {
  const QString windowError = MainWindow::initialize();
  if (!windowError.isEmpty()) {
    fail(windowError);
    return;
  }
  WindowControllerExtension::doCustomInitialize();
  WindowUtils::initCalcRecordWindow();
  m_root = std::make_unique<AppRoot>();
  m_root->registerInstance(new CalculationProvider(m_root.get()));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  MainWindow::instance()->setContent(new CalcResultsRecordPage(arguments.language().value_or(QString())));
}

void WindowStartup::runSub() {
  const QString windowError = MainWindow::initialize();
  if (!windowError.isEmpty()) {
    fail(windowError);
    return;
  }
  MainWindow::instance()->showWindow();
}
