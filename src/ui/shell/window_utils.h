#pragma once
#include <QSizeF>

class WindowManager;

// Sizes, frames and shows this process's window by window kind; each does nothing without a window.
class WindowUtils {
 public:
  // The login-sized frameless main window (also on each return to the login page).
  static void initLoginWindow(WindowManager* window, bool center);
  static void initCalcWindow(WindowManager* window);
  static void initCalcRecordWindow(WindowManager* window);
  // Sets the window size, then centres the window when center is true.
  static void resizeWindow(WindowManager* window, bool center, QSizeF size);
  static QSizeF getCurrentSize(const WindowManager* window);
  // The main window's work size over all displays; sets the title "Korvane" and returns the size.
  static QSizeF setHomePageSize(WindowManager* window);

 private:
  static void prepare(WindowManager* window, QSizeF size, bool center, bool resizable);
};
