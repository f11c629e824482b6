#pragma once
#include <QString>

// Texts as one entry of the log shows them.
namespace log_line {

// text on one line: every character that would end a line or steer a terminal (CR, LF, the other control
// characters but the tab, U+2028 and U+2029) written as an escape ("\n", "\r", "\u2028", ...), so a text from
// outside (a server's message, a body, a file name) can never start a line of its own that looks like an entry.
// Backslashes stay as they are: Windows paths read as they are.
QString oneLine(const QString& text);

// text cut to its first `chars` characters (never between the two halves of a surrogate pair) and the length of the
// whole said after them: "<start> ... (123456 bytes in all)". A text of at most `chars` characters stays whole.
// totalBytes is the whole's length as it came (a body's bytes); utf8Size() gives it for a text.
QString cut(const QString& text, qsizetype chars, qsizetype totalBytes);

// The length of text in UTF-8, without encoding it.
qsizetype utf8Size(QStringView text);

}  // namespace log_line
