#include "core/util/web_address.h"

#include <QUrl>
#include <algorithm>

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
// A typed password may hold any character, so "#", "?", "\\", blanks and "@" never end the user part: it runs to
// the last "@" before the path ("/"). An "@" only after a "/" is the address's own when it reads as a URL with a
// host ("/img@2x.png"); in text that is no URL (a password holding a "/" leaves a port that is not one) all up to
// the last "@" goes.
qsizetype cutUserInfo(QString& text, qsizetype schemeStart, qsizetype start, qsizetype end) {
  qsizetype path = start;
  while (path < end && text[path] != QLatin1Char('/')) ++path;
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

bool isHostCharacter(QChar c) {
  switch (c.unicode()) {
    case '.':
    case '-':
    case '_':
    case '%':
    case ':':
    case '[':
    case ']': return true;
    default: return c.isLetterOrNumber();
  }
}

// In a line, a quote or a blank inside a password ends the address early: "http://img:Im'g9@host/x" reads as
// "http://img:Im". When what was read looks like the start of a user part (a name and ":", then anything but a
// port's digits; no path and no "@" yet), the user part runs on to the first "@" after it that a host follows, within
// the line and before the next address. Gives that "@" or -1.
qsizetype userPartBeyond(const QString& text, qsizetype start, qsizetype end) {
  if (end >= text.size() || start >= end || text[start] == QLatin1Char('[')) return -1;
  const QStringView read = QStringView(text).mid(start, end - start);
  const qsizetype colon = read.indexOf(QLatin1Char(':'));
  if (colon < 0 || read.contains(QLatin1Char('/')) || read.contains(QLatin1Char('@'))) return -1;
  const QStringView afterColon = read.mid(colon + 1);
  const bool port =
      !afterColon.isEmpty() && std::all_of(afterColon.begin(), afterColon.end(), [](QChar c) { return c.isDigit(); });
  if (port) return -1;
  qsizetype limit = text.indexOf(kSchemeEnd, end);
  if (limit < 0) limit = text.size();
  const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), end);
  if (lineEnd >= 0 && lineEnd < limit) limit = lineEnd;
  for (qsizetype at = text.indexOf(QLatin1Char('@'), end); at >= 0 && at < limit;
       at = text.indexOf(QLatin1Char('@'), at + 1)) {
    qsizetype host = at + 1;
    while (host < text.size() && isHostCharacter(text[host])) ++host;
    if (host > at + 1 && (host == text.size() || text[host] != QLatin1Char('@'))) return at;
  }
  return -1;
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
    if (const qsizetype at = userPartBeyond(safe, start, end); at >= 0) {
      safe.remove(start, at + 1 - start);
      end = start;
      while (end < safe.size() && !endsAddressInLine(safe[end])) ++end;
    }
    qsizetype cut = 0;
    while ((cut = cutUserInfo(safe, schemeStart, start, end)) > 0) end -= cut;
    scheme = safe.indexOf(kSchemeEnd, end);
  }
  return safe;
}

QString shownValue(const QString& text) {
  const qsizetype scheme = text.indexOf(kSchemeEnd);
  const bool address = scheme > 0 && text[0].isLetter() &&
                       std::all_of(text.begin(), text.begin() + scheme, [](QChar c) { return isSchemeCharacter(c); });
  return address ? shown(text) : shownInText(text);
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
