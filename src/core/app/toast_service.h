#pragma once
#include <QString>

#include "core/app/toast_data.h"

class CoreUi;
class ToastNotificationManager;

// Success, information and error toasts from anywhere in the window, through the window's single stack.
// Texts come already translated. Never fails toward the caller.
class ToastService {
 public:
  // On the stack of ui, the window's screen from the services' bundle (CoreUi::toasts, read at each toast).
  // Without a screen or a stack, toasts are only logged as lost.
  static void showSuccess(CoreUi* ui, const QString& text);
  static void showInfo(CoreUi* ui, const QString& text);
  // Drops every "Exception: " when the text names an exception.
  static void showError(CoreUi* ui, const QString& text);
  static ToastNotificationManager* manager(CoreUi* ui);

 private:
  static void show(CoreUi* ui, const QString& text, ToastType type);
};
