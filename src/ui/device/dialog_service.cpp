#include "ui/device/dialog_service.h"

#include <QDialog>
#include <QPointer>

#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/common_flag_provider.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/current_device_provider.h"
#include "core/device/restart_command.h"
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

struct RestartRequest {
  QString line;
  QString command;
  QString refusedKey;      // "{0}": the device's reply
  QString unconfirmedKey;  // "{0}": the device's answer that is neither a success nor a refusal
  bool resetsSettings = false;
};

QCoro::Task<bool> sendAndJudge(CommunicationManager* link, QString command, DeviceItemPtr device,
                               RestartCommand::Outcome* outcome) {
  *outcome = co_await RestartCommand::send(*link, command, std::move(device));
  co_return outcome->goesOn();
}

// The countdown starts only once the device has not refused the command: the link ignores its reports from the
// send on, since a device that restarts at once drops its port before it could answer.
QCoro::Task<void> sendThenCountDown(CommunicationManager& link, AppRoot* root, CoreUi* ui, QPointer<QWidget> context,
                                    RestartRequest request) {
  diag(request.line);
  CurrentDeviceProvider* devices = root ? root->get<CurrentDeviceProvider>() : nullptr;
  const DeviceItemPtr device = devices ? devices->currentDevice() : nullptr;
  if (link.isRestarting()) {
    // The flow in progress logs and ignores the request; nothing is sent twice.
    co_await link.showRestartDialog(context.data());
    co_return;
  }
  RestartCommand::Outcome outcome;
  if (link.isConnected()) {
    // A named function, not a temporary in the awaited call: GCC 12 destroys such a temporary's captures twice.
    const std::function<QCoro::Task<bool>()> goAhead = [&link, command = request.command, device, &outcome] {
      return sendAndJudge(&link, command, device, &outcome);
    };
    co_await link.showRestartDialog(context.data(), goAhead);
  } else {
    outcome = co_await RestartCommand::send(link, request.command, device);  // refused at once, and logged
  }
  // Settings the device reset are no longer what the configuration pages read.
  CommonFlagProvider* flags = root ? root->get<CommonFlagProvider>() : nullptr;
  if (outcome.sent && request.resetsSettings && flags) flags->forgetPageValues(request.command);
  if (outcome.busy) {
    ToastService::showError(ui, rootText(root, QStringLiteral("gui_deviceLinkBusy")));
  } else if (!outcome.sent) {
    ToastService::showError(ui, rootText(root, QStringLiteral("gui_someCommandsFailedPleaseRetry")));
  } else if (outcome.refusal) {
    diag(request.command + QStringLiteral(" refused by the device: ") + *outcome.refusal);
    ToastService::showError(ui, rootText(root, request.refusedKey, {*outcome.refusal}));
  } else if (outcome.unconfirmed) {
    diag(request.command + QStringLiteral(" not confirmed by the device: ") + *outcome.unconfirmed);
    ToastService::showError(ui, rootText(root, request.unconfirmedKey, {*outcome.unconfirmed}));
  }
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

QCoro::Task<std::optional<bool>> DialogService::showImportConfigDialog(const AppServices& services, QWidget* context,
                                                                       QString keptFile, QString why,
                                                                       QString* importedFile) {
  return ImportConfigDialog::show(services, context, std::move(keptFile), std::move(why), importedFile);
}

void DialogService::showSaveAsDialog(const AppServices& services, QWidget* context,
                                     SaveAsDialogState::LoadConfig onLoadConfig) {
  open(new SaveAsDialog(services, false, std::move(onLoadConfig), windowOf(context)));
}

QCoro::Task<void> DialogService::_factoryReset(const AppServices& services, QWidget* context) {
  return sendThenCountDown(
      *services.link, services.root, services.ui, context,
      {QStringLiteral("Factory resetting device..."), QStringLiteral("FACTORY"),
       QStringLiteral("gui_factoryResetRefused"), QStringLiteral("gui_factoryResetUnconfirmed"), true});
}

QCoro::Task<void> DialogService::_restart(const AppServices& services, QWidget* context) {
  return sendThenCountDown(*services.link, services.root, services.ui, context,
                           {QStringLiteral("Restarting device..."), QStringLiteral("RESET"),
                            QStringLiteral("gui_restartRefused"), QStringLiteral("gui_restartUnconfirmed")});
}
