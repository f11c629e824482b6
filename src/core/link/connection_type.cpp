/*
 * Maps a link kind to its fixed text; none and values outside the enum share the last return.
 */
#include "core/link/connection_type.h"

QString connectionTypeText(ConnectionType type) {
  switch (type) {
    case ConnectionType::bluetooth: return QStringLiteral("ConnectionType.bluetooth");
    case ConnectionType::serial: return QStringLiteral("ConnectionType.serial");
    case ConnectionType::none: break;
  }
  return QStringLiteral("ConnectionType.none");
}
