/*
 * Gives the rest of the program access to this window's user interface through one instance per
 * process. File pickers and the image check exist from construction. Link recovery and the
 * connection screen exist only between attachMainRoot() and detachMainRoot(). Toasts and the
 * navigator are looked up in the window's current content at each call, so a replaced content
 * needs no registration.
 */
#include "ui/shell/window_core_ui.h"

#include "core/app/app_services.h"
#include "core/util/service_slot.h"
#include "ui/api/network_error_handler.h"
#include "ui/connection/connection_screen.h"
#include "ui/images/qt_image_check.h"
#include "ui/kit/qt_file_pickers.h"
#include "ui/kit/toast_service_wrapper.h"
#include "ui/link/link_recovery_dialogs.h"
#include "ui/runner/command_progress_dialog.h"
#include "ui/shell/main_window.h"
#include "ui/shell/navigator.h"

namespace {
ServiceSlot<WindowCoreUi> g_instance("WindowCoreUi");

// The window's content if it is a T, else the first T inside it. Only the content is searched: a content being
// replaced is still the window's child until it is deleted, and keeps its toast stack and navigator a moment.
template <typename T>
T* inContent(MainWindow* window) {
  QWidget* content = window ? window->content() : nullptr;
  if (!content) return nullptr;
  // The content is tested by itself because findChild() searches only its descendants.
  auto* found = qobject_cast<T*>(content);
  return found ? found : content->findChild<T*>();
}
}  // namespace

void WindowCoreUi::initInstance(const AppServices& services, NetworkErrorHandler& networkErrors) {
  g_instance.create(new WindowCoreUi(services, networkErrors));
}

void WindowCoreUi::freeInstance() { g_instance.free(); }

WindowCoreUi& WindowCoreUi::instance() { return g_instance.get(); }

// Only the address of the services is kept, so they must outlive this object.
WindowCoreUi::WindowCoreUi(const AppServices& services, NetworkErrorHandler& networkErrors)
    : m_services(&services),
      m_networkErrors(networkErrors),
      m_filePickers(std::make_unique<QtFilePickers>()),
      m_imageCheck(std::make_unique<QtImageCheck>()) {}

WindowCoreUi::~WindowCoreUi() = default;

void WindowCoreUi::attachMainRoot() {
  // A repeated call keeps the objects that exist. The link is dereferenced here, so it must be set
  // by then.
  if (!m_linkRecovery) m_linkRecovery = std::make_unique<LinkRecoveryDialogs>(*m_services->link, m_services->root);
  if (!m_connectionScreen) m_connectionScreen = std::make_unique<ConnectionScreen>(m_services->root);
}

void WindowCoreUi::detachMainRoot() {
  // Link recovery also marks the main root as attached: from here on progressPresenter(),
  // networkErrorHook() and navigator() return nullptr as well.
  m_linkRecovery.reset();
  m_connectionScreen.reset();
}

// Null while no window is set or its content holds no toast wrapper. Unlike navigator(), this does
// not depend on an attached main root.
ToastNotificationManager* WindowCoreUi::toasts() {
  auto* wrapper = inContent<ToastServiceWrapper>(m_window);
  return wrapper ? wrapper->manager() : nullptr;
}

LinkRecovery* WindowCoreUi::linkRecovery() { return m_linkRecovery.get(); }

CommandProgressPresenter* WindowCoreUi::progressPresenter() {
  return m_linkRecovery ? CommandProgressDialog::presenter() : nullptr;
}

NetworkErrorHook* WindowCoreUi::networkErrorHook() { return m_linkRecovery ? &m_networkErrors : nullptr; }

// Looked up only while the main root is attached; otherwise null, even if the content contains a
// navigator.
QObject* WindowCoreUi::navigator() { return m_linkRecovery ? inContent<Navigator>(m_window) : nullptr; }

void WindowCoreUi::setWindow(MainWindow* window) { m_window = window; }

WindowManager* WindowCoreUi::windowManager() { return m_window.data(); }

ConnectionUi* WindowCoreUi::connectionUi() { return m_connectionScreen.get(); }

FilePickers* WindowCoreUi::filePickers() { return m_filePickers.get(); }

ImageCheck* WindowCoreUi::imageCheck() { return m_imageCheck.get(); }
