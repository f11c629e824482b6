#include "core/app/diagnostics.h"

#include <cstdio>

#include "core/util/log_line.h"
#include "core/util/web_address.h"

namespace {
DiagnosticSink& sinkRef() {
  static DiagnosticSink sink;
  return sink;
}
}  // namespace

void consoleLine(const QString& line) {
  const QByteArray bytes = log_line::oneLine(web_address::shownInText(line.trimmed())).toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void diag(const QString& line) {
  if (sinkRef()) {
    sinkRef()(log_line::oneLine(web_address::shownInText(line)));
  } else {
    consoleLine(line);
  }
}

DiagnosticSink setDiagnosticSink(DiagnosticSink sink) {
  DiagnosticSink previous = std::move(sinkRef());
  sinkRef() = std::move(sink);
  return previous;
}
