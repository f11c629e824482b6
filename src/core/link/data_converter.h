#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

#include "core/link/bluetooth_protocol.h"
#include "core/link/connection_type.h"

namespace devicelink {

// The device link's one place for bytes and texts: the wire form of a text (one byte per character, then the
// link's framing), the iotV2 frame of received data, and the byte texts of the log lines and the command
// runner. (The debug console has its own converter.)
class DataConverter {
 public:
  // Two lower-case hex digits per byte, joined by one blank: "79 00 0a".
  static QString bytesToHex(const QByteArray& bytes);
  // One character per byte: 0x20..0x7E stand for themselves, every other byte becomes ".".
  static QString bytesToAscii(const QByteArray& bytes);
  // One byte per UTF-16 code unit, its low 8 bits; never UTF-8.
  static QByteArray toLatin1Bytes(const QString& text);

  // The longest text an iotV2 frame carries (its 16-bit length counts the text and one more byte).
  static constexpr qsizetype kMaxIotV2Text = 0xFFFF - 1;
  // The bytes one text becomes on the wire of a link: serial (and every kind but bluetooth) CR LF after it;
  // iotV2 0x79, length, 0x43, text, 0x03; iotV1 and iotV3 the text alone. nullopt when an iotV2 text is too
  // long for its frame.
  static std::optional<QByteArray> frame(const QString& text, ConnectionType type, BluetoothProtocol protocol);
  // A received iotV2 chunk without its 4 header bytes and its end byte; chunks of 5 bytes or fewer unchanged.
  static QByteArray unframeIotV2(const QByteArray& chunk);
};

}  // namespace devicelink
