#pragma once
#include <qcoro/qcorotask.h>
#include <QString>

#include "core/util/regular_file.h"

// The calculator's folder "./CalcConfig" moved aside into "./CalcConfigBackup", so the calculator starts from its
// built-in configuration. Its calculation records ("data") stay: they come back into "./CalcConfig" at once, and
// the backup keeps a copy. Used at each start of the main window and at each opening of the update settings. The
// previous backup is replaced only once the new one is complete and everything of its records is back in
// "./CalcConfig" (what cannot come back keeps it, and the move stops), and a move that a kill cut short is finished
// at the next call.
namespace calc_config_backup {
// "" when moved (or when there is no "./CalcConfig"), else why not; writes its progress lines.
QCoro::Task<QString> moveAside();
// Copies a folder tree (links skipped; existing files replaced). A file larger than maxFileBytes (unless
// regular_file::kNoLimit) is not copied, with a line that says so. false with *error on the first failure.
bool copyDirectory(const QString& source, const QString& target, QString* error,
                   qint64 maxFileBytes = regular_file::kNoLimit);
}  // namespace calc_config_backup
