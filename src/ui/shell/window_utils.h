#pragma once
#include <QSizeF>

// Sizes, frames and shows this process's window (MainWindow) by window kind.
class WindowUtils {
 public:
  // The login-sized frameless main window (also on each return to the login page).
  static void initLoginWindow(bool center);
  static void initCalcWindow();
  static void initCalcRecordWindow();
  // Sets the window size, then centres the window when center is true.
  static void resizeWindow(bool center, QSizeF size);
  static QSizeF getCurrentSize();
  // The main window's work size over all displays; sets the title "Korvane" and returns the size.
  static QSizeF setHomePageSize();

 private:
  static void prepare(QSizeF size, bool center, bool resizable);
};
