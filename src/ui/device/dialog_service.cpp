#include "ui/device/dialog_service.h"

#include <QDialog>
#include <QPointer>

#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/current_device_provider.h"
#include "core/link/communication_manager.h"
#include "ui/device/disconnect_dialog.h"
#include "ui/device/factory_reset_dialog.h"
#include "ui/device/import_config_dialog.h"
#include "ui/device/restart_dialog.h"
#include "ui/device/save_as_dialog.h"

namespace {
void open(QDialog* dialog) {
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

QWidget* windowOf(QWidget* context) { return context ? context->window() : nullptr; }

QCoro::Task<void> sendThenCountDown(QPointer<QWidget> context, QString line, QString command) {
  diag(line);
  AppRoot* root = AppRoot::current();
  CurrentDeviceProvider* devices = root ? root->get<CurrentDeviceProvider>() : nullptr;
  const DeviceItemPtr device = devices ? devices->currentDevice() : nullptr;
  // The prefix and suffix go with the command whatever the model's prefix setting says.
  const std::optional<QString> prefix = device ? device->commandPrefix : std::nullopt;
  const std::optional<QString> suffix = device ? device->commandSuffix : std::nullopt;
  CommunicationManager& link = CommunicationManager::instance();
  const bool sent = co_await link.sendCommand(command, prefix, suffix);
  if (!sent) {
    ToastService::showError(rootText(QStringLiteral("gui_someCommandsFailedPleaseRetry")));
    co_return;
  }
  co_await link.showRestartDialog(context.data());
}
}  // namespace

void DialogService::showFactoryResetDialog(QWidget* context) { open(new FactoryResetDialog(windowOf(context))); }

void DialogService::showRestartDialog(QWidget* context) { open(new device::RestartDialog(windowOf(context))); }

void DialogService::showDisconnectDialog(QWidget* context) { open(new DisconnectDialog(windowOf(context))); }

QCoro::Task<std::optional<bool>> DialogService::showImportConfigDialog(QWidget* context) {
  return ImportConfigDialog::show(context);
}

void DialogService::showSaveAsDialog(QWidget* context, std::function<QCoro::Task<void>()> onLoadConfig) {
  open(new SaveAsDialog(false, std::move(onLoadConfig), windowOf(context)));
}

QCoro::Task<void> DialogService::_factoryReset(QWidget* context) {
  return sendThenCountDown(context, QStringLiteral("Factory resetting device..."), QStringLiteral("FACTORY"));
}

QCoro::Task<void> DialogService::_restart(QWidget* context) {
  return sendThenCountDown(context, QStringLiteral("Restarting device..."), QStringLiteral("RESET"));
}
