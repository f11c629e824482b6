#pragma once
#include <QDateTime>
#include <QString>

#include "core/runner/command_item.h"

// Whether a received text is the reply of the command whose reply is awaited. Devices also send status
// reports, echoes and late replies on the same link; these rules tell them apart and are kept exactly as the
// devices expect them. Pure: every input is an argument.
class ReplyMatcher {
 public:
  struct Decision {
    bool accepted = false;
    int score = 0;
    QString reason;  // for the log line
  };

  // lenient accepts any visible text; standard accepts at the first checkpoint reached; strict adds up
  // every term and needs 3.
  enum Strictness { lenient = 0, standard = 1, strict = 2 };

  // command: the item whose reply is awaited (nullptr: none). now: the clock to age the command by.
  static Decision match(const QString& candidate, const CommandItem* command, int strictness,
                        int responseTimeWindowSeconds, const QDateTime& now);

  // The lower-cased text holds "ok" and neither "error" nor "fail".
  static bool isGenericOkResponse(const QString& text);
  // The text without CR, LF, tab and blank is "ok" or "ok." in any case.
  static bool isPureOkResponse(const QString& text);
  // The command text without "#", CR and LF, trimmed, up to the first ":" (else the first ","), trimmed.
  static QString extractCommandName(const QString& commandContent);
  // The format up to the first ":" (else the first ","), trimmed.
  static QString extractFormatPrefix(const QString& responseFormat);
};
