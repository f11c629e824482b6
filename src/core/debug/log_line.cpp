#include "core/debug/log_line.h"

#include <QRegularExpression>

LogLine::LogLine(QString text_, bool isSend_, std::optional<QString> timestamp_)
    : text(std::move(text_)), isSend(isSend_), timestamp(std::move(timestamp_)) {
  static const QRegularExpression time(QStringLiteral("\\[(\\d{2}:\\d{2}:\\d{2})\\]"));
  const QRegularExpressionMatch match = time.match(text);
  if (match.hasMatch()) timestamp = match.captured(1);
}

QList<LogLine> LogLine::parse(const QString& content) {
  QList<LogLine> lines;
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
    body = body.remove(QLatin1Char('[') + *timestamp + QLatin1Char(']')).trimmed();
  }
  if (isSend) prefix += QStringLiteral("[SEND] ");
  body = body.remove(QStringLiteral("[SEND]")).trimmed();
  return prefix + body;
}
