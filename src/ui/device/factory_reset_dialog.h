#pragma once
#include "core/app/app_services.h"
#include "ui/device/confirm_dialog.h"

// "Factory reset?": confirming closes it, then sends "FACTORY" and opens the restart countdown.
class FactoryResetDialog : public ConfirmDialog {
  Q_OBJECT
 public:
  FactoryResetDialog(const AppServices& services, QWidget* parent);

 protected:
  void confirm() override;

 private:
  AppServices m_services;
};
