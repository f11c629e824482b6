#include "ui/link/link_recovery_dialogs.h"

#include <QWidget>

#include "core/api/language_provider.h"
#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/detached_task.h"
#include "core/link/communication_manager.h"
#include "ui/kit/restart_dialog.h"
#include "ui/link/connection_failed_dialog.h"
#include "ui/link/reconnect_dialog.h"
#include "ui/shell/navigator.h"

LanguageProvider* LinkRecoveryDialogs::language() const { return m_root ? m_root->get<LanguageProvider>() : nullptr; }

bool LinkRecoveryDialogs::isMounted(QObject* context) const {
  const auto* widget = qobject_cast<QWidget*>(context);
  return widget ? widget->isVisible() : context != nullptr;
}

namespace {
QWidget* windowOf(QObject* context) {
  auto* widget = qobject_cast<QWidget*>(context);
  return widget ? widget->window() : nullptr;
}
}  // namespace

void LinkRecoveryDialogs::showReconnectDialog(QObject* context) {
  m_reconnectWindow = windowOf(context);
  detachTask(context, "ReconnectDialog::show", ReconnectDialog::show(qobject_cast<QWidget*>(context), language()));
}

void LinkRecoveryDialogs::hideReconnectDialog() { ReconnectDialog::hide(m_reconnectWindow); }

void LinkRecoveryDialogs::showConnectionFailedDialog(QObject* context, bool hideRetry, std::function<void()> onRetry,
                                                     std::function<void()> onReturn) {
  m_failedWindow = windowOf(context);
  detachTask(context, "ConnectionFailedDialog::show",
             ConnectionFailedDialog::show(qobject_cast<QWidget*>(context), m_root, hideRetry, std::move(onRetry),
                                          std::move(onReturn)));
}

void LinkRecoveryDialogs::hideConnectionFailedDialog() { ConnectionFailedDialog::hide(m_failedWindow); }

// The calls without a context act on the navigator of the link's screen.
Navigator* LinkRecoveryDialogs::screenNavigator() const { return Navigator::of(m_link.navigator()); }

void LinkRecoveryDialogs::returnToConnectionPage(QObject* context) {
  if (Navigator* navigator = Navigator::of(context)) navigator->popUntilHomeThenPushConnection();
}

bool LinkRecoveryDialogs::canGoBack() {
  Navigator* navigator = screenNavigator();
  return navigator && navigator->routeNames().size() > 1;
}

void LinkRecoveryDialogs::goBack() {
  if (Navigator* navigator = screenNavigator()) navigator->pop();
}

void LinkRecoveryDialogs::openAlone(const QString& route) {
  if (Navigator* navigator = screenNavigator()) navigator->pushNamedAndRemoveAll(route);
}

void LinkRecoveryDialogs::openAloneOn(QObject* context, const QString& route) {
  if (Navigator* navigator = Navigator::of(context)) navigator->pushNamedAndRemoveAll(route);
}

QCoro::Task<void> LinkRecoveryDialogs::showRestartDialog(QObject* context,
                                                         std::function<QCoro::Task<bool>()> onComplete) {
  // "gui_willReconnectSoon" shows unless the link is serial: a serial link reopens the port itself when the count
  // has run out. The dialog may outlast this object: its callbacks hold the link and the root themselves.
  auto texts = [&link = m_link, root = m_root]() -> kit::RestartDialog::Texts {
    return {.counting =
                [root](int seconds) {
                  return rootText(root, QStringLiteral("gui_restartingDeviceWaitSeconds"), {QString::number(seconds)});
                },
            .completed = rootText(root, QStringLiteral("gui_restartSuccessful")),
            .notBack = rootText(root, QStringLiteral("gui_restartNotBack")),
            .ok = rootText(root, QStringLiteral("gui_blueToothOkButton")),
            .reconnect = rootText(root, QStringLiteral("gui_willReconnectSoon")),
            .showReconnect = link.connectionType() != ConnectionType::serial};
  };
  // The countdown is redrawn when the language changes and whenever the device link notifies.
  auto refreshOnChanges = [&link = m_link, provider = language()](kit::RestartDialog* dialog) {
    if (provider) QObject::connect(provider, &LanguageProvider::changed, dialog, &kit::RestartDialog::refreshTexts);
    QObject::connect(&link, &CommunicationManager::changed, dialog, &kit::RestartDialog::refreshTexts);
  };
  // The end shows once the link knows whether the device came back. A named variable, not a temporary in the
  // awaited call: GCC 12 destroys such a temporary's captures twice.
  kit::RestartDialog::Options options{
      .texts = texts,
      .onComplete =
          [&link = m_link, onComplete = std::move(onComplete)](std::function<void(bool)> report) {
            detachTask(&link, "LinkRecoveryDialogs::restartEnd", onComplete(), std::move(report));
          },
      .onOpened = refreshOnChanges};
  co_await kit::RestartDialog::show(qobject_cast<QWidget*>(context), std::move(options));
}
