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
void consoleLine(const QString& line);

// text with the user name and password of every URL in it left out ("http://user:pw@host/x" gives
// "http://host/x"). diag() and consoleLine() pass every line through it, so a server address typed with its
// credentials, and the network errors and request lines that quote it, never reach the log or the console.
QString withoutUrlCredentials(const QString& text);
