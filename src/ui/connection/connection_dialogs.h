#pragma once
#include <QCoro/QCoroTask>

class AppRoot;
class QWidget;

// The connection page's two failure dialogs: a serial port that did not open (its message chosen by the open's
// error code) and a Bluetooth device that did not connect. Both cover the context's window with a clear layer
// inside it holding the 450 px box; the serial one stays on a press beside the box, the Bluetooth one closes.
class ConnectionDialogs {
 public:
  // 170 (the port is busy) → "gui_serialPortInUseByOtherApp"; every other code (2 not found, 5 denied, −1 not
  // listed) → "gui_pleaseCheckDeviceConnectionSettings". Completes when the dialog has closed. Texts in root's
  // language.
  static QCoro::Task<void> showConnectionFailedDialog(QWidget* context, AppRoot* root, int errorCode);
  static QCoro::Task<void> showBluetoothConnectionFailedDialog(QWidget* context, AppRoot* root);
  // A title, a text and one button that closes it, as does a press beside the box.
  static QCoro::Task<void> showAlert(QWidget* context, QString title, QString text, QString button);
};
