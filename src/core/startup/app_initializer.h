#pragma once
#include <qcoro/qcorotask.h>
#include <QString>

// The main window's start-up services: the leftovers of interrupted saves removed, the server settings (reset
// on request by "./resetapi.txt"), the calculator folder moved aside into "./CalcConfigBackup", and the image
// cache. It sits above core/app and core/api, which it wires together; neither of them includes it.
class AppInitializer {
 public:
  // Never fails: every failure is written as a diagnostic line.
  static QCoro::Task<void> initializeAll();

 private:
  // Temporary files of saves that a kill or a crash cut short, in the folders the tool saves to.
  static void removeInterruptedSaves();
  static QCoro::Task<void> initApiConfigurator();
  static QCoro::Task<void> initImageCacheManager();
  static QCoro::Task<void> moveCalcConfigAside();
};
