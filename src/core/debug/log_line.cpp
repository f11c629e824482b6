/*
 * Turns saved log text into display lines. parse() splits the content and marks the sent lines,
 * the constructor looks for a time in each, and shownText() builds the display form from these
 * parts without changing the stored text.
 */
#include "core/debug/log_line.h"

namespace {
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The first "[hh:mm:ss]" (two ASCII digits each, no fraction); -1 when there is none. Scanned by hand: a 10 MB log
// has hundreds of thousands of lines.
qsizetype findTime(const QString& text) {
  // A mark such as "[12:34:56]" takes ten characters, so at + 9 must lie inside the text before
  // c[9] is read.
  for (qsizetype at = text.indexOf(u'['); at >= 0 && at + 9 < text.size(); at = text.indexOf(u'[', at + 1)) {
    const QChar* c = text.constData() + at;
    if (isDigit(c[1]) && isDigit(c[2]) && c[3] == u':' && isDigit(c[4]) && isDigit(c[5]) && c[6] == u':' &&
        isDigit(c[7]) && isDigit(c[8]) && c[9] == u']') {
      return at;
    }
  }
  return -1;
}
}  // namespace

LogLine::LogLine(QString text_, bool isSend_, std::optional<QString> timestamp_)
    : text(std::move(text_)), isSend(isSend_), timestamp(std::move(timestamp_)) {
  // Searches the member, since text_ has been moved from.
  const qsizetype at = findTime(text);
  if (at >= 0) timestamp = text.mid(at + 1, 8);
}

QList<LogLine> LogLine::parse(const QString& content) {
  QList<LogLine> lines;
  // Empty pieces are kept: a final line feed adds an empty last line.
  for (const QString& piece : content.split(QLatin1Char('\n'))) {
    const bool sent = piece.contains(QLatin1String("[SEND]")) ||
                      (piece.contains(QLatin1String("Send")) && piece.contains(QLatin1Char('[')));
    lines.append(LogLine(piece, sent));
  }
  return lines;
}

QString LogLine::shownText() const {
  QString prefix;
  QString body = text;
  if (timestamp) {
    prefix = QLatin1Char('[') + *timestamp + QStringLiteral("] ");
    // "[12:34:56][SEND] AT" leaves "[SEND] AT" here and "AT" below, shown as "[12:34:56] [SEND]
    // AT".
    body = body.remove(QLatin1Char('[') + *timestamp + QLatin1Char(']')).trimmed();
  }
  if (isSend) prefix += QStringLiteral("[SEND] ");
  body = body.remove(QStringLiteral("[SEND]")).trimmed();
  return prefix + body;
}
