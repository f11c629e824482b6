#pragma once
#include "ui/device/confirm_dialog.h"

namespace device {

// "Restart the device?": confirming closes it, then sends "RESET" and opens the restart countdown.
class RestartDialog : public ConfirmDialog {
  Q_OBJECT
 public:
  explicit RestartDialog(QWidget* parent);

 protected:
  void confirm() override;
};

}  // namespace device
