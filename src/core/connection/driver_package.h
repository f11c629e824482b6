#pragma once
#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>

// A driver package on disk: its zip unpacked into a folder, and the files found in that folder. Entries that
// would land outside the folder (absolute names, "..", links) are never written.
namespace driver_package {

// Unpacks zipPath into folder, giving the event loop a turn between entries and blocks; "" or the failure text.
// fresh: into a temporary sibling that replaces folder when every entry is written (a failure leaves folder as it
// was); else into folder itself when it exists.
QCoro::Task<QString> unpack(QString zipPath, QString folder, bool fresh);
// Files of a given lower-case extension at any depth, depth first, each folder's entries in name order. A folder
// that cannot be listed is reported through unreadable (and the walk goes on).
void walk(const QString& dir, const QString& extension, QStringList* out, QStringList* unreadable);

}  // namespace driver_package
