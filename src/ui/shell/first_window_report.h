#pragma once
#include <QObject>

// For the start-up measure (bench/startup): with KORVANE_REPORT_FIRST_PAINT set, the moment the window system first
// shows one of the process's windows (its first expose: mapped and visible) prints "first window <ns>" (steady
// clock, CLOCK_MONOTONIC) to standard error, beside the login page's "first paint <ns>".
class FirstWindowReport : public QObject {
 public:
  // Watches the application's events from now until that moment when the variable is set; nothing otherwise.
  static void install();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using QObject::QObject;
};
