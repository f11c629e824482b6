#include "core/util/regular_file.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace regular_file {

namespace {

std::optional<QByteArray> fail(QString* error, const QString& why) {
  if (error) *error = why;
  return std::nullopt;
}

// size < 0: the size is not known (the file grew while read).
QString tooLarge(qint64 maxBytes, const QString& path, qint64 size = -1) {
  if (size < 0) return QStringLiteral("larger than %1 bytes: %2").arg(maxBytes).arg(path);
  return QStringLiteral("larger than %1 bytes (%2 bytes): %3").arg(maxBytes).arg(size).arg(path);
}

// Through Qt's file engines (resources, other platforms): the file is looked at first, then opened.
std::optional<QByteArray> readLookingFirst(const QString& path, qint64 maxBytes, QString* error) {
  const QFileInfo info(path);
  if (info.exists() && !info.isFile()) return fail(error, QStringLiteral("not a regular file: ") + path);
  if (info.size() > maxBytes) return fail(error, tooLarge(maxBytes, path, info.size()));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return fail(error, file.errorString() + QStringLiteral(": ") + path);
  // The size seen sizes the first read; a file that grows meanwhile is read on, but never past the limit.
  QByteArray bytes = file.read(qMin(info.size(), maxBytes) + 1);
  while (bytes.size() <= maxBytes && !file.atEnd()) {
    const QByteArray more = file.read(maxBytes + 1 - bytes.size());
    if (more.isEmpty()) break;
    bytes += more;
  }
  if (bytes.size() > maxBytes) return fail(error, tooLarge(maxBytes, path));
  if (file.error() != QFileDevice::NoError) return fail(error, file.errorString() + QStringLiteral(": ") + path);
  return bytes;
}

#ifdef Q_OS_UNIX
// Anything but a regular file is refused unopened (opening a device may act on it); what is opened is opened
// without waiting (a FIFO would wait for a writer) and judged again, so nothing swapped in meanwhile is read.
std::optional<QByteArray> readRegular(const QString& path, qint64 maxBytes, QString* error) {
  const QByteArray name = QFile::encodeName(path);
  struct stat status {};
  if (::stat(name.constData(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return fail(error, QStringLiteral("not a regular file: ") + path);
  }
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(error, qt_error_string(errno) + QStringLiteral(": ") + path);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, &status) != 0) return fail(error, qt_error_string(errno) + QStringLiteral(": ") + path);
  if (!S_ISREG(status.st_mode)) return fail(error, QStringLiteral("not a regular file: ") + path);
  if (status.st_size > maxBytes) return fail(error, tooLarge(maxBytes, path, status.st_size));
  // Room for one byte more than the size seen: a file that grows meanwhile is read on, but never past the limit.
  QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
  qsizetype got = 0;
  while (true) {
    if (got == bytes.size()) {
      if (got > maxBytes) return fail(error, tooLarge(maxBytes, path));
      bytes.resize(qMin<qint64>(qint64(got) * 2, maxBytes + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(error, qt_error_string(errno) + QStringLiteral(": ") + path);
    if (n == 0) break;
    got += n;
  }
  if (got > maxBytes) return fail(error, tooLarge(maxBytes, path));
  bytes.truncate(got);
  return bytes;
}

#endif

}  // namespace

std::optional<QByteArray> read(const QString& path, qint64 maxBytes, QString* error) {
#ifdef Q_OS_UNIX
  if (!path.startsWith(QLatin1Char(':'))) return readRegular(path, maxBytes, error);
#endif
  return readLookingFirst(path, maxBytes, error);
}

}  // namespace regular_file
