#include "ui/link/link_recovery_dialogs.h"

#include <QWidget>

#include "core/app/detached_task.h"
#include "ui/kit/restart_dialog.h"
#include "ui/link/connection_failed_dialog.h"
#include "ui/link/reconnect_dialog.h"
#include "ui/shell/navigator.h"

bool LinkRecoveryDialogs::isMounted(QObject* context) const {
  const auto* widget = qobject_cast<QWidget*>(context);
  return widget ? widget->isVisible() : context != nullptr;
}

void LinkRecoveryDialogs::showReconnectDialog(QObject* context) {
  detachTask(context, "ReconnectDialog::show", ReconnectDialog::show(qobject_cast<QWidget*>(context)));
}

void LinkRecoveryDialogs::hideReconnectDialog() { ReconnectDialog::hide(); }

void LinkRecoveryDialogs::showConnectionFailedDialog(QObject* context, bool hideRetry, std::function<void()> onRetry,
                                                     std::function<void()> onReturn) {
  detachTask(context, "ConnectionFailedDialog::show",
             ConnectionFailedDialog::show(qobject_cast<QWidget*>(context), hideRetry, std::move(onRetry),
                                          std::move(onReturn)));
}

void LinkRecoveryDialogs::hideConnectionFailedDialog() { ConnectionFailedDialog::hide(); }

Navigator* LinkRecoveryDialogs::navigatorOf(QObject* context) {
  if (auto* navigator = qobject_cast<Navigator*>(context)) return navigator;
  if (auto* widget = qobject_cast<QWidget*>(context)) return widget->window()->findChild<Navigator*>();
  return nullptr;
}

void LinkRecoveryDialogs::returnToConnectionPage(QObject* context) {
  if (Navigator* navigator = navigatorOf(context)) navigator->popUntilHomeThenPushConnection();
}

bool LinkRecoveryDialogs::canGoBack() { return navigatorKey() && navigatorKey()->routeNames().size() > 1; }

void LinkRecoveryDialogs::goBack() {
  if (Navigator* navigator = navigatorKey()) navigator->pop();
}

void LinkRecoveryDialogs::openAlone(const QString& route) {
  if (Navigator* navigator = navigatorKey()) navigator->pushNamedAndRemoveAll(route);
}

void LinkRecoveryDialogs::openAloneOn(QObject* context, const QString& route) {
  if (Navigator* navigator = navigatorOf(context)) navigator->pushNamedAndRemoveAll(route);
}

QCoro::Task<void> LinkRecoveryDialogs::showRestartDialog(QObject* context, std::function<void()> onComplete) {
  co_await kit::RestartDialog::show(qobject_cast<QWidget*>(context), std::move(onComplete));
}
