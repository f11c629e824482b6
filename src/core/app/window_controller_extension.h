#pragma once
#include <qcoro/qcorotask.h>

#include "core/app/window_controller.h"

struct AppServices;

// The per-window methods "window_center" and "window_close" on a window controller; the
// own handler is installed on this process's window (one window per process).
class WindowControllerExtension {
 public:
  // Installs this window's own method handler: "window_center" centres it, "window_close" closes it, any
  // other method fails with "Not implemented method: " + method. The handler goes on the services' connection to
  // the host; the window is their screen's, read when a method comes (without one "window_close" ends the
  // process). services outlives the connection (the start-up owner's bundle).
  static void doCustomInitialize(const AppServices& services);
  static QCoro::Task<ChannelReply> center(WindowController window);
  static QCoro::Task<ChannelReply> close(WindowController window);
};
