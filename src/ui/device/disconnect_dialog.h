#pragma once
#include <qcoro/qcorotask.h>

#include "ui/device/confirm_dialog.h"

class AppRoot;
class CommunicationManager;
struct AppServices;

// "Disconnect?": confirming closes the link, clears the configuration flags and replaces the device panel by
// "/connection". While the link is being closed the dialog cannot be dismissed, so the way out always ends on
// the connection page.
class DisconnectDialog : public ConfirmDialog {
  Q_OBJECT
 public:
  // services: the window's, with its root.
  DisconnectDialog(const AppServices& services, QWidget* parent);

  bool isDisconnecting() const { return m_disconnecting; }
  void reject() override;

 protected:
  void confirm() override;

 private:
  static QCoro::Task<void> disconnectAndLeave(DisconnectDialog* dialog);
  CommunicationManager& m_link;
  AppRoot* m_root;
  bool m_disconnecting = false;
};
