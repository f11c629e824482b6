#include "core/util/web_address.h"

#include "core/util/log_line.h"

#include <QUrl>
#include <algorithm>
#include <limits>

// Every cutter here reads its text once from start to end, whatever its shape: a text is cut into a new one piece by
// piece (never by removing from the middle of a long text), and a search that could run to the text's end is made
// once and kept while the readers move past it.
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

bool endsAuthority(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#'); }

const QLatin1String kSchemeEnd("://");

// The next place of a needle at or after a position, for positions that only grow: each stretch of the text is
// searched once, however many addresses ask.
class NextOf {
 public:
  NextOf(const QString& text, QLatin1String needle) : m_text(text), m_needle(needle) {}
  qsizetype from(qsizetype position) {
    if (position < m_searchedFrom || (m_found >= 0 && m_found < position)) {
      m_searchedFrom = position;
      m_found = m_text.indexOf(m_needle, position);
    }
    return m_found;
  }

 private:
  const QString& m_text;
  QLatin1String m_needle;
  qsizetype m_searchedFrom = std::numeric_limits<qsizetype>::max();
  qsizetype m_found = -1;
};

// The last "@" of text[from, end), for addresses read in order, most of them up to the same end: each stretch of
// the text is read once.
class LastAt {
 public:
  explicit LastAt(QStringView text) : m_text(text) {}
  qsizetype in(qsizetype from, qsizetype end) {
    if (end != m_end || from < m_from) {
      m_end = end;
      m_from = from;
      m_found = -1;
      for (qsizetype i = end; i > from;) {
        if (m_text[--i] == QLatin1Char('@')) {
          m_found = i;
          break;
        }
      }
    }
    return m_found >= from ? m_found : -1;
  }

 private:
  QStringView m_text;
  qsizetype m_end = -1;
  qsizetype m_from = 0;
  qsizetype m_found = -1;
};

// Whether head + rest reads as a URL with a host. Its validity and host come from its scheme and authority alone:
// what follows the authority's end ("/", "?" or "#") is path, query and fragment, which a tolerant reading never
// refuses. So only the address's start is read, not the text after it: up to the first "/", "?" or "#" at least
// three characters after the scheme's ":" (or after the start when none comes first), where an authority that
// follows "//" ends.
bool readsWithHost(QStringView head, QStringView rest) {
  QString address = head.toString();
  qsizetype schemeEnd = 0;
  const auto at = [&](qsizetype i) { return i < head.size() ? head[i] : rest[i - head.size()]; };
  const qsizetype size = head.size() + rest.size();
  while (schemeEnd < size && at(schemeEnd) != QLatin1Char(':') && !endsAuthority(at(schemeEnd))) ++schemeEnd;
  qsizetype authorityEnd = schemeEnd + 3;
  while (authorityEnd < size && !endsAuthority(at(authorityEnd))) ++authorityEnd;
  address += rest.left(std::max<qsizetype>(0, std::min(authorityEnd + 1, size) - head.size()));
  const QUrl url(address);
  return url.isValid() && !url.host().isEmpty();
}

// Where the user info of the address that starts with head ends, when it goes on at text[from, end): the "@" that
// ends it, or -1 when it holds none. lastAt(from, end) is the last "@" of text[from, end). Callers cut up to that "@"
// and ask again until none is left (a password holding "@" and "/" takes two cuts).
// A typed password may hold any character, so "#", "?", "\\", blanks and "@" never end the user part: it runs to
// the last "@" before the path ("/"). An "@" only after a "/" is the address's own when it reads as a URL with a
// host ("/img@2x.png"); in text that is no URL (a password holding a "/" leaves a port that is not one) all up to
// the last "@" goes.
template <typename LastAtOf>
qsizetype userInfoEnd(QStringView text, QStringView head, qsizetype from, qsizetype end, LastAtOf lastAt) {
  qsizetype at = -1;
  for (qsizetype path = from; path < end && text[path] != QLatin1Char('/'); ++path) {
    if (text[path] == QLatin1Char('@')) at = path;
  }
  if (at >= 0) return at;
  const qsizetype last = lastAt(from, end);
  if (last < 0 || readsWithHost(head, text.mid(from, end - from))) return -1;
  return last;
}

// The last "@" of a stretch that is read whole anyway.
qsizetype lastAtWithin(QStringView text, qsizetype from, qsizetype end) {
  for (qsizetype i = end; i > from;) {
    if (text[--i] == QLatin1Char('@')) return i;
  }
  return -1;
}

// The searches that a line's user parts beyond a quote or a blank need: each reads on from where the last one
// stopped, as the addresses of a line are read in order.
class LineAhead {
 public:
  explicit LineAhead(const QString& text)
      : m_text(text), m_schemeEnds(text, kSchemeEnd), m_breaks(text, QLatin1String("\n")) {}

  // The first "@" at or after position that a host follows (one that no further "@" ends), before the next address
  // and the next line break; -1 when none.
  qsizetype userPartEndFrom(qsizetype position) {
    qsizetype limit = m_schemeEnds.from(position);
    if (limit < 0) limit = m_text.size();
    const qsizetype lineEnd = m_breaks.from(position);
    if (lineEnd >= 0 && lineEnd < limit) limit = lineEnd;
    const qsizetype at = hostAtFrom(position);
    return at >= 0 && at < limit ? at : -1;
  }

 private:
  qsizetype hostAtFrom(qsizetype position) {
    if (position >= m_searchedFrom && (m_found < 0 || m_found >= position)) return m_found;
    m_searchedFrom = position;
    for (m_found = m_text.indexOf(QLatin1Char('@'), position); m_found >= 0;
         m_found = m_text.indexOf(QLatin1Char('@'), m_found + 1)) {
      qsizetype host = m_found + 1;
      while (host < m_text.size() && isHostCharacter(m_text[host])) ++host;
      if (host > m_found + 1 && (host == m_text.size() || m_text[host] != QLatin1Char('@'))) break;
    }
    return m_found;
  }

  const QString& m_text;
  NextOf m_schemeEnds;
  NextOf m_breaks;
  qsizetype m_searchedFrom = std::numeric_limits<qsizetype>::max();
  qsizetype m_found = -1;
};

// In a line, a quote or a blank inside a password ends the address early: "http://img:Im'g9@host/x" reads as
// "http://img:Im". When what was read looks like the start of a user part (a name and ":", then anything but a
// port's digits; no path and no "@" yet), the user part runs on to the first "@" after it that a host follows, within
// the line and before the next address. Gives that "@" or -1.
qsizetype userPartBeyond(const QString& text, LineAhead& ahead, qsizetype start, qsizetype end) {
  if (end >= text.size() || start >= end || text[start] == QLatin1Char('[')) return -1;
  const QStringView read = QStringView(text).mid(start, end - start);
  const qsizetype colon = read.indexOf(QLatin1Char(':'));
  if (colon < 0 || read.contains(QLatin1Char('/')) || read.contains(QLatin1Char('@'))) return -1;
  const QStringView afterColon = read.mid(colon + 1);
  const bool port =
      !afterColon.isEmpty() && std::all_of(afterColon.begin(), afterColon.end(), [](QChar c) { return c.isDigit(); });
  if (port) return -1;
  return ahead.userPartEndFrom(end);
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

qsizetype addressEnd(const QString& text, qsizetype from) {
  while (from < text.size() && !endsAddressInLine(text[from])) ++from;
  return from;
}

// A text with stretches left out, built in order: what is kept so far, then the text itself from `next` on.
class CutText {
 public:
  explicit CutText(const QString& text) : m_text(text) {}
  void leaveOut(qsizetype from, qsizetype to) {
    if (to <= from) return;
    m_kept += QStringView(m_text).mid(m_next, from - m_next);
    m_next = to;
  }
  QString result() {
    if (m_next == 0) return m_text;
    m_kept += QStringView(m_text).mid(m_next);
    return m_kept;
  }

 private:
  const QString& m_text;
  QString m_kept;
  qsizetype m_next = 0;
};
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
  const QStringView text(address);
  const QStringView head = text.left(start);
  const auto lastAt = [text](qsizetype from, qsizetype end) { return lastAtWithin(text, from, end); };
  qsizetype from = start;
  for (qsizetype at; (at = userInfoEnd(text, head, from, text.size(), lastAt)) >= 0;) from = at + 1;
  CutText safe(address);
  safe.leaveOut(start, from);
  return safe.result();
}

QString shownInText(const QString& text) {
  qsizetype slashes = nextAddress(text, 0);
  if (slashes < 0) return text;
  const QStringView view(text);
  const auto lastAt = [view](qsizetype from, qsizetype end) { return lastAtWithin(view, from, end); };
  LineAhead ahead(text);
  CutText safe(text);
  while (slashes >= 0) {
    // What precedes an address is the text as it came: the address before it ended at a blank or quote, which no
    // scheme holds, and nothing before that end is ever left out.
    qsizetype schemeStart = slashes;
    if (schemeStart > 0 && text[schemeStart - 1] == QLatin1Char(':')) {
      --schemeStart;
      while (schemeStart > 0 && isSchemeCharacter(text[schemeStart - 1])) --schemeStart;
    }
    const qsizetype start = slashes + 2;
    qsizetype end = addressEnd(text, start);
    qsizetype from = start;
    if (const qsizetype at = userPartBeyond(text, ahead, start, end); at >= 0) {
      from = at + 1;
      end = addressEnd(text, from);
    }
    const QStringView head = view.mid(schemeStart, start - schemeStart);
    for (qsizetype at; (at = userInfoEnd(view, head, from, end, lastAt)) >= 0;) from = at + 1;
    safe.leaveOut(start, from);
    slashes = nextAddress(text, end);
  }
  return safe.result();
}

QString shownValue(const QString& text) {
  qsizetype slashes = text.indexOf(QLatin1String("//"));
  if (slashes < 0) return text;
  const QStringView view(text);
  NextOf schemeEnds(text, kSchemeEnd);
  LastAt lastAtOf(view);
  const auto lastAt = [&lastAtOf](qsizetype from, qsizetype end) { return lastAtOf.in(from, end); };
  CutText safe(text);
  while (slashes >= 0) {
    qsizetype start = slashes + 2;
    while (start < text.size() && text[start] == QLatin1Char('/')) ++start;
    qsizetype end = schemeEnds.from(start);
    if (end < 0) end = text.size();
    const QStringView head = view.mid(slashes, start - slashes);
    qsizetype from = start;
    for (qsizetype at; (at = userInfoEnd(view, head, from, end, lastAt)) >= 0;) from = at + 1;
    safe.leaveOut(start, from);
    slashes = text.indexOf(QLatin1String("//"), from);
  }
  return safe.result();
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
