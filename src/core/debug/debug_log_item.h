#pragma once
#include <QString>

// One line of the debug log. time is the local wall-clock time of the append, "HH:mm:ss.zzz".
struct DebugLogItem {
  QString time;
  QString text;  // sent lines begin with "[SEND] "
  bool isSend = false;
  bool isHovered = false;
  // A sent line whose command never left: the device link refused it (no link, a failed write).
  bool sendFailed = false;

  // "HH:mm:ss.zzz" of a time of day given in milliseconds since midnight.
  static QString formatTime(int msecsOfDay);
  // The line as a saved log holds it: "[" + time + "]" + three blanks + text, a failed send's "[SEND] " written
  // "[SEND FAILED] " so that the saved log never shows it as sent.
  QString savedLine() const;
  // The text a row shows: a sent line without its first "[SEND] ".
  QString shownText() const;
};
