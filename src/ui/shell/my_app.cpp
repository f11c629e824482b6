/*
 * Builds the nesting of root, toast wrapper, drop target and navigator, and supplies the
 * navigator's route table. Pages that take a language code also get a callback, through which a
 * switch returns to this root. The root then stores the code, announces the rebuild, logs the
 * switch and, if a calculator window is open, sends the code there over the window channel. Pages
 * already on the stack are not built again here; a later route gets the new code.
 */
#include "ui/shell/my_app.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPointer>
#include <QVBoxLayout>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/common_config_manager.h"
#include "core/app/common_flag_provider.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/window_channel.h"
#include "core/app/window_host_client.h"
#include "core/app/windows_controller_get.h"
#include "ui/apply/configuarion_apply_page.h"
#include "ui/connection/device_connection_page.h"
#include "ui/debug/custom_command_page.h"
#include "ui/debug/debug_page.h"
#include "ui/debug/quick_command_manager_page.h"
#include "ui/device/device_panel_page.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/toast_service_wrapper.h"
#include "ui/login/login_page.h"
#include "ui/settings/update_settings_page.h"
#include "ui/shell/home_page.h"
#include "ui/shell/navigator.h"

namespace {
const QString kChannel = QStringLiteral("my_channel");

// Takes drops anywhere on the window and only reports them.
class PageDropTarget : public QWidget {
 public:
  // The layout makes content a child of this widget, so the two are deleted together.
  explicit PageDropTarget(QWidget* content, QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("pageDropTarget"));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
  }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override {
    diag(QStringLiteral("Drag entered"));
    // Qt delivers move and drop events only after an accepted enter, so the drag is accepted
    // whatever it carries.
    event->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
  void dragLeaveEvent(QDragLeaveEvent* event) override {
    diag(QStringLiteral("Drag exited"));
    event->accept();
  }
  void dropEvent(QDropEvent* event) override {
    const QMimeData* data = event->mimeData();
    QString first;
    if (data && data->hasUrls()) {
      // Only the first local file is reported: for a web link followed by /tmp/a.bin and
      // /tmp/b.bin, the loop skips the link, takes /tmp/a.bin and stops. Without a local file,
      // first stays empty and no path is logged.
      for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
          first = url.toLocalFile();
          break;
        }
      }
    }
    if (!first.isEmpty()) diag(QStringLiteral("Dropped file path: ") + first);
    // Qt sends no leave event after a drop, so the end of the drag is logged here as well.
    diag(QStringLiteral("Drag exited"));
    // A copy, so no drag source ever deletes what it handed over.
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }
};
}  // namespace

QFont MyApp::themeFont() { return kitApplicationFont(); }

QPalette MyApp::themePalette() {
  // Starts from the application's palette, so roles not set below keep their application-wide
  // values.
  QPalette palette = QApplication::palette();
  const QColor& text = kit_palette::text;
  palette.setColor(QPalette::Highlight, kit_palette::brand);
  palette.setColor(QPalette::HighlightedText, kit_palette::onAccent);
  palette.setColor(QPalette::Link, kit_palette::brand);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::Base, kit_palette::surface);
  palette.setColor(QPalette::Button, kit_palette::surface);
  // Pages are transparent: the window's own background shows through.
  palette.setColor(QPalette::Window, Qt::transparent);
  return palette;
}

