#pragma once
#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>

#include "core/app/window_controller.h"

// A window looked up or opened: the controller, or nothing with the failure text (empty when simply none).
struct WindowLookup {
  std::optional<WindowController> window;
  QString error;
};

// Finds, opens and checks the other windows through this window's connection to the multi-window host (which
// outlives the call: the start-up owner's service). Openings of one kind run one at a time (its open gate).
class WindowsControllerGet {
 public:
  // The first window whose kind has that businessId, centred and shown; none → no window. A host failure or
  // an unreadable argument text → the error.
  static QCoro::Task<WindowLookup> getWindowsController(WindowHostClient& host, QString kind);
  // Whether a window of that kind exists; unreadable windows are written and skipped.
  static QCoro::Task<bool> windowExists(WindowHostClient& host, const QString& kind);
  // The calculator window, found (and told the language when one is given) or created.
  static QCoro::Task<WindowLookup> openCalculatorWindow(WindowHostClient& host,
                                                        std::optional<QString> language = std::nullopt,
                                                        std::optional<QString> recordText = std::nullopt,
                                                        std::optional<QString> title = std::nullopt);
  // The record window, found or created (language "en" when not given).
  static QCoro::Task<WindowLookup> openRecordWindow(WindowHostClient& host,
                                                    std::optional<QString> language = std::nullopt);
};
