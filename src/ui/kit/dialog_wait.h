#pragma once
#include <QCoro/QCoroTask>

class QDialog;

namespace dialog_wait {
// Opens the dialog window-modally and completes when it has finished or has been destroyed with its window.
QCoro::Task<void> openAndWait(QDialog* dialog);
}  // namespace dialog_wait
