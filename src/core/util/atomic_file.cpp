#include "core/util/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace atomic_file {

bool write(const QString& path, const QByteArray& content, QString* error) {
  const QFileInfo info(path);
  if (!QDir().mkpath(info.absolutePath())) {
    if (error) *error = QStringLiteral("cannot create folder %1").arg(info.absolutePath());
    return false;
  }
  QSaveFile file(path);
  // Unbuffered: a buffered flush that stops short (disk full, file-size limit) still lets commit() succeed and
  // leaves a truncated file; an unbuffered write reports the short count.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    if (error) *error = file.errorString();
    return false;
  }
  if (file.write(content) != content.size()) {
    if (error) *error = file.errorString();
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace atomic_file
