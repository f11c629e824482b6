#pragma once
// Lets an input of a few bytes stand for a text of over 128 KB (a formula of tens of thousands of operators, a
// configuration of thousands of formulas), which libFuzzer's input sizes never reach: the part between the first
// two bytes 0x02 is written again and again until the text has size bytes. In each copy the byte 0x03 becomes
// the copy's number and 0x04 the number before it, so copies can name each other ("f\x03": "f\x04 + 1").
// An input without the byte 0x02 is taken as it is.
#include <QByteArray>

namespace fuzzsupport {

inline QByteArray longText(const QByteArray& input, qsizetype size) {
  const qsizetype open = input.indexOf('\x02');
  if (open < 0) return input;
  qsizetype close = input.indexOf('\x02', open + 1);
  if (close < 0) close = input.size();
  const QByteArray part = input.mid(open + 1, close - open - 1);
  QByteArray text = input.left(open);
  if (!part.isEmpty()) {
    text.reserve(size + input.size());
    for (qsizetype copy = 0; text.size() < size; ++copy) {
      QByteArray written = part;
      written.replace('\x03', QByteArray::number(copy)).replace('\x04', QByteArray::number(copy - 1));
      text += written;
    }
  }
  return text + input.mid(close + 1);
}

}  // namespace fuzzsupport
