/*
 * Holds both ends of the center and close requests: center and close send a method name to a
 * window, and the handler set by doCustomInitialize carries it out in the receiving one.
 */
#include "core/app/window_controller_extension.h"

#include <QCoreApplication>
#include <QTimer>

#include "core/app/app_services.h"
#include "core/app/core_ui.h"
#include "core/app/window_host_client.h"
#include "core/app/window_manager.h"

void WindowControllerExtension::doCustomInitialize(const AppServices& services) {
  // Keeps a pointer to services, which must outlive the handler, and reads its ui afresh at each
  // call.
  services.windowHost->setWindowMethodHandler([bundle = &services](const QString& method, const Json&) {
    WindowManager* window = CoreUi::lookup(bundle->ui, &CoreUi::windowManager);
    if (method == QLatin1String("window_center")) {
      // Without a window manager nothing is centered, yet the reply is still success.
      if (window) window->centerWindow();
      return ChannelReply::success();
    }
    if (method == QLatin1String("window_close")) {
      // Closing ends the process: answer first.
      QTimer::singleShot(0, [bundle] {
        // Looked up again, since the window may have gone before the timer runs.
        if (WindowManager* current = CoreUi::lookup(bundle->ui, &CoreUi::windowManager)) {
          current->closeWindow();
        } else {
          QCoreApplication::quit();
        }
      });
      return ChannelReply::success();
    }
    return ChannelReply::failure(QStringLiteral("Not implemented method: ") + method);
  });
}

// Taken by value, so the coroutine's own copy lasts through the wait.
QCoro::Task<ChannelReply> WindowControllerExtension::center(WindowController window) {
  co_return co_await window.invokeMethod(QStringLiteral("window_center"));
}

QCoro::Task<ChannelReply> WindowControllerExtension::close(WindowController window) {
  co_return co_await window.invokeMethod(QStringLiteral("window_close"));
}
