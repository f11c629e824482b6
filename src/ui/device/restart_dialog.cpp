/*
 * Asks for confirmation with fixed texts, then starts the restart as a detached task.
 */
#include "ui/device/restart_dialog.h"

#include "core/app/detached_task.h"
#include "ui/device/dialog_service.h"

namespace device {

RestartDialog::RestartDialog(const AppServices& services, QWidget* parent)
    : ConfirmDialog(services.root, QStringLiteral("gui_restartDevice"), QStringLiteral("gui_restartWarning"),
                    QStringLiteral("gui_confirm"), false, parent),
      m_services(services) {}

void RestartDialog::confirm() {
  // Taken before closing: the task is tied to the parent, so it does not depend on this dialog.
  QWidget* context = parentWidget();
  accept();
  detachTask(context, "DialogService::_restart", DialogService::_restart(m_services, context));
}

}  // namespace device
