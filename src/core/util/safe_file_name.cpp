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

// The length of a Windows device name at the start of name ("CON", "nul", "COM1", "LPT¹"), when what follows is
// nothing, a dot or blanks before a dot (Windows opens the device for "con.json" and "COM¹ .txt" too); else 0.
qsizetype deviceNameLength(const QString& name) {
  QString base = name.section(QLatin1Char('.'), 0, 0);
  while (base.endsWith(QLatin1Char(' '))) base.chop(1);
  base = base.toUpper();
  if (base == QLatin1String("CON") || base == QLatin1String("PRN") || base == QLatin1String("AUX") ||
      base == QLatin1String("NUL")) {
    return 3;
  }
  if (base.size() != 4 || !(base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))) return 0;
  const char16_t last = base.at(3).unicode();
  return (last >= u'0' && last <= u'9') || last == u'¹' || last == u'²' || last == u'³' ? 4 : 0;
}

qsizetype utf8Length(QStringView text) { return text.toUtf8().size(); }

// Removes characters of text just before end until it takes at most kMaxSafeNameBytes of UTF-8 (never half a
// surrogate pair).
QString cutBefore(QString text, qsizetype end) {
  qsizetype bytes = utf8Length(text);
  qsizetype from = end;
  while (bytes > kMaxSafeNameBytes && from > 0) {
    const char16_t u = text.at(from - 1).unicode();
    if (from >= 2 && QChar::isLowSurrogate(u) && text.at(from - 2).isHighSurrogate()) {
      bytes -= 4;
      from -= 2;
    } else {
      bytes -= u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
      from -= 1;
    }
  }
  return text.remove(from, end - from);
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
  // A device name takes the suffix right after it, where Windows no longer reads a device; what follows is cut
  // (before its extension) when the whole is too long.
  if (const qsizetype device = deviceNameLength(out)) {
    out.insert(device, originSuffix(text));
    const qsizetype dot = extensionDot(out);
    QString fitted = cutBefore(out, dot < 0 ? out.size() : dot);
    while (fitted.endsWith(QLatin1Char('.')) || fitted.endsWith(QLatin1Char(' '))) fitted.chop(1);
    return fitted;
  }
  if (!changed && utf8Length(out) <= kMaxSafeNameBytes) return out;
  // Otherwise the suffix goes before the extension, and the text before it is cut when the whole is too long.
  const qsizetype dot = extensionDot(out);
  const qsizetype at = dot < 0 ? out.size() : dot;
  return cutBefore(out.insert(at, originSuffix(text)), at);
}
