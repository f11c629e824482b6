#pragma once
#include <QByteArray>
#include <QString>

namespace devicelink {

// Byte texts for the link's log lines and the command runner. (The debug console has its own converter.)
class DataConverter {
 public:
  // Two lower-case hex digits per byte, joined by one blank: "79 00 0a".
  static QString bytesToHex(const QByteArray& bytes);
  // One character per byte: 0x20..0x7E stand for themselves, every other byte becomes ".".
  static QString bytesToAscii(const QByteArray& bytes);
};

}  // namespace devicelink
