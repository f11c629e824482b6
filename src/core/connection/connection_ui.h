#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

// What the connection flows need of the screen: their failure dialogs, the apply page's questions and the route
// change that opens the device panel. The flows keep the decisions; the screen (CoreUi::connectionUi) holds the
// window's implementation, tests a recording one. A context is the page widget that started the flow.
class ConnectionUi {
 public:
  virtual ~ConnectionUi() = default;

  // The context still shows on screen.
  virtual bool isMounted(QObject* context) const = 0;
  // The serial port failed to open with this code; completes when the dialog has closed.
  virtual QCoro::Task<void> showConnectionFailedDialog(QObject* context, int errorCode) = 0;
  // A Bluetooth device failed to connect; returns at once.
  virtual void showBluetoothConnectionFailedDialog(QObject* context) = 0;
  // Whether the device of this IMEI, already run on the apply page, is to be configured again: true, false, or none
  // when the question was closed beside it.
  virtual QCoro::Task<std::optional<bool>> showReconfigureConfirmDialog(QObject* context, QString imei) = 0;
  // A message with one button that closes it, as does a press beside it; returns at once.
  virtual void showAlert(QObject* context, const QString& title, const QString& text, const QString& button) = 0;
  // The route replaces the context's page on its navigator.
  virtual void replaceRoute(QObject* context, const QString& route) = 0;
};
