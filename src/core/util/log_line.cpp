/*
 * Makes texts fit for a log entry: one function escapes what would break the line, another
 * shortens, and the third measures UTF-8 length, which can serve as the shortener's byte total.
 */
#include "core/util/log_line.h"

#include <algorithm>

namespace {
bool breaksLine(QChar c) {
  if (c == QLatin1Char('\t')) return false;
  return c.category() == QChar::Other_Control || c.unicode() == 0x2028 || c.unicode() == 0x2029;
}
}  // namespace

namespace log_line {

QString oneLine(const QString& text) {
  if (std::none_of(text.begin(), text.end(), breaksLine)) return text;
  QString line;
  line.reserve(text.size() + 8);
  for (const QChar c : text) {
    if (!breaksLine(c)) {
      line += c;
    } else if (c == QLatin1Char('\n')) {
      line += QStringLiteral("\\n");
    } else if (c == QLatin1Char('\r')) {
      line += QStringLiteral("\\r");
    } else {
      line += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
  }
  return line;
}

QString cut(const QString& text, qsizetype chars, qsizetype totalBytes) {
  if (text.size() <= chars) return text;
  qsizetype end = chars;
  // With chars 5 and a surrogate pair at indexes 4 and 5, end drops to 4: one character fewer, not
  // half a pair.
  if (end > 0 && text.at(end - 1).isHighSurrogate()) --end;
  return text.left(end) + QStringLiteral(" ... (%1 bytes in all)").arg(totalBytes);
}

qsizetype utf8Size(QStringView text) {
  qsizetype bytes = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < 0x80) {
      bytes += 1;
    } else if (c < 0x800) {
      bytes += 2;
    } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      bytes += 4;
      // Steps over the low half, already counted in the 4.
      ++i;
    } else {
      bytes += 3;  // a lone surrogate is written as U+FFFD
    }
  }
  return bytes;
}

}  // namespace log_line
