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

  // The window's stack; set by the wrapper that places it. Without one, toasts are only logged as lost.
  static void setManager(ToastNotificationManager* manager);
  // Clears the stack only when it is still this one (a later wrapper may have taken over).
  static void clearManager(ToastNotificationManager* manager);
  static ToastNotificationManager* manager();

 private:
  static void show(const QString& text, ToastType type);
};
