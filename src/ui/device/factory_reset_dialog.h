#pragma once
#include "ui/device/confirm_dialog.h"

// "Factory reset?": confirming closes it, then sends "FACTORY" and opens the restart countdown.
class FactoryResetDialog : public ConfirmDialog {
  Q_OBJECT
 public:
  explicit FactoryResetDialog(QWidget* parent);

 protected:
  void confirm() override;
};
