/*
 * Builds the shell in a fixed order: the shared label table is loaded for the language, then the
 * title bar and the calculator page are made from it, and last the channel handler is registered.
 * A "setLanguage" message runs the same path again with the new code and then starts a detached
 * task that tells the record window. The title bar is replaced each time, the page only when the
 * language differs. Work that must wait for another window runs in coroutines, so neither the
 * reply nor the button waits for it.
 */
#include "ui/calculator/calculator_page_with_title_bar.h"

#include <QVBoxLayout>

#include "core/app/core_ui.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/window_host_client.h"
#include "core/app/window_manager.h"
#include "core/app/windows_controller_get.h"
#include "core/calculator/translation_service.h"
#include "ui/calculator/device_calculator_page.h"
#include "ui/kit/sub_window_frame.h"
#include "ui/shell/app_title_bar.h"
#include "ui/shell/window_utils.h"

namespace {

const QString kCalculatorChannel = QStringLiteral("my_channel");
const QString kRecordChannel = QStringLiteral("my_channel_record");

// The language is taken by value because the coroutine may still be suspended after its caller has
// returned; the window client is only referenced and has to outlive the task.
QCoro::Task<void> passLanguageToRecordWindow(WindowHostClient& windows, QString language) {
  // (GCC 12 miscompiles a co_await inside an if condition: the result goes through a variable.)
  const QString kind = QStringLiteral("record");
  const bool recordWindowOpen = co_await WindowsControllerGet::windowExists(windows, kind);
  // With no record window there is nobody to tell: showRecordPanel() hands over the current
  // language when it opens one.
  if (!recordWindowOpen) co_return;
  co_await WindowChannel(windows, kRecordChannel).invokeMethod(QStringLiteral("setLanguage"), json::toStd(language));
}

QCoro::Task<void> openRecordWindow(WindowHostClient& windows, QString language) {
  const WindowLookup record = co_await WindowsControllerGet::openRecordWindow(windows, language);
  if (!record.window) diag(QStringLiteral("Cannot open the record window: ") + record.error);
}

// The calculator page of one language: a new language code makes a new area, and with it a new page.
class CalculatorContentArea : public QWidget {
 public:
  // The language is kept beside the page so that buildContentArea() can tell whether the page
  // still fits.
  CalculatorContentArea(const AppServices& services, const QString& language, QWidget* parent)
      : QWidget(parent), m_language(language) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new DeviceCalculatorPage(services, language, this));
  }
  QString language() const { return m_language; }

 private:
  QString m_language;
};

}  // namespace

CalculatorPageWithTitleBar::CalculatorPageWithTitleBar(const AppServices& services, const QString& language,
                                                       QWidget* parent)
    : QWidget(parent), m_services(services), m_language(language), m_frame(new SubWindowFrame(this)) {
  if (WindowManager* window = CoreUi::lookup(m_services.ui, &CoreUi::windowManager)) window->setResizable(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(m_frame);
  _initializeTranslation();
  // Registered last, so a message finds the title bar and page already built. The lambda holds a
  // bare this, which is why the destructor has to take it out again.
  WindowChannel(*m_services.windowHost, kCalculatorChannel)
      .setMethodCallHandler(
          [this](const QString& method, const Json& arguments) { return handleMethodCall(method, arguments); });
}

CalculatorPageWithTitleBar::~CalculatorPageWithTitleBar() {
  // An empty handler replaces the one that points at this object.
  WindowChannel(*m_services.windowHost, kCalculatorChannel).setMethodCallHandler({});
}

AppTitleBar* CalculatorPageWithTitleBar::titleBar() const { return m_titleBar; }

DeviceCalculatorPage* CalculatorPageWithTitleBar::page() const {
  return m_contentArea ? m_contentArea->findChild<DeviceCalculatorPage*>() : nullptr;
}

void CalculatorPageWithTitleBar::_initializeTranslation() {
  TranslationService& labels = *m_services.translations;
  labels.loadTranslations(m_language);
  m_title = labels.getPageText(QStringLiteral("Title"));
  m_recordLabel = labels.getPageText(QStringLiteral("CalcRecord"));
  // The key coming back unchanged counts as a missing label, and a built-in text takes its place.
  if (m_recordLabel == QLatin1String("CalcRecord")) {
    m_recordLabel = m_language == QLatin1String("zh") ? QStringLiteral("计算记录") : QStringLiteral("Calc Records");
  }
  buildTitleBar();
  buildContentArea();
}

// Reads m_title, m_language and m_recordLabel as they stand, so they must be set before the call.
void CalculatorPageWithTitleBar::buildTitleBar() {
  AppTitleBar::Options options;
  options.title = m_title;
  options.language = m_language;
  options.isCalculatorWindow = true;
  options.historyText = m_recordLabel;
  options.onLanguageChanged = [](const QString&) {};
  options.onHistory = [this] { showRecordPanel(); };
  auto* bar = new AppTitleBar(m_services, options);
  m_frame->setTitleBar(bar);
  m_titleBar = bar;
  // During construction the creator cannot be connected yet and has to read the first title with
  // title().
  emit titleChanged(m_title);
}

void CalculatorPageWithTitleBar::buildContentArea() {
  // The cast holds because this method alone assigns m_contentArea, and with this type. From "en"
  // to "en" the page stays, along with the state object it owns; from "en" to "zh" a new one
  // starts afresh.
  auto* current = static_cast<CalculatorContentArea*>(m_contentArea.data());
  if (current && current->language() == m_language) return;
  auto* area = new CalculatorContentArea(m_services, m_language, this);
  m_frame->setContent(area);
  m_contentArea = area;
}

ChannelReply CalculatorPageWithTitleBar::handleMethodCall(const QString& method, const Json& arguments) {
  diag(QStringLiteral("calculator window Method call received: ") + method);
  if (method != QLatin1String("setLanguage")) {
    diag(QStringLiteral("calculator window Method call received: not implemented"));
    return ChannelReply::failure(QStringLiteral("Not implemented: ") + method);
  }
  // Tested first because get<std::string>() throws on any other JSON type, null included.
  if (!arguments.is_string()) return ChannelReply::failure(QStringLiteral("setLanguage expects a language code"));
  const QString code = json::toQString(arguments.get<std::string>());
  TranslationService& labels = *m_services.translations;
  labels.loadTranslations(code);
  diag(QStringLiteral("Changing language to: ") + code);
  m_language = code;
  m_title = labels.getPageText(QStringLiteral("Title"));
  m_recordLabel = labels.getPageText(QStringLiteral("CalcRecord"));
  buildTitleBar();
  buildContentArea();
  // Success is answered without waiting for this task, so the reply says nothing about the record
  // window.
  detachTask(this, "CalculatorPageWithTitleBar::passLanguageToRecordWindow",
             passLanguageToRecordWindow(*m_services.windowHost, code));
  return ChannelReply::success("success");
}

void CalculatorPageWithTitleBar::showRecordPanel() {
  diag(QStringLiteral("showRecordPanel"));
  detachTask(this, "CalculatorPageWithTitleBar::showRecordPanel", openRecordWindow(*m_services.windowHost, m_language));
}
