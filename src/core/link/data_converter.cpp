/*
 * Turns texts into link bytes and back with stateless helpers: sending narrows a text to bytes,
 * then wraps them for the link kind, while receiving strips the iotV2 wrapping by position alone.
 */
#include "core/link/data_converter.h"

namespace devicelink {

QString DataConverter::bytesToHex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ')); }

QString DataConverter::bytesToAscii(const QByteArray& bytes) {
  QString out(bytes.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[i] = (b >= 0x20 && b <= 0x7E) ? QChar(b) : QChar(u'.');
  }
  return out;
}

QByteArray DataConverter::toLatin1Bytes(const QString& text) {
  QByteArray bytes(text.size(), Qt::Uninitialized);
  // Characters above U+00FF lose their high byte: U+20AC goes out as 0xAC.
  for (qsizetype i = 0; i < text.size(); ++i) bytes[i] = static_cast<char>(text.at(i).unicode() & 0xFF);
  return bytes;
}

std::optional<QByteArray> DataConverter::frame(const QString& text, ConnectionType type, BluetoothProtocol protocol) {
  const QByteArray body = toLatin1Bytes(text);
  if (type != ConnectionType::bluetooth) return body + QByteArrayLiteral("\r\n");
  if (protocol != BluetoothProtocol::iotV2) return body;
  if (text.size() > kMaxIotV2Text) return std::nullopt;
  // For "AT" the length is 3, so the frame is 79 00 03 43 41 54 03.
  const qsizetype length = text.size() + 1;
  QByteArray out;
  out.reserve(body.size() + 5);
  out.append(char(0x79)).append(char((length >> 8) & 0xFF)).append(char(length & 0xFF)).append(char(0x43));
  out.append(body).append(char(0x03));
  return out;
}

QByteArray DataConverter::unframeIotV2(const QByteArray& chunk) {
  // A 7-byte chunk yields its 2 bytes from index 4.
  return chunk.size() > 5 ? chunk.mid(4, chunk.size() - 5) : chunk;
}

}  // namespace devicelink
