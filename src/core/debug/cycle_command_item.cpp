/*
 * Holds the cycle-send list's rules as plain functions without any state of their own: typed texts
 * are filtered and read, a confirmed entry is built from them, and entries get free ids and new
 * places.
 */
#include "core/debug/cycle_command_item.h"

#include <algorithm>

CycleCommandItem CycleCommandItem::copyWith(std::optional<QString> newCommand, std::optional<QString> newName,
                                            std::optional<int> newIntervalMs) const {
  CycleCommandItem copy = *this;
  if (newCommand) copy.command = *newCommand;
  if (newName) copy.name = *newName;
  if (newIntervalMs) copy.intervalMs = *newIntervalMs;
  return copy;
}

namespace cycle_list {

// The length is checked before toInt(), so the number has at most 7 digits and cannot overflow an
// int. Comparing with '0' and '9' also refuses the digits of other scripts.
bool acceptsNumberText(const QString& text) {
  if (text.isEmpty()) return true;
  if (text.size() > kMaxFieldLength) return false;
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  return text.toInt() <= kMaxFieldValue;
}

std::optional<int> parseWholeNumber(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

// With ids 5 and 6 in the list, a wanted 5 gives 7.
qint64 freeId(const QList<CycleCommandItem>& items, qint64 wanted) {
  const auto taken = [&items](qint64 id) {
    return std::any_of(items.cbegin(), items.cend(), [id](const CycleCommandItem& item) { return item.id == id; });
  };
  while (taken(wanted)) ++wanted;
  return wanted;
}

std::optional<CycleCommandItem> confirmEntry(const QString& name, const QString& command, const QString& delayText,
                                             qint64 id) {
  const QString trimmedName = name.trimmed();
  const QString trimmedCommand = command.trimmed();
  if (trimmedName.isEmpty() || trimmedCommand.isEmpty()) return std::nullopt;
  return CycleCommandItem{id, trimmedCommand, trimmedName, parseWholeNumber(delayText).value_or(1000)};
}

bool reorder(QList<CycleCommandItem>& items, qsizetype from, qsizetype to) {
  const qsizetype count = items.size();
  if (from < 0 || from >= count || to < 0 || to > count) return false;
  // Taking the entry out shifts the later ones down by one. In A B C, moving 0 to gap 2 becomes
  // index 1 and gives B A C; gap 1 becomes 0, which moves nothing yet still returns true.
  if (from < to) --to;
  if (from == to) return true;
  items.move(from, to);
  return true;
}

}  // namespace cycle_list
