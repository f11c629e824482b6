/*
 * Picks the platform's tools at compile time and builds them on first use.
 */
#include "core/app/windows_tools.h"

#include "core/app/linux_windows_tools.h"
#include "core/app/win32_windows_tools.h"

WindowsTools& WindowsTools::platform() {
#ifdef Q_OS_WIN
  static Win32WindowsTools tools;
#else
  static LinuxWindowsTools tools;
#endif
  return tools;
}
