/*
 * Copies the whole item before replacing status and text, so an omitted sent time keeps the
 * earlier one.
 */
#include "core/runner/command_item.h"

CommandItem CommandItem::withStatus(CommandStatus newStatus, const QString& newResponseText,
                                    std::optional<QDateTime> newSentTime) const {
  CommandItem next = *this;
  next.status = newStatus;
  next.responseText = newResponseText;
  if (newSentTime) next.sentTime = newSentTime;
  return next;
}
