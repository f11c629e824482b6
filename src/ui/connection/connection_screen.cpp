#include "ui/connection/connection_screen.h"

#include <QCoro/QCoroSignal>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "core/app/detached_task.h"
#include "ui/connection/connection_dialogs.h"
#include "ui/kit/dialog_box.h"
#include "ui/shell/navigator.h"

// A page counts as shown from its construction until the navigator drops it (also while a page lies over it),
// so a flow started before the first frame still ends.
bool ConnectionScreen::isMounted(QObject* context) const { return context != nullptr; }

QCoro::Task<void> ConnectionScreen::showConnectionFailedDialog(QObject* context, int errorCode) {
  co_await ConnectionDialogs::showConnectionFailedDialog(qobject_cast<QWidget*>(context), errorCode);
}

void ConnectionScreen::showBluetoothConnectionFailedDialog(QObject* context) {
  detachTask(context, "ConnectionDialogs::showBluetoothConnectionFailedDialog",
             ConnectionDialogs::showBluetoothConnectionFailedDialog(qobject_cast<QWidget*>(context)));
}

// Closed beside its buttons (Escape, the window's close) the question has no answer.
QCoro::Task<std::optional<bool>> ConnectionScreen::showReconfigureConfirmDialog(QObject* context) {
  QPointer<QMessageBox> box =
      new QMessageBox(QMessageBox::Question, dialog_box::text("gui_reconfigureTitle"),
                      dialog_box::text("gui_reconfigureTip"), QMessageBox::NoButton, qobject_cast<QWidget*>(context));
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* confirm = box->addButton(dialog_box::text("gui_confirm"), QMessageBox::AcceptRole);
  QPushButton* cancel = box->addButton(dialog_box::text("gui_cancel"), QMessageBox::RejectRole);
  QPointer<QPushButton> confirmed(confirm);
  QPointer<QPushButton> cancelled(cancel);
  std::optional<bool> answer;
  QObject::connect(box, &QMessageBox::buttonClicked, box, [&answer, confirmed, cancelled](QAbstractButton* button) {
    if (button == confirmed) answer = true;
    if (button == cancelled) answer = false;
  });
  box->open();
  co_await qCoro(box.data(), &QDialog::finished);
  co_return answer;
}

void ConnectionScreen::showAlert(QObject* context, const QString& title, const QString& text, const QString& button) {
  auto* box = new QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::NoButton, qobject_cast<QWidget*>(context));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->addButton(button, QMessageBox::AcceptRole);
  box->open();
}

void ConnectionScreen::replaceRoute(QObject* context, const QString& route) {
  auto* widget = qobject_cast<QWidget*>(context);
  Navigator* navigator = widget ? widget->window()->findChild<Navigator*>() : nullptr;
  if (!navigator) navigator = navigatorKey();
  if (navigator) navigator->pushReplacementNamed(route);
}
