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
  static Verdict analyzeResponse(const CommandItem& command, const QString& reply);
};
