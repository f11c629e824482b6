/*
 * Turns received bytes into console text, as Latin-1 characters or as hex digits.
 */
#include "core/debug/data_converter.h"

namespace debugconsole {

QString DataConverter::bytesToAscii(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

QString DataConverter::bytesToHex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex()); }

}  // namespace debugconsole
