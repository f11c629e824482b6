#pragma once
#include <QList>
#include <QString>
#include <optional>

// One line of a saved log as the history shows it. A "[hh:mm:ss]" in the text (no fraction of a second) is its
// time; the first one found replaces the time given.
struct LogLine {
  QString text;
  bool isSend = false;
  std::optional<QString> timestamp;

  LogLine(QString text, bool isSend, std::optional<QString> timestamp = std::nullopt);

  // A log's text split at every line feed; a line is a sent one when it holds "[SEND]", or "Send" and "[".
  static QList<LogLine> parse(const QString& content);
  // The shown form: "[time] " when there is a time, "[SEND] " for a sent line, then the text without its time
  // and "[SEND]" marks, trimmed.
  QString shownText() const;
};
