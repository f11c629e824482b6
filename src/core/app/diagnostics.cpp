#include "core/app/diagnostics.h"

#include <cstdio>

namespace {
DiagnosticSink& sinkRef() {
  static DiagnosticSink sink;
  return sink;
}

// Where a URL's authority (user info, host, port) ends: its path, query or fragment, or the text around it.
bool endsAuthority(QChar c) {
  switch (c.unicode()) {
    case '/':
    case '\\':
    case '?':
    case '#':
    case '"':
    case '\'':
    case '<':
    case '>': return true;
    default: return c.isSpace();
  }
}

const QLatin1String kSchemeEnd("://");
}  // namespace

QString withoutUrlCredentials(const QString& text) {
  qsizetype scheme = text.indexOf(kSchemeEnd);
  if (scheme < 0) return text;
  QString safe = text;
  while (scheme >= 0) {
    const qsizetype start = scheme + kSchemeEnd.size();
    qsizetype end = start;
    while (end < safe.size() && !endsAuthority(safe[end])) ++end;
    // The last "@": a password typed with an "@" of its own goes as well.
    const qsizetype at = end > start ? safe.lastIndexOf(QLatin1Char('@'), end - 1) : -1;
    if (at >= start) {
      safe.remove(start, at + 1 - start);
      end -= at + 1 - start;
    }
    scheme = safe.indexOf(kSchemeEnd, end);
  }
  return safe;
}

void consoleLine(const QString& line) {
  const QByteArray bytes = withoutUrlCredentials(line.trimmed()).toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void diag(const QString& line) {
  if (sinkRef()) {
    sinkRef()(withoutUrlCredentials(line));
  } else {
    consoleLine(line);
  }
}

DiagnosticSink setDiagnosticSink(DiagnosticSink sink) {
  DiagnosticSink previous = std::move(sinkRef());
  sinkRef() = std::move(sink);
  return previous;
}
