/*
 * Gathers pieces in one buffer, m_text, whose finished part is the first m_wholeEnd characters.
 * add moves that mark forward, and the take methods cut out all before it and set it to 0, so the
 * buffer then begins with unfinished text. Every change to the buffer has to keep the mark between
 * 0 and its size.
 */
#include "core/runner/reply_assembler.h"

#include <algorithm>

ReplyAssembler::ReplyAssembler(Ending ending, qsizetype cap) : m_ending(ending), m_cap(cap) {}

bool ReplyAssembler::isEnding(QChar c, Ending ending) {
  if (ending == Ending::hash) return c == QLatin1Char('#');
  if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) return true;
  return ending == Ending::lineEndOrHash && c == QLatin1Char('#');
}

void ReplyAssembler::setEnding(Ending ending) {
  // Setting the same ending again must not lose a reply that is half received.
  if (ending == m_ending) return;
  m_ending = ending;
  clear();
}

qsizetype ReplyAssembler::add(const QString& piece) {
  const qsizetype from = m_text.size();
  m_text += piece;
  // Only the new characters can end what was unfinished: each piece is looked at once.
  for (qsizetype i = m_text.size() - 1; i >= from; --i) {
    // Searching backwards finds the last ending first: "AT\r\nGP" added to an empty buffer puts
    // the mark at 4, before "GP".
    if (isEnding(m_text[i], m_ending)) {
      m_wholeEnd = i + 1;
      break;
    }
  }
  if (m_text.size() <= m_cap) return 0;
  const qsizetype dropped = m_text.size() - m_cap;
  m_text.remove(0, dropped);
  // The cut can reach past the mark: with the mark at 6 and 10 characters dropped, nothing whole
  // is left.
  m_wholeEnd = std::max<qsizetype>(0, m_wholeEnd - dropped);
  return dropped;
}

QStringList ReplyAssembler::takeReplies() {
  QStringList replies;
  const QString whole = m_text.left(m_wholeEnd);
  m_text.remove(0, m_wholeEnd);
  m_wholeEnd = 0;
  qsizetype start = 0;
  for (qsizetype i = 0; i < whole.size(); ++i) {
    if (!isEnding(whole[i], m_ending)) continue;
    const bool keepEnding = whole[i] == QLatin1Char('#');
    QString reply = whole.sliced(start, i + (keepEnding ? 1 : 0) - start);
    if (m_ending == Ending::hash) reply.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    reply = reply.trimmed();
    // The LF of a CR LF ends an empty piece of its own, which is left out here.
    if (!reply.isEmpty()) replies << reply;
    start = i + 1;
  }
  return replies;
}

QStringList ReplyAssembler::takeLines() {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < m_wholeEnd; ++i) {
    if (!isEnding(m_text[i], m_ending)) continue;
    qsizetype end = i + 1;
    // The CR and LF right after a line's ending belong to it.
    if (m_ending != Ending::hash) {
      while (end < m_wholeEnd && (m_text[end] == QLatin1Char('\r') || m_text[end] == QLatin1Char('\n'))) ++end;
    }
    lines << m_text.sliced(start, end - start);
    start = end;
    // The loop's own step then lands on the first character of the next line.
    i = end - 1;
  }
  // What became whole by the device's silence alone.
  if (start < m_wholeEnd) lines << m_text.sliced(start, m_wholeEnd - start);
  m_text.remove(0, m_wholeEnd);
  m_wholeEnd = 0;
  return lines;
}

std::optional<QString> ReplyAssembler::dropThroughFirstEnding() {
  qsizetype end = 0;
  while (end < m_wholeEnd && !isEnding(m_text[end], m_ending)) ++end;
  if (end == m_wholeEnd) return std::nullopt;
  while (end < m_text.size() && isEnding(m_text[end], m_ending)) ++end;
  // Under lineEnd, "30\r\nOK\r" drops the first four characters and keeps "OK\r".
  const QString dropped = m_text.left(end);
  m_text.remove(0, end);
  m_wholeEnd = std::max<qsizetype>(0, m_wholeEnd - end);
  return dropped;
}

void ReplyAssembler::clear() {
  m_text.clear();
  m_wholeEnd = 0;
}
