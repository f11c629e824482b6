#include "core/util/safe_file_name.h"

QString safeFileName(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const bool keep = c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('.') ||
                      c == QLatin1Char('_') || c == QLatin1Char('-') || c.isMark();
    out.append(keep ? c : QLatin1Char('_'));
  }
  while (!out.isEmpty() && (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' ')))) {
    out[out.size() - 1] = QLatin1Char('_');
  }
  if (out.isEmpty()) return QStringLiteral("_");
  return out;
}
