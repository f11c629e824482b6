#include "ui/device/dialog_service.h"

#include <QDialog>
#include <QPointer>

#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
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

QCoro::Task<void> sendThenCountDown(CommunicationManager& link, AppRoot* root, CoreUi* ui, QPointer<QWidget> context,
                                    QString line, QString command) {
  diag(line);
  CurrentDeviceProvider* devices = root ? root->get<CurrentDeviceProvider>() : nullptr;
  const DeviceItemPtr device = devices ? devices->currentDevice() : nullptr;
  // The prefix and suffix go with the command whatever the model's prefix setting says.
  const std::optional<QString> prefix = device ? device->commandPrefix : std::nullopt;
  const std::optional<QString> suffix = device ? device->commandSuffix : std::nullopt;
  const bool sent = co_await link.sendCommand(command, prefix, suffix);
  if (!sent) {
    ToastService::showError(ui, rootText(root, QStringLiteral("gui_someCommandsFailedPleaseRetry")));
    co_return;
  }
  co_await link.showRestartDialog(context.data());
}
}  // namespace

void DialogService::showFactoryResetDialog(const AppServices& services, QWidget* context) {
  open(new FactoryResetDialog(services, windowOf(context)));
}

void DialogService::showRestartDialog(const AppServices& services, QWidget* context) {
  open(new device::RestartDialog(services, windowOf(context)));
}

void DialogService::showDisconnectDialog(const AppServices& services, QWidget* context) {
  open(new DisconnectDialog(services, windowOf(context)));
}

QCoro::Task<std::optional<bool>> DialogService::showImportConfigDialog(const AppServices& services, QWidget* context) {
  return ImportConfigDialog::show(services, context);
}

void DialogService::showSaveAsDialog(const AppServices& services, QWidget* context,
                                     std::function<QCoro::Task<void>()> onLoadConfig) {
  open(new SaveAsDialog(services, false, std::move(onLoadConfig), windowOf(context)));
}

QCoro::Task<void> DialogService::_factoryReset(const AppServices& services, QWidget* context) {
  return sendThenCountDown(*services.link, services.root, services.ui, context,
                           QStringLiteral("Factory resetting device..."), QStringLiteral("FACTORY"));
}

QCoro::Task<void> DialogService::_restart(const AppServices& services, QWidget* context) {
  return sendThenCountDown(*services.link, services.root, services.ui, context, QStringLiteral("Restarting device..."),
                           QStringLiteral("RESET"));
}
