#include "core/util/regular_file.h"

#include <QFile>
#include <QFileInfo>

namespace regular_file {

std::optional<QByteArray> read(const QString& path, qint64 maxBytes, QString* error) {
  const auto fail = [error](const QString& why) -> std::optional<QByteArray> {
    if (error) *error = why;
    return std::nullopt;
  };
  const QFileInfo info(path);
  if (info.exists() && !info.isFile()) return fail(QStringLiteral("not a regular file: ") + path);
  if (info.size() > maxBytes) {
    return fail(QStringLiteral("larger than %1 bytes (%2 bytes): %3").arg(maxBytes).arg(info.size()).arg(path));
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString() + QStringLiteral(": ") + path);
  // The size seen above sizes the first read; a file that grows meanwhile is still read no further than the limit.
  QByteArray bytes = file.read(qMin(info.size(), maxBytes) + 1);
  while (bytes.size() <= maxBytes && !file.atEnd()) {
    const QByteArray more = file.read(maxBytes + 1 - bytes.size());
    if (more.isEmpty()) break;
    bytes += more;
  }
  if (bytes.size() > maxBytes) return fail(QStringLiteral("larger than %1 bytes: %2").arg(maxBytes).arg(path));
  if (file.error() != QFileDevice::NoError) return fail(file.errorString() + QStringLiteral(": ") + path);
  return bytes;
}

}  // namespace regular_file
