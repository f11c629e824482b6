#include "core/util/web_address.h"

#include <QUrl>

namespace {
// Where an address quoted inside a line ends: the text around it.
bool endsAddressInLine(QChar c) {
  switch (c.unicode()) {
    case '"':
    case '\'':
    case '<':
    case '>': return true;
    default: return c.isSpace();
  }
}

bool isSchemeCharacter(QChar c) {
  return c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.');
}

const QLatin1String kSchemeEnd("://");

// Cuts the user info from text[start, end), an address from schemeStart whose authority begins at start; gives
// the length removed (callers cut again until nothing goes: a password holding "@" and "/" takes two cuts).
// A typed password may hold any character, so "#", "?", blanks and "@" never end the user part: it runs to the
// last "@" before the path ("/"). An "@" only after a "/" is the address's own when it reads as a URL with a host
// ("/img@2x.png"); in text that is no URL (a password holding a "/" leaves a port that is not one) all up to the
// last "@" goes.
qsizetype cutUserInfo(QString& text, qsizetype schemeStart, qsizetype start, qsizetype end) {
  qsizetype path = start;
  while (path < end && text[path] != QLatin1Char('/') && text[path] != QLatin1Char('\\')) ++path;
  qsizetype at = path > start ? text.lastIndexOf(QLatin1Char('@'), path - 1) : -1;
  if (at < start) {
    const qsizetype last = end > start ? text.lastIndexOf(QLatin1Char('@'), end - 1) : -1;
    if (last < start) return 0;
    const QUrl url(text.mid(schemeStart, end - schemeStart));
    if (url.isValid() && !url.host().isEmpty()) return 0;
    at = last;
  }
  text.remove(start, at + 1 - start);
  return at + 1 - start;
}
}  // namespace

namespace web_address {

QString shown(const QString& address) {
  const qsizetype scheme = address.indexOf(kSchemeEnd);
  const qsizetype start = scheme < 0 ? 0 : scheme + kSchemeEnd.size();
  QString safe = address;
  while (cutUserInfo(safe, 0, start, safe.size()) > 0) continue;
  return safe;
}

QString shownInText(const QString& text) {
  qsizetype scheme = text.indexOf(kSchemeEnd);
  if (scheme < 0) return text;
  QString safe = text;
  while (scheme >= 0) {
    qsizetype schemeStart = scheme;
    while (schemeStart > 0 && isSchemeCharacter(safe[schemeStart - 1])) --schemeStart;
    const qsizetype start = scheme + kSchemeEnd.size();
    qsizetype end = start;
    while (end < safe.size() && !endsAddressInLine(safe[end])) ++end;
    qsizetype cut = 0;
    while ((cut = cutUserInfo(safe, schemeStart, start, end)) > 0) end -= cut;
    scheme = safe.indexOf(kSchemeEnd, end);
  }
  return safe;
}

QString refusal(const QString& url) {
  const QUrl parsed(url);
  const QString scheme = parsed.scheme();
  if (parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
      !parsed.host().isEmpty()) {
    return {};
  }
  return QStringLiteral("not an http or https URL: ") + shown(url);
}

}  // namespace web_address
