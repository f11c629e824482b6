#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace atomic_file {

// Writes the whole file or nothing: the bytes go to a temporary file beside it, are flushed to the disk, and the
// temporary file then takes the file's place in one rename. A crash or a full disk never leaves a half-written
// file. Creates missing parent folders; a link is followed to the file it names. Returns false and sets *error
// on failure.
// The temporary file is named ".korvane-save-<process id>-<8 hex digits>" (QSaveFile's own names, "<file>.XXXXXX",
// cannot be told from a user's file), so what a killed save leaves behind can be found and removed. On Linux it
// is written without a name (O_TMPFILE) and named only just before the rename, as QSaveFile does.
bool write(const QString& path, const QByteArray& content, QString* error = nullptr);

// Removes the temporary files that saves of processes no longer running left in folder (and below it when
// recursive): only names of write's own making, never another file. Returns the removed paths.
QStringList removeStaleTemporaries(const QString& folder, bool recursive = false);

}  // namespace atomic_file
