#pragma once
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
