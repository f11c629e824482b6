/*
 * Turns a command's status into its qualified name as text.
 */
#include "core/runner/command_status.h"

QString commandStatusText(CommandStatus status) {
  switch (status) {
    case CommandStatus::pending: return QStringLiteral("CommandStatus.pending");
    case CommandStatus::running: return QStringLiteral("CommandStatus.running");
    case CommandStatus::success: return QStringLiteral("CommandStatus.success");
    case CommandStatus::failed: return QStringLiteral("CommandStatus.failed");
    case CommandStatus::timeout: return QStringLiteral("CommandStatus.timeout");
  }
  // Reached only by a number cast to the enum that matches no member; gives a null string.
  return QString();
}
