#include "core/link/data_converter.h"

namespace devicelink {

QString DataConverter::bytesToHex(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toHex(' '));
}

QString DataConverter::bytesToAscii(const QByteArray& bytes) {
  QString out(bytes.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[i] = (b >= 0x20 && b <= 0x7E) ? QChar(b) : QChar(u'.');
  }
  return out;
}

}  // namespace devicelink
