#pragma once
#include <qcoro/qcorotask.h>

class QWidget;

// The device panel's dialogs, opened over the calling page. Each show returns at once.
class DialogService {
 public:
  static void showFactoryResetDialog(QWidget* context);
  static void showRestartDialog(QWidget* context);
  static void showDisconnectDialog(QWidget* context);

  // After a confirmation: "FACTORY" (or "RESET") with the current device's prefix and suffix, then the restart
  // countdown. When the link refuses the command an error toast shows instead of the countdown.
  static QCoro::Task<void> _factoryReset(QWidget* context);
  static QCoro::Task<void> _restart(QWidget* context);
};
