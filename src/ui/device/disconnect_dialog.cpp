/*
 * Asks before ending a connection and then carries it out. confirm locks the dialog and starts
 * disconnectAndLeave, which waits for the link to close, resets the configuration flags, closes
 * the dialog and sends the navigator to "/connection". Until the link has closed, reject does
 * nothing.
 */
#include "ui/device/disconnect_dialog.h"

#include <QPointer>

#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/common_flag_provider.h"
#include "core/app/detached_task.h"
#include "core/link/communication_manager.h"
#include "ui/kit/common_button.h"
#include "ui/shell/navigator.h"

DisconnectDialog::DisconnectDialog(const AppServices& services, QWidget* parent)
    : ConfirmDialog(services.root,
                    services.link->connectionType() == ConnectionType::bluetooth
                        ? QStringLiteral("gui_disconnectBluetooth")
                        : QStringLiteral("gui_disconnectSerialport"),
                    QStringLiteral("gui_disconnectWarning"), QStringLiteral("gui_disconnect"), true, parent),
      m_link(*services.link),
      m_root(services.root) {}

void DisconnectDialog::reject() {
  if (!m_disconnecting) ConfirmDialog::reject();
}

void DisconnectDialog::confirm() {
  if (m_disconnecting) return;
  m_disconnecting = true;
  confirmButton()->setEnabled(false);
  cancelButton()->setEnabled(false);
  detachTask(this, "DisconnectDialog::disconnectAndLeave", disconnectAndLeave(this));
}

QCoro::Task<void> DisconnectDialog::disconnectAndLeave(DisconnectDialog* dialog) {
  // The dialog may be destroyed during the await. The root is therefore copied out before it, so
  // the flags are reset in either case, and the dialog is reached only through the guard
  // afterwards.
  QPointer<DisconnectDialog> guard(dialog);
  AppRoot* root = dialog->m_root;
  co_await dialog->m_link.disconnect();
  if (root) {
    if (CommonFlagProvider* flags = root->get<CommonFlagProvider>()) flags->resetConfigFlags();
  }
  if (!guard || !guard->isVisible()) co_return;
  guard->m_disconnecting = false;
  guard->accept();
  if (Navigator* navigator = Navigator::of(guard)) {
    // When pop reports false, "/connection" becomes the only route instead of going on top of the
    // others.
    if (navigator->pop()) {
      navigator->pushNamed(QStringLiteral("/connection"));
    } else {
      navigator->pushNamedAndRemoveAll(QStringLiteral("/connection"));
    }
  }
}
