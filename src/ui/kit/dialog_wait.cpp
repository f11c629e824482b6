/*
 * Lets a coroutine wait for a dialog to go away, and finds a dialog already shown for a window by
 * testing its direct children with the caller's predicate.
 */
#include "ui/kit/dialog_wait.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QPointer>

namespace {
// One signal for both ways a dialog goes: finished, or destroyed with its parent window.
class DialogGone : public QObject {
  Q_OBJECT
 signals:
  void gone();
};
}  // namespace

namespace dialog_wait {

QCoro::Task<void> openAndWait(QDialog* dialog) {
  QPointer<QDialog> guard = dialog;
  // Lives in the coroutine's frame across the wait, and its destruction drops both connections, so
  // a dialog destroyed after finishing signals nothing here.
  DialogGone watch;
  QObject::connect(dialog, &QDialog::finished, &watch, &DialogGone::gone);
  QObject::connect(dialog, &QObject::destroyed, &watch, &DialogGone::gone);
  dialog->open();
  co_await qCoro(&watch, &DialogGone::gone);
}

QWidget* shownIn(QWidget* window, const std::function<bool(QWidget*)>& shown) {
  QWidget* top = window ? window->window() : nullptr;
  const QList<QWidget*> candidates =
      top ? top->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly) : QApplication::topLevelWidgets();
  for (QWidget* widget : candidates) {
    // topLevelWidgets() also lists dialogs that have a parent; without a window those are left
    // out, as they belong to another window.
    if ((top || !widget->parentWidget()) && shown(widget)) return widget;
  }
  return nullptr;
}

}  // namespace dialog_wait

#include "dialog_wait.moc"
