#include "ui/device/restart_dialog.h"

#include "ui/device/dialog_service.h"

namespace device {

RestartDialog::RestartDialog(QWidget* parent)
    : ConfirmDialog(QStringLiteral("gui_restartDevice"), QStringLiteral("gui_restartWarning"),
                    QStringLiteral("gui_confirm"), false, parent) {}

void RestartDialog::confirm() {
  QWidget* context = parentWidget();
  accept();
  DialogService::_restart(context);
}

}  // namespace device
