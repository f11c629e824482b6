#include "core/util/web_address.h"

#include "core/util/log_line.h"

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

// Where the next address of a line from `from` has its "//": after a scheme ("http://"), or at the line's start or
// after a blank or quote ("//user:pw@host", an address relative to the scheme); -1 when none. The "//" inside a
// path ("/data//x") is none.
qsizetype nextAddress(const QString& text, qsizetype from) {
  for (qsizetype at = text.indexOf(QLatin1String("//"), from); at >= 0;
       at = text.indexOf(QLatin1String("//"), at + 2)) {
    if (at == 0 || text[at - 1] == QLatin1Char(':')) return at;
    switch (text[at - 1].unicode()) {
      case '(':
      case '[':
      case '=':
      case ',': return at;
      default:
        if (endsAddressInLine(text[at - 1])) return at;
    }
  }
  return -1;
}
}  // namespace

namespace web_address {

QString shown(const QString& address) {
  const qsizetype scheme = address.indexOf(kSchemeEnd);
  qsizetype start = scheme < 0 ? 0 : scheme + kSchemeEnd.size();
  // Without a scheme the authority follows the blanks and slashes in front: "//user:pw@host/x" is an address
  // relative to the scheme, which a request resolves to that host.
  if (scheme < 0) {
    while (start < address.size() &&
           (address[start].isSpace() || address[start] == QLatin1Char('/') || address[start] == QLatin1Char('\\'))) {
      ++start;
    }
  }
  QString safe = address;
  while (cutUserInfo(safe, 0, start, safe.size()) > 0) continue;
  return safe;
}

QString shownInText(const QString& text) {
  qsizetype slashes = nextAddress(text, 0);
  if (slashes < 0) return text;
  QString safe = text;
  while (slashes >= 0) {
    qsizetype schemeStart = slashes;
    if (schemeStart > 0 && safe[schemeStart - 1] == QLatin1Char(':')) {
      --schemeStart;
      while (schemeStart > 0 && isSchemeCharacter(safe[schemeStart - 1])) --schemeStart;
    }
    const qsizetype start = slashes + 2;
    qsizetype end = start;
    while (end < safe.size() && !endsAddressInLine(safe[end])) ++end;
    if (const qsizetype at = userPartBeyond(safe, start, end); at >= 0) {
      safe.remove(start, at + 1 - start);
      end = start;
      while (end < safe.size() && !endsAddressInLine(safe[end])) ++end;
    }
    qsizetype cut = 0;
    while ((cut = cutUserInfo(safe, schemeStart, start, end)) > 0) end -= cut;
    slashes = nextAddress(safe, end);
  }
  return safe;
}

QString shownValue(const QString& text) {
  qsizetype slashes = text.indexOf(QLatin1String("//"));
  if (slashes < 0) return text;
  QString safe = text;
  while (slashes >= 0) {
    qsizetype start = slashes + 2;
    while (start < safe.size() && safe[start] == QLatin1Char('/')) ++start;
    qsizetype end = safe.indexOf(kSchemeEnd, start);
    if (end < 0) end = safe.size();
    qsizetype cut = 0;
    while ((cut = cutUserInfo(safe, slashes, start, end)) > 0) end -= cut;
    slashes = safe.indexOf(QLatin1String("//"), start);
  }
  return safe;
}

QString quoted(const QString& text) { return log_line::oneLine(shownValue(text)); }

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
