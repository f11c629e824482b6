#pragma once
#include <QByteArray>
#include <QString>

namespace debugconsole {

// The debug console's byte texts. Unlike the device link's converter (devicelink::DataConverter) it replaces
// nothing: the console shows every byte the device sent.
class DataConverter {
 public:
  // One character per byte, its code 0 to 255 (bytes above 127 give Latin-1 characters, a zero byte stays).
  static QString bytesToAscii(const QByteArray& bytes);
  // Two lower-case hex digits per byte, without a separator.
  static QString bytesToHex(const QByteArray& bytes);
};

}  // namespace debugconsole
