#pragma once
#include <qcoro/qcorotask.h>
#include <functional>
#include <optional>

#include "core/device/save_as_dialog_state.h"

class QWidget;
struct AppServices;

// The device panel's dialogs, opened over the calling page with the window's services (and its root). Each show
// returns at once.
class DialogService {
 public:
  static void showFactoryResetDialog(const AppServices& services, QWidget* context);
  static void showRestartDialog(const AppServices& services, QWidget* context);
  static void showDisconnectDialog(const AppServices& services, QWidget* context);
  // Completes with the import dialog's result: true when the imported configuration is to be applied, nothing
  // when it was closed otherwise.
  static QCoro::Task<std::optional<bool>> showImportConfigDialog(const AppServices& services, QWidget* context,
                                                                 QString keptFile = QString(), QString why = QString(),
                                                                 QString* importedFile = nullptr);
  // Opens the save-as dialog in device mode (onLoadConfig, when given, re-reads the device before the save); a
  // click beside it does not close it. Returns as soon as the dialog is open.
  static void showSaveAsDialog(const AppServices& services, QWidget* context,
                               SaveAsDialogState::LoadConfig onLoadConfig = {});

  // After a confirmation: "FACTORY" (or "RESET") with the current device's prefix and suffix, then the restart
  // countdown once the device has not refused it within the reply window. When the link cannot send the command, or
  // the device refuses it, an error toast shows instead of the countdown.
  static QCoro::Task<void> _factoryReset(const AppServices& services, QWidget* context);
  static QCoro::Task<void> _restart(const AppServices& services, QWidget* context);
};
