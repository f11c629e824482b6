#include "core/app/diagnostics.h"

#include <cstdio>

#include "core/util/log_line.h"
#include "core/util/web_address.h"

namespace {
DiagnosticSink& sinkRef() {
  static DiagnosticSink sink;
  return sink;
}

// A line holds at most this many characters: a server's message of any size (up to the largest answer read) is
// written as its start and its whole length, as the trace writes a body.
constexpr qsizetype kLineChars = 16 * 1024;
// The console also shows each line of the log with the log's time stamp in front: room for that stamp, so a line
// already cut for the log is not cut again.
constexpr qsizetype kConsoleLineChars = kLineChars + 128;

// Every address a line quotes loses its user part, and so does whatever follows a "//" up to an "@" before the next
// path: a server's text quoted by any line (an error, a message, a body) is cut the same way, whatever its shape.
// The whole line is read before it is cut to its length, so no cut leaves the start of a user part behind.
QString safeLine(const QString& line, qsizetype chars) {
  const QString safe = web_address::quoted(web_address::shownInText(line));
  return safe.size() <= chars ? safe : log_line::cut(safe, chars, log_line::utf8Size(safe));
}

void writeToConsole(const QString& safe) {
  const QByteArray bytes = safe.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}
}  // namespace

void consoleLine(const QString& line) { writeToConsole(safeLine(line.trimmed(), kConsoleLineChars)); }

void diag(const QString& line) {
  if (sinkRef()) {
    sinkRef()(safeLine(line, kLineChars));
  } else {
    writeToConsole(safeLine(line.trimmed(), kLineChars));
  }
}

DiagnosticSink setDiagnosticSink(DiagnosticSink sink) {
  DiagnosticSink previous = std::move(sinkRef());
  sinkRef() = std::move(sink);
  return previous;
}
