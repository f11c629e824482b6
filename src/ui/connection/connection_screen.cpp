#include "ui/connection/connection_screen.h"

#include <QWidget>

#include "ui/connection/connection_dialogs.h"
#include "ui/shell/navigator.h"

bool ConnectionScreen::isMounted(QObject* context) const {
  const auto* widget = qobject_cast<QWidget*>(context);
  return widget && widget->isVisible();
}

QCoro::Task<void> ConnectionScreen::showConnectionFailedDialog(QObject* context, int errorCode) {
  co_await ConnectionDialogs::showConnectionFailedDialog(qobject_cast<QWidget*>(context), errorCode);
}

void ConnectionScreen::showBluetoothConnectionFailedDialog(QObject* context) {
  ConnectionDialogs::showBluetoothConnectionFailedDialog(qobject_cast<QWidget*>(context));
}

void ConnectionScreen::replaceRoute(QObject* context, const QString& route) {
  auto* widget = qobject_cast<QWidget*>(context);
  Navigator* navigator = widget ? widget->window()->findChild<Navigator*>() : nullptr;
  if (!navigator) navigator = navigatorKey();
  if (navigator) navigator->pushReplacementNamed(route);
}
