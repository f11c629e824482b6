#pragma once
#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>

// A driver package on disk: its zip unpacked into a folder, and the files found in that folder. Entries that
// would land outside the folder (absolute names, "..", links in the zip or already in the folder) are never
// written; every part of an entry's name is made a safe file name (an ordinary name stays as it is).
namespace driver_package {

// A package that would unpack to more (a zip of a few megabytes can hold gigabytes of zeros) is refused before
// anything is written. Real driver packages unpack to a few megabytes; the largest, with their installers, to
// some tens.
inline constexpr qint64 kMaxUnpackedBytes = 256 * 1024 * 1024;
inline constexpr int kMaxEntries = 10000;

// Unpacks zipPath into folder, giving the event loop a turn between entries and blocks; "" or the failure text
// (one for a package beyond kMaxUnpackedBytes or kMaxEntries).
// fresh: into a temporary sibling that replaces folder when every entry is written (a failure leaves folder as it
// was); else into folder itself when it exists.
QCoro::Task<QString> unpack(QString zipPath, QString folder, bool fresh);
// Files of a given lower-case extension at any depth, depth first, each folder's entries in name order. A folder
// that cannot be listed is reported through unreadable (and the walk goes on).
void walk(const QString& dir, const QString& extension, QStringList* out, QStringList* unreadable);

}  // namespace driver_package