// The language code is settled in the initialiser list because the body already opens a page with
// it. Without preferences it is "en".
MyApp::MyApp(const AppServices& services, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_root(services.root),
      m_languageCode(services.preferences ? CommonConfigManager::storedLanguage(*services.preferences)
                                          : QStringLiteral("en")) {
  setWindowTitle(QString::fromLatin1(kTitle));
  setLocale(QLocale(QLocale::English));
  QApplication::setFont(themeFont());
  // Reaches this widget and the children that inherit from it, whereas the font above is set for
  // the whole application.
  setPalette(themePalette());

  m_navigator = new Navigator([this](const QString& name) { return buildRoute(name); });
  m_toastWrapper = new ToastServiceWrapper(new PageDropTarget(m_navigator), this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_toastWrapper);

  // New translations can arrive without a change of language code, so they trigger the rebuild
  // signal directly. Without a root there is no provider to follow.
  if (LanguageProvider* language = m_root ? m_root->get<LanguageProvider>() : nullptr) {
    connect(language, &LanguageProvider::changed, this, &MyApp::rebuild);
  }
  // Comes last because it runs buildRoute() at once, which needs the services and the language
  // code; "/" gives the login page.
  m_navigator->pushNamed(QStringLiteral("/"));
}

void MyApp::rebuild() { emit rebuilt(); }

// Called by the navigator for each named push, so every opening makes a new page, even for a name
// already on the stack. The language code passed is the one valid at that moment.
QWidget* MyApp::buildRoute(const QString& name) {
  // The callbacks may be kept longer than this root lives. The QPointer turns null when the root
  // is destroyed, and a late call then does nothing.
  const QPointer<MyApp> self(this);
  const auto handle = [self](const QString& code) {
    if (self) detachTask(self, "MyApp::_handleLanguageChange", self->_handleLanguageChange(code));
  };
  const auto noSetState = [self](const QString& code) {
    if (self) self->NoSetStatehandleLanguageChange(code);
  };

  if (name == QLatin1String("/home")) return new HomePage(m_services, m_languageCode, handle);
  if (name == QLatin1String("/connection")) return new DeviceConnectionPage(m_services, m_languageCode, handle);
  // The device panel works on the main window's state objects; a window without them never opens it.
  if (name == QLatin1String("/device") && m_root) return new DevicePanelPage(m_services, m_languageCode, noSetState, 0);
  // The same page class as "/device", but with 1 instead of 0 as last argument and the callback
  // that does not set the switch flag. Without a root, both names fall through to the login page
  // at the end.
  if (name == QLatin1String("/configuration") && m_root) {
    return new DevicePanelPage(m_services, m_languageCode, handle, 1);
  }
  if (name == QLatin1String("/configuration-apply")) {
    return new ConfiguarionApplyPage(m_services, m_languageCode, handle);
  }
  if (name == QLatin1String("/custom-command")) return new CustomCommandPage(m_services);
  if (name == QLatin1String("/debug")) return new DebugPage(m_services, m_languageCode, handle);
  // The configuration is passed by reference, so services.config must be set before this route is
  // opened; the root goes as a pointer.
  if (name == QLatin1String("/quick-command-manager"))
    return new QuickCommandManagerPage(*m_services.config, m_services.root, m_services.ui);
  if (name == QLatin1String("/update-settings")) return new UpdateSettingsPage(*m_services.updateConfig);
  // "/", "/login" and every name outside the table.
  return new LoginPage(m_services, m_languageCode, handle);
}

// The code is taken by value so that the coroutine still owns it after a suspension, when the
// caller's string may be gone.
QCoro::Task<void> MyApp::_handleLanguageChange(QString code) {
  // Choosing the current language again ends here: no signal, no log line and no message to the
  // calculator.
  if (code == m_languageCode) co_return;
  // Stored before the signal, so a slot of rebuilt() that asks languageCode() gets the new code.
  m_languageCode = code;
  rebuild();
  _saveLanguagePreference(code);
  // From here on this root may be gone: only the code and the window's connection to the host are used.
  WindowHostClient& windows = *m_services.windowHost;
  // Everything that touches members is done before this first suspension. The reference to the
  // connection was fetched beforehand, since m_services belongs to this root.
  const bool calculatorOpen = co_await WindowsControllerGet::windowExists(windows, QStringLiteral("calculation"));
  if (!calculatorOpen) co_return;
  co_await WindowChannel(windows, kChannel).invokeMethod(QStringLiteral("setLanguage"), Json(json::toStd(code)));
}

void MyApp::NoSetStatehandleLanguageChange(const QString& code) {
  // The same test as in _handleLanguageChange, needed here too: otherwise choosing "en" while "en"
  // is active would set the flag for a switch that is then dropped.
  if (code == m_languageCode) return;
  // The flag is set before the task starts, because the task runs at once up to its first
  // suspension and emits rebuilt() on the way. Slots of that signal therefore find the flag
  // already set.
  if (CommonFlagProvider* flags = m_root ? m_root->get<CommonFlagProvider>() : nullptr) {
    flags->setIsSwithcLanguage(true);
  }
  // An open calculator follows the switch wherever it was made.
  detachTask(this, "MyApp::_handleLanguageChange", _handleLanguageChange(code));
}

void MyApp::_saveLanguagePreference(const QString& code) {
  diag(QStringLiteral("Application language has been switched to: ") + code);
}
