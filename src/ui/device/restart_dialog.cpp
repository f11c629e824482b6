#include "ui/device/restart_dialog.h"

#include "core/app/detached_task.h"
#include "ui/device/dialog_service.h"

namespace device {

RestartDialog::RestartDialog(QWidget* parent)
    : ConfirmDialog(QStringLiteral("gui_restartDevice"), QStringLiteral("gui_restartWarning"),
                    QStringLiteral("gui_confirm"), false, parent) {}

void RestartDialog::confirm() {
  QWidget* context = parentWidget();
  accept();
  detachTask(context, "DialogService::_restart", DialogService::_restart(context));
}

}  // namespace device
