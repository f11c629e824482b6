/*
 * Finds remembered commands again after their list changed, by position first and, in a store,
 * then by id or contents. TrackedSelection keeps an ordered list and a set of the same indices;
 * each change must update both, or contains() would disagree with commands().
 */
#include "core/debug/tracked_command.h"

#include <utility>

int TrackedCommand::shiftedIndex(const ListChange& change) const {
  if (!change.removedAt) return index;
  if (index == *change.removedAt) return -1;
  // With entry 2 removed, index 5 becomes 4 and index 1 stays.
  return index > *change.removedAt ? index - 1 : index;
}

int TrackedCommand::locateInStore(const CommandList& now, const ListChange& change) const {
  const int at = shiftedIndex(change);
  if (at >= 0 && at < now.size()) {
    const CommandConfig& there = now.at(at);
    if (there == command) return at;
    // A replacement has new contents, so the position and the id identify it; two absent ids
    // compare equal too, which keeps an edited command without an id.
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
  // The -1 of a removed entry passes this test and is returned as it is.
  return at < count ? at : -1;
}

QList<int> TrackedSelection::indices() const {
  QList<int> indices;
  indices.reserve(m_commands.size());
  for (const TrackedCommand& tracked : m_commands) indices.append(tracked.index);
  return indices;
}

void TrackedSelection::add(int index, const CommandConfig& command) {
  if (m_indices.contains(index)) return;
  m_indices.insert(index);
  m_commands.append({index, command});
}

bool TrackedSelection::remove(int index) {
  if (!m_indices.remove(index)) return false;
  m_commands.removeIf([index](const TrackedCommand& tracked) { return tracked.index == index; });
  return true;
}

void TrackedSelection::remove(const QSet<int>& indices) {
  m_commands.removeIf([&indices](const TrackedCommand& tracked) { return indices.contains(tracked.index); });
  for (int index : indices) m_indices.remove(index);
}

void TrackedSelection::clear() {
  m_commands.clear();
  m_indices.clear();
}

void TrackedSelection::relocate(const CommandList& now, const std::function<int(const TrackedCommand&)>& locate) {
  // Both containers are emptied first, because add() refuses an index already held: when 2 and 3
  // move to 1 and 2, the old 2 must not block the new one.
  const QList<TrackedCommand> before = std::exchange(m_commands, {});
  m_indices.clear();
  for (const TrackedCommand& tracked : before) {
    const int at = locate(tracked);
    // Stores the list's present contents, so the next search compares against these and not the
    // older copy.
    if (at >= 0) add(at, now.at(at));
  }
}
