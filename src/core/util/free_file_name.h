#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// Names for new files that never take the place of one already there. A name counts as taken by any entry of the
// folder (a file, a folder, a link, one that leads nowhere) whose name differs from it at most in letter case: a
// folder copied to a disk that ignores case keeps all its files.
namespace free_file_name {

enum class Numbering {
  // stem(N).suffix with N one above every number stem(k).suffix takes, a "(k)" at the end of the stem given left
  // out; the first free number from 1 on where that one does not fit in 64 bits.
  aboveLargest,
  // stem(N).suffix with the first N from 1 on that is free; the stem as given.
  firstFree,
};

// fileName itself when free in folder, else a numbered name (the stem is the part before the last "."). Taken
// numbers are read whatever their size and leading zeros.
QString pick(const QString& folder, const QString& fileName, Numbering numbering);

// The bytes of the file for the name it will have (a file may carry its own name), or nullopt with *error.
using Content = std::function<std::optional<QByteArray>(const QString& name, QString* error)>;

// Writes a new file of folder under the name pick gives; when another writer takes that name before the write
// ends, under the next free one. Never replaces an entry. The name written, or "" with *error.
QString write(const QString& folder, const QString& fileName, Numbering numbering, const Content& content,
              QString* error);

}  // namespace free_file_name
