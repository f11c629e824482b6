#pragma once
#include <qcoro/qcorotask.h>

#include "core/app/window_controller.h"

// The per-window methods "window_center" and "window_close" on a window controller; the
// own handler is installed on this process's window (one window per process).
class WindowControllerExtension {
 public:
  // Installs this window's own method handler: "window_center" centres it, "window_close" closes it, any
  // other method fails with "Not implemented method: " + method.
  static void doCustomInitialize();
  static QCoro::Task<ChannelReply> center(WindowController window);
  static QCoro::Task<ChannelReply> close(WindowController window);
};
