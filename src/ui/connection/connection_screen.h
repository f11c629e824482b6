#pragma once
#include "core/connection/connection_ui.h"

class AppRoot;

// The connection flows' screen: the failure dialogs of this folder, the apply page's question and the navigator of
// the context's window.
class ConnectionScreen : public ConnectionUi {
 public:
  // root: the window's root, whose language the apply page's question speaks.
  explicit ConnectionScreen(AppRoot* root) : m_root(root) {}

  bool isMounted(QObject* context) const override;
  QCoro::Task<void> showConnectionFailedDialog(QObject* context, int errorCode) override;
  void showBluetoothConnectionFailedDialog(QObject* context) override;
  QCoro::Task<std::optional<bool>> showReconfigureConfirmDialog(QObject* context, QString imei) override;
  void showAlert(QObject* context, const QString& title, const QString& text, const QString& button) override;
  void replaceRoute(QObject* context, const QString& route) override;

 private:
  AppRoot* m_root;
};
