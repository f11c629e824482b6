#pragma once
#include <QString>

#include "core/app/toast_data.h"

class ToastNotificationManager;

// Success, information and error toasts from anywhere in the window, through the window's single stack.
// Texts come already translated. Never fails toward the caller.
class ToastService {
 public:
  static void showSuccess(const QString& text);
  static void showInfo(const QString& text);
  // Drops every "Exception: " when the text names an exception.
  static void showError(const QString& text);

  // The window's stack (CoreUi::toasts). Without one, toasts are only logged as lost.
  static ToastNotificationManager* manager();

 private:
  static void show(const QString& text, ToastType type);
};
