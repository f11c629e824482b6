#pragma once
#include <QString>

class QFile;

// A download goes into target + ".part" and takes target's place only when complete. Both places hold plain
// files only: a link there is never written through or moved into target's place, and a FIFO or device is never
// opened.
namespace part_file {

// Where the download of target goes until it is complete: target + ".part".
QString pathOf(const QString& target);

// Opens target's ".part" for writing, emptied; false with *error when either place is not a plain file.
bool open(QFile& file, const QString& target, QString* error);

// Puts the closed ".part" in target's place unless error (what went wrong so far) is set; both places are judged
// again first, since the download gave time to put something else there. On any failure the ".part" is removed.
// "" or why not.
QString place(const QString& target, QString error);

}  // namespace part_file
