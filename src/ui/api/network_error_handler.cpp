#include "ui/api/network_error_handler.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <QPointer>
#include <chrono>

#include "core/app/diagnostics.h"
#include "core/util/service_slot.h"
#include "ui/api/network_error_dialog.h"
#include "ui/shell/navigator.h"

namespace {
bool& showingRef() {
  static bool showing = false;
  return showing;
}

QPointer<NetworkErrorDialog>& dialogRef() {
  static QPointer<NetworkErrorDialog> dialog;
  return dialog;
}

// Tells the waiting handler that its dialog is gone, closed or destroyed with its window.
class DialogGone : public QObject {
  Q_OBJECT
 signals:
  void gone();
};

ServiceSlot<NetworkErrorHandler> g_instance("NetworkErrorHandler");
}  // namespace

void NetworkErrorHandler::initInstance() { g_instance.create(new NetworkErrorHandler()); }

void NetworkErrorHandler::freeInstance() { g_instance.free(); }

NetworkErrorHandler& NetworkErrorHandler::instance() { return g_instance.get(); }

bool NetworkErrorHandler::isShowing() { return showingRef(); }

NetworkErrorDialog* NetworkErrorHandler::currentDialog() { return dialogRef().data(); }

QCoro::Task<void> NetworkErrorHandler::showNetworkErrorDialog(Checker checker) {
  if (showingRef()) co_return;
  showingRef() = true;
  while (showingRef()) {
    Navigator* navigator = navigatorKey();
    if (!navigator) {
      diag(QStringLiteral("Network error dialog not shown: no main window"));
      showingRef() = false;
      break;
    }
    QPointer<NetworkErrorDialog> dialog = new NetworkErrorDialog(checker, navigator->window());
    dialogRef() = dialog;
    DialogGone watch;
    QObject::connect(dialog.data(), &QDialog::finished, &watch, &DialogGone::gone);
    QObject::connect(dialog.data(), &QObject::destroyed, &watch, &DialogGone::gone);
    dialog->open();
    co_await qCoro(&watch, &DialogGone::gone);
    const NetworkErrorDialog::Outcome outcome = dialog ? dialog->outcome() : NetworkErrorDialog::Outcome::none;
    if (dialog) dialog->deleteLater();
    dialogRef() = nullptr;
    if (outcome != NetworkErrorDialog::Outcome::none) {
      showingRef() = false;
    } else {
      // Closed some other way: show it again once the event loop has settled (a window being torn down has
      // then unmounted its navigator).
      co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
  }
}

#include "network_error_handler.moc"
