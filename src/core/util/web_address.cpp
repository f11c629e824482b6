#include "core/util/web_address.h"

#include <QUrl>

namespace web_address {

QString shown(const QString& url) {
  // Cut by hand rather than through QUrl: an address QUrl cannot parse must lose its password all the same. A
  // typed password may hold "#", "?" or blanks, so only the path's "/" ends the user part.
  const qsizetype start = url.indexOf(QLatin1String("://"));
  if (start < 0) return url;
  const qsizetype authority = start + 3;
  qsizetype end = authority;
  while (end < url.size() && url[end] != QLatin1Char('/') && url[end] != QLatin1Char('\\')) ++end;
  const qsizetype at = url.lastIndexOf(QLatin1Char('@'), end - 1);
  if (at < authority) return url;
  return url.left(authority) + url.mid(at + 1);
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
