#include "ui/connection/connection_screen.h"

#include <QWidget>

#include "core/app/detached_task.h"
#include "ui/apply/reconfigure_confirm_dialog.h"
#include "ui/connection/connection_dialogs.h"
#include "ui/shell/navigator.h"

// A page counts as shown from its construction until the navigator drops it (also while a page lies over it),
// so a flow started before the first frame still ends.
bool ConnectionScreen::isMounted(QObject* context) const { return context != nullptr; }

QCoro::Task<void> ConnectionScreen::showConnectionFailedDialog(QObject* context, int errorCode) {
  co_await ConnectionDialogs::showConnectionFailedDialog(qobject_cast<QWidget*>(context), m_root, errorCode);
}

void ConnectionScreen::showBluetoothConnectionFailedDialog(QObject* context) {
  detachTask(context, "ConnectionDialogs::showBluetoothConnectionFailedDialog",
             ConnectionDialogs::showBluetoothConnectionFailedDialog(qobject_cast<QWidget*>(context), m_root));
}

QCoro::Task<std::optional<bool>> ConnectionScreen::showReconfigureConfirmDialog(QObject* context, QString imei) {
  co_return co_await ReconfigureConfirmDialog::ask(m_root, qobject_cast<QWidget*>(context), imei);
}

void ConnectionScreen::showAlert(QObject* context, const QString& title, const QString& text, const QString& button) {
  detachTask(context, "ConnectionDialogs::showAlert",
             ConnectionDialogs::showAlert(qobject_cast<QWidget*>(context), title, text, button));
}

void ConnectionScreen::replaceRoute(QObject* context, const QString& route) {
  if (Navigator* navigator = Navigator::of(context)) navigator->pushReplacementNamed(route);
}
