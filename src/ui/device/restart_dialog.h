#pragma once
#include "core/app/app_services.h"
#include "ui/device/confirm_dialog.h"

namespace device {

// "Restart the device?": confirming closes it, then sends "RESET" and opens the restart countdown.
class RestartDialog : public ConfirmDialog {
  Q_OBJECT
 public:
  RestartDialog(const AppServices& services, QWidget* parent);

 protected:
  void confirm() override;

 private:
  AppServices m_services;
};

}  // namespace device
