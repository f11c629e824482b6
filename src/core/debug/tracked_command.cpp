#include "core/debug/tracked_command.h"

int TrackedCommand::shiftedIndex(const ListChange& change) const {
  if (!change.removedAt) return index;
  if (index == *change.removedAt) return -1;
  return index > *change.removedAt ? index - 1 : index;
}

int TrackedCommand::locateInStore(const CommandList& now, const ListChange& change) const {
  const int at = shiftedIndex(change);
  if (at >= 0 && at < now.size()) {
    const CommandConfig& there = now.at(at);
    if (there == command) return at;
    if (change.replacedAt == at && there.id == command.id && !there.isConfigCommand) return at;
  }
  if (!command.id) {
    // Not on the server yet: a re-read keeps it unchanged, after the server's commands.
    const qsizetype same = now.indexOf(command);
    return same < 0 ? -1 : static_cast<int>(same);
  }
  for (int i = 0; i < now.size(); ++i) {
    if (!now.at(i).isConfigCommand && now.at(i).id == command.id) return i;
  }
  return -1;
}

int TrackedCommand::locateInFile(int count, const ListChange& change) const {
  const int at = shiftedIndex(change);
  return at < count ? at : -1;
}
