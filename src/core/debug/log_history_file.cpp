/*
 * Builds log records with absolute paths, so names and comparisons do not depend on the working
 * directory.
 */
#include "core/debug/log_history_file.h"

LogHistoryFile LogHistoryFile::fromFile(const QFileInfo& file) {
  const QDateTime born = file.birthTime();
  return {file.absoluteFilePath(), born.isValid() ? born : file.lastModified()};
}

QString LogHistoryFile::baseName() const { return QFileInfo(path).fileName(); }
