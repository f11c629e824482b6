#include "ui/api/network_error_handler.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <QPointer>
#include <chrono>

#include "core/app/app_services.h"
#include "core/app/core_ui.h"
#include "core/app/diagnostics.h"
#include "core/util/service_slot.h"
#include "ui/api/network_error_dialog.h"
#include "ui/shell/navigator.h"

struct NetworkErrorHandler::Showing {
  bool on = false;
  QPointer<NetworkErrorDialog> dialog;
};

namespace {
// Tells the waiting handler that its dialog is gone, closed or destroyed with its window.
class DialogGone : public QObject {
  Q_OBJECT
 signals:
  void gone();
};

ServiceSlot<NetworkErrorHandler> g_instance("NetworkErrorHandler");
}  // namespace

void NetworkErrorHandler::initInstance(const AppServices& services) {
  g_instance.create(new NetworkErrorHandler(*services.apiConfig, &services));
}

void NetworkErrorHandler::freeInstance() { g_instance.free(); }

NetworkErrorHandler& NetworkErrorHandler::instance() { return g_instance.get(); }

NetworkErrorHandler::NetworkErrorHandler(ApiConfig& config, const AppServices* services)
    : m_config(config), m_services(services), m_showing(std::make_shared<Showing>()) {}

NetworkErrorHandler::~NetworkErrorHandler() = default;

bool NetworkErrorHandler::isShowing() const { return m_showing->on; }

NetworkErrorDialog* NetworkErrorHandler::currentDialog() const { return m_showing->dialog.data(); }

QCoro::Task<void> NetworkErrorHandler::showNetworkErrorDialog(Checker checker) {
  const std::shared_ptr<Showing> showing = m_showing;
  ApiConfig& config = m_config;
  const AppServices* services = m_services;
  if (showing->on) co_return;
  showing->on = true;
  while (showing->on) {
    Navigator* navigator =
        qobject_cast<Navigator*>(services ? CoreUi::lookup(services->ui, &CoreUi::navigator) : nullptr);
    if (!navigator) {
      diag(QStringLiteral("Network error dialog not shown: no main window"));
      showing->on = false;
      break;
    }
    QPointer<NetworkErrorDialog> dialog =
        new NetworkErrorDialog(config, services ? services->root : nullptr, checker, navigator->window());
    showing->dialog = dialog;
    DialogGone watch;
    QObject::connect(dialog.data(), &QDialog::finished, &watch, &DialogGone::gone);
    QObject::connect(dialog.data(), &QObject::destroyed, &watch, &DialogGone::gone);
    dialog->open();
    co_await qCoro(&watch, &DialogGone::gone);
    const NetworkErrorDialog::Outcome outcome = dialog ? dialog->outcome() : NetworkErrorDialog::Outcome::none;
    if (dialog) dialog->deleteLater();
    showing->dialog = nullptr;
    if (outcome != NetworkErrorDialog::Outcome::none) {
      showing->on = false;
    } else {
      // Closed some other way: show it again once the event loop has settled (a window being torn down has
      // then unmounted its navigator).
      co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
  }
}

#include "network_error_handler.moc"
