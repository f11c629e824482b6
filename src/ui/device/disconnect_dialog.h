#pragma once
#include <qcoro/qcorotask.h>

#include "ui/device/confirm_dialog.h"

// "Disconnect?": confirming closes the link, clears the configuration flags and replaces the device panel by
// "/connection". While the link is being closed the dialog cannot be dismissed, so the way out always ends on
// the connection page.
class DisconnectDialog : public ConfirmDialog {
  Q_OBJECT
 public:
  explicit DisconnectDialog(QWidget* parent);

  bool isDisconnecting() const { return m_disconnecting; }
  void reject() override;

 protected:
  void confirm() override;

 private:
  static QCoro::Task<void> disconnectAndLeave(DisconnectDialog* dialog);
  bool m_disconnecting = false;
};
