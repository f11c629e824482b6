/*
 * Gives each driver status its diagnostic text through a switch without a default, so a value
 * outside the named ones falls through to a null string.
 */
#include "core/apply/config_driver_file_status.h"

QString configDriverFileStatusText(ConfigDriverFileStatus status) {
  switch (status) {
    case ConfigDriverFileStatus::checking: return QStringLiteral("ConfigDriverFileStatus.checking");
    case ConfigDriverFileStatus::notInstalled: return QStringLiteral("ConfigDriverFileStatus.notInstalled");
    case ConfigDriverFileStatus::installed: return QStringLiteral("ConfigDriverFileStatus.installed");
    case ConfigDriverFileStatus::notExist: return QStringLiteral("ConfigDriverFileStatus.notExist");
  }
  return {};
}
