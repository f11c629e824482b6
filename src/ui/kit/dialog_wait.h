#pragma once
#include <QCoro/QCoroTask>
#include <functional>

class QDialog;
class QWidget;

namespace dialog_wait {
// Opens the dialog window-modally and completes when it has finished or has been destroyed with its window.
QCoro::Task<void> openAndWait(QDialog* dialog);
// The dialog of window's top-level window for which shown holds, among its direct children (with no window, among
// the top-level dialogs of their own); nullptr when none. Dialogs shown one at a time per window find theirs so.
QWidget* shownIn(QWidget* window, const std::function<bool(QWidget*)>& shown);
}  // namespace dialog_wait
