/*
 * Asks before a factory reset; confirm closes the dialog and leaves command and countdown to a
 * detached DialogService task.
 */
#include "ui/device/factory_reset_dialog.h"

#include "core/app/detached_task.h"
#include "ui/device/dialog_service.h"

FactoryResetDialog::FactoryResetDialog(const AppServices& services, QWidget* parent)
    : ConfirmDialog(services.root, QStringLiteral("gui_factoryReset"), QStringLiteral("gui_factoryResetWarning"),
                    QStringLiteral("gui_confirm"), true, parent),
      m_services(services) {}

void FactoryResetDialog::confirm() {
  // The task gets the parent as its context, since this dialog is finished once accepted.
  QWidget* context = parentWidget();
  accept();
  detachTask(context, "DialogService::_factoryReset", DialogService::_factoryReset(m_services, context));
}
