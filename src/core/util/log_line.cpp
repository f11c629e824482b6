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

}  // namespace log_line
