#include "core/app/diagnostics.h"

#include <cstdio>

#include "core/util/web_address.h"

namespace {
DiagnosticSink& sinkRef() {
  static DiagnosticSink sink;
  return sink;
}

// Every address a line quotes loses its user part, and so does whatever follows a "//" up to an "@" before the next
// path: a server's text quoted by any line (an error, a message, a body) is cut the same way, whatever its shape.
QString safeLine(const QString& line) { return web_address::quoted(web_address::shownInText(line)); }
}  // namespace

void consoleLine(const QString& line) {
  const QByteArray bytes = safeLine(line.trimmed()).toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void diag(const QString& line) {
  if (sinkRef()) {
    sinkRef()(safeLine(line));
  } else {
    consoleLine(line);
  }
}

DiagnosticSink setDiagnosticSink(DiagnosticSink sink) {
  DiagnosticSink previous = std::move(sinkRef());
  sinkRef() = std::move(sink);
  return previous;
}
