#pragma once
#include <QString>

#include "core/runner/command_item.h"

// Whether an accepted reply reports success. Success words win over failure words, so a reply holding both
// "error" and "ok" is a success; devices rely on that. Pure.
class ReplyJudge {
 public:
  struct Verdict {
    bool success = false;
    QString reason;  // for the log line
  };
  // A refusal fails every command, a query too; a query also fails on a reply without a value (a bare "OK", its
  // echo and "OK"): whatever it was meant to read was not read.
  static Verdict analyzeResponse(const CommandItem& command, const QString& reply);
  // The reply holds something beyond the command's echo and closing lines (its line ends masked as "." or not).
  static bool holdsValue(const CommandItem& command, const QString& reply);
  // A bare refusal: nothing but "ERROR" or "FAIL" (any case) with blanks, line ends (masked as ".") and the
  // device's "#" framing around it ("ERROR#", " fail.# "). It answers whatever command waits, so the runner ends
  // that command with it at once.
  static bool isRefusal(const QString& reply);
  // A line that closes a reply: a bare "OK" or a bare refusal (framing around it as for isRefusal).
  static bool endsReply(const QString& line);
  // The reply without the blanks, line ends (masked as ".") and "#" around it.
  static QString bareText(const QString& reply);
};
