#pragma once
#include <QCoro/QCoroTask>
#include <QString>

class AppRoot;
class QWidget;

// The error box of an upload that broke off: the title "gui_uploadFailed", the message, no tips and one
// "gui_confirm" button, in the language of the window's root. Opens over context's window and completes when it
// is closed.
QCoro::Task<void> showUploadFailedDialog(AppRoot* root, QWidget* context, QString message);
