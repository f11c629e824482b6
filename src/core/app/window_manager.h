#pragma once
#include <QSize>
#include <QString>

// What the core asks of this process's window (the UI implements it; CoreUi::windowManager hands it out).
class WindowManager {
 public:
  virtual ~WindowManager() = default;
  // Centres the window on its display.
  virtual void centerWindow() = 0;
  // Closes the window, which ends this window's process.
  virtual void closeWindow() = 0;
  // Shows the window, brings it to the front and focuses it.
  virtual void showWindow() = 0;
  virtual QSize windowSize() const = 0;
  virtual void resizeWindow(QSize size) = 0;
  virtual void setMinimumWindowSize(QSize size) = 0;
  // Whether the user may resize the window (read by the title bar and the resize grips).
  virtual void setResizable(bool resizable) = 0;
  virtual void setWindowTitleText(const QString& title) = 0;
};
