/*
 * Formats one log line for its time stamp, for the saved file and for the row on screen.
 */
#include "core/debug/debug_log_item.h"

namespace {
const QString kSendPrefix = QStringLiteral("[SEND] ");
const QString kSendFailedPrefix = QStringLiteral("[SEND FAILED] ");

// Fills from the last digit backwards and pads with zeros: 7 with 3 digits gives "007".
void put(QChar* out, int value, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = QChar(u'0' + value % 10);
    value /= 10;
  }
}
}  // namespace

QString DebugLogItem::formatTime(int msecsOfDay) {
  // Written by hand: the log stamps every received chunk, and QTime::toString costs several times as much.
  QString out(12, Qt::Uninitialized);
  QChar* p = out.data();
  // 3723004 ms gives "01:02:03.004".
  put(p, msecsOfDay / 3600000, 2);
  p[2] = u':';
  put(p + 3, msecsOfDay / 60000 % 60, 2);
  p[5] = u':';
  put(p + 6, msecsOfDay / 1000 % 60, 2);
  p[8] = u'.';
  put(p + 9, msecsOfDay % 1000, 3);
  return out;
}

QString DebugLogItem::savedLine() const {
  const QString head = QLatin1Char('[') + time + QStringLiteral("]   ");
  // Only a prefix at the very start is exchanged; a failed line without it is saved unchanged.
  if (sendFailed && text.startsWith(kSendPrefix)) return head + kSendFailedPrefix + text.mid(kSendPrefix.size());
  return head + text;
}

QString DebugLogItem::shownText() const {
  if (!isSend) return text;
  QString shown = text;
  // Removes the first "[SEND] " wherever it stands, so a later one in the command itself stays
  // visible.
  const qsizetype at = shown.indexOf(kSendPrefix);
  if (at >= 0) shown.remove(at, kSendPrefix.size());
  return shown;
}
