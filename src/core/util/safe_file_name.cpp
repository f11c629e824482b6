#include "core/util/safe_file_name.h"

#include <QCryptographicHash>

namespace {
// An extension is a short run of ASCII letters and digits after the last dot (not a leading one).
qsizetype extensionDot(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const qsizetype length = name.size() - dot - 1;
  if (dot <= 0 || length < 1 || length > 10) return -1;
  for (qsizetype i = dot + 1; i < name.size(); ++i) {
    const char16_t u = name.at(i).unicode();
    if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))) return -1;
  }
  return dot;
}
}  // namespace

QString originSuffix(const QString& text) {
  const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
  return QLatin1Char('_') + QString::fromLatin1(digest.toHex().left(8));
}

QString safeFileName(const QString& text) {
  QString out;
  out.reserve(text.size() + 9);
  bool changed = false;
  for (const QChar c : text) {
    const bool keep = c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('.') || c == QLatin1Char('_') ||
                      c == QLatin1Char('-') || c.isMark();
    out.append(keep ? c : QLatin1Char('_'));
    changed |= !keep;
  }
  while (!out.isEmpty() && (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' ')))) {
    out[out.size() - 1] = QLatin1Char('_');
    changed = true;
  }
  if (out.isEmpty()) {
    out = QStringLiteral("_");
    changed = true;
  }
  if (!changed) return out;
  const qsizetype dot = extensionDot(out);
  return dot < 0 ? out + originSuffix(text) : out.insert(dot, originSuffix(text));
}
