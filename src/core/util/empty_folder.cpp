/*
 * Empties a folder entry by entry. Folders are removed whole, except those leading to the kept
 * file, which are emptied by recursion and stay.
 */
#include "core/util/empty_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace empty_folder {

namespace {
// The absolute, cleaned form: "temp/configs/a" and "./temp/configs/a" name the same file.
QString normalized(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }
}  // namespace

QString emptyFolder(const QString& folder, const QString& keep) {
  if (QFileInfo(folder).isSymLink()) return QStringLiteral("a link, not a folder: ") + folder;
  const QString kept = keep.isEmpty() ? QString() : normalized(keep);
  const QDir dir(folder);
  const QFileInfoList entries =
      dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  for (const QFileInfo& entry : entries) {
    const QString path = normalized(entry.filePath());
    if (!kept.isEmpty() && path == kept) continue;
    // isDir() follows links, so a link to a folder must be told apart here; it then goes to
    // QFile::remove, which deletes the link itself.
    if (entry.isDir() && !entry.isSymLink()) {
      // The slash keeps "/t/a" from matching a kept file "/t/ab/f".
      if (!kept.isEmpty() && kept.startsWith(path + QLatin1Char('/'))) {
        emptyFolder(entry.filePath(), keep);
      } else {
        QDir(entry.filePath()).removeRecursively();
      }
    } else {
      QFile::remove(entry.filePath());
    }
  }
  return QString();
}

}  // namespace empty_folder
