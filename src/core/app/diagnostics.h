#pragma once
#include <QString>
#include <functional>

// Every diagnostic line of a window goes through diag(). Until a sink is set (the main window attaches
// the application log at start-up) lines go to the console only.
void diag(const QString& line);

using DiagnosticSink = std::function<void(const QString&)>;
// Returns the previous sink, so a caller (a test) can put it back.
DiagnosticSink setDiagnosticSink(DiagnosticSink sink);
// Writes a line to the console (standard output, never the log), trimmed of white space at both ends.
// Both drop the user name and password of every address a line quotes (web_address::shownInText), and whatever
// follows a "//" up to an "@" before the next path (web_address::shownValue), so neither a server address typed with
// its credentials nor a server's message quoted by any line, whatever the shape of its user part, reaches the log or
// the console. And both write a line as one line (log_line::oneLine): a line break inside a text it quotes cannot start
// a line that looks like an entry of its own. A line is at most 16,384 characters long (a longer one is written as its
// start and its whole length: "... (1048590 bytes in all)"); the console gives the log's lines room for their time
// stamp.
void consoleLine(const QString& line);
