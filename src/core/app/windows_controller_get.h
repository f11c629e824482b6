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

// Finds, opens and checks the other windows through the multi-window host.
class WindowsControllerGet {
 public:
  // Its gate, which lets one opening of a kind run at a time: made and freed by the start-up owner (ServiceOwner).
  static void initInstance();
  static void freeInstance();

  // The first window whose kind has that businessId, centred and shown; none → no window. A host failure or
  // an unreadable argument text → the error.
  static QCoro::Task<WindowLookup> getWindowsController(QString kind);
  // Whether a window of that kind exists; unreadable windows are written and skipped.
  static QCoro::Task<bool> windowExists(const QString& kind);
  // The calculator window, found (and told the language when one is given) or created.
  static QCoro::Task<WindowLookup> openCalculatorWindow(std::optional<QString> language = std::nullopt,
                                                        std::optional<QString> recordText = std::nullopt,
                                                        std::optional<QString> title = std::nullopt);
  // The record window, found or created (language "en" when not given).
  static QCoro::Task<WindowLookup> openRecordWindow(std::optional<QString> language = std::nullopt);
};
