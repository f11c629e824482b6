#pragma once
#include <QString>

// Texts as one entry of the log shows them.
namespace log_line {

// text on one line: every character that would end a line or steer a terminal (CR, LF, the other control
// characters but the tab, U+2028 and U+2029) written as an escape ("\n", "\r", "\u2028", ...), so a text from
// outside (a server's message, a body, a file name) can never start a line of its own that looks like an entry.
// Backslashes stay as they are: Windows paths read as they are.
QString oneLine(const QString& text);

}  // namespace log_line
