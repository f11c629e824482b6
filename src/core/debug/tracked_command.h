#pragma once
#include <QList>
#include <QSet>
#include <functional>
#include <optional>

#include "core/config/command_config.h"

// What a page knows about how a command list changed under it: the entry it removed or replaced, if any.
// Anything else (a re-read from the server, an append) needs no hint.
struct ListChange {
  std::optional<int> removedAt;
  std::optional<int> replacedAt;

  static ListChange none() { return {}; }
  static ListChange removed(int index) { return {index, std::nullopt}; }
  static ListChange replaced(int index) { return {std::nullopt, index}; }
};

// A command the technician chose, followed across changes of its list. Stored lists hold values, so an entry
// is known by where it stood and what it held there; plain indices would make a later action reach whatever
// entry slid into the old position.
class TrackedCommand {
 public:
  int index = -1;
  CommandConfig command;

  // Its index in a command store's list after change: the old position (shifted past a removal before it) when it
  // still holds the same contents, or holds the replacement of this very entry; else the ordinary entry with the
  // same server id (a re-read from the server reorders the list), or for a command without id the entry equal to
  // it (a re-read keeps those after the server's); -1 when gone.
  int locateInStore(const CommandList& now, const ListChange& change = {}) const;
  // Its index among a configuration file's custom commands after the page's own change (the file changes only
  // through the page, by position); -1 when gone.
  int locateInFile(int count, const ListChange& change = {}) const;

 private:
  int shiftedIndex(const ListChange& change) const;
};

// The commands a page's selection holds, in the order they were chosen. The set of their indices answers "is this
// one selected" for every shown command without walking the selection, which keeps select-all linear.
class TrackedSelection {
 public:
  const QList<TrackedCommand>& commands() const { return m_commands; }
  QList<int> indices() const;
  qsizetype size() const { return m_commands.size(); }
  bool isEmpty() const { return m_commands.isEmpty(); }
  bool contains(int index) const { return m_indices.contains(index); }
  // Appends the command unless its index is held already.
  void add(int index, const CommandConfig& command);
  // false when no command is held at index.
  bool remove(int index);
  // The others keep their order.
  void remove(const QSet<int>& indices);
  void clear();
  // Moves each command to the index locate finds for it; one that is gone, or whose index an earlier one took,
  // is dropped.
  void relocate(const CommandList& now, const std::function<int(const TrackedCommand&)>& locate);

 private:
  QList<TrackedCommand> m_commands;
  QSet<int> m_indices;
};
