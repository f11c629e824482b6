#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/util/regular_file.h"

namespace atomic_file {

// Writes the whole file or nothing: the bytes go to a temporary file beside it, are flushed to the disk, and the
// temporary file then takes the file's place in one rename. A crash or a full disk never leaves a half-written
// file. Creates missing parent folders. Returns false and sets *error on failure.
// Only a file is ever replaced (the tool may run as root: a rename over the zero device replaces the device): a
// link is followed only to a regular file, or to a missing file in the link's own folder, and Links::refuse
// refuses any link in path's place; a link to a device, FIFO, socket or folder, or a device or folder at path
// itself, is refused with its reason ("a link to a character device (/dev/zero): <path>") and nothing is written.
// A FIFO or socket at path itself holds nothing and is replaced. The temporary file goes into the folder of the
// file replaced: path's own, or that of the regular file a link names.
// The temporary file is named ".korvane-save-<process id>-<8 hex digits>" (QSaveFile's own names, "<file>.XXXXXX",
// cannot be told from a user's file), so what a killed save leaves behind can be found and removed. On Linux it
// is written without a name (O_TMPFILE) and named only just before the rename, as QSaveFile does.
bool write(const QString& path, const QByteArray& content, QString* error = nullptr,
           regular_file::Links links = regular_file::Links::follow);

// As write, but only where nothing stands: when an entry of that name (a file, a folder, a link, a dangling link) is
// there already, or comes there while the bytes are written, nothing is written, *taken (when given) is set and
// false comes back. Links in path's place are never followed.
bool writeNew(const QString& path, const QByteArray& content, QString* error = nullptr, bool* taken = nullptr);

// Renames the file from to to in one step unless an entry stands at to (then false with *taken set): a name
// checked as free and taken meanwhile is never replaced. Both in one file system.
bool moveNew(const QString& from, const QString& to, QString* error = nullptr, bool* taken = nullptr);

// Removes the temporary files that saves of processes no longer running left in folder (and below it when
// recursive): only names of write's own making, never another file. Returns the removed paths.
QStringList removeStaleTemporaries(const QString& folder, bool recursive = false);

}  // namespace atomic_file
