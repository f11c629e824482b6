#pragma once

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
};
