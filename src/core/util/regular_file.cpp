/*
 * Opens and reads files after judging what stands at the path. On Unix a path is looked at by
 * status, opened without waiting, judged again through the descriptor and only then handed to a
 * QFile or read to its end. Resource paths and other platforms go through Qt's file classes
 * instead, with one look before the open. Both ways apply the same rules on links, file kind and
 * size, and report a refusal as a reason followed by the path.
 */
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

QString withPath(const QString& why, const QString& path) { return why + QStringLiteral(": ") + path; }

bool fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

std::optional<QByteArray> failRead(QString* error, const QString& why) {
  fail(error, why);
  return std::nullopt;
}

// size < 0: the size is not known (the file grew while read).
QString tooLarge(qint64 maxBytes, const QString& path, qint64 size = -1) {
  if (size < 0) return QStringLiteral("larger than %1 bytes: %2").arg(maxBytes).arg(path);
  return QStringLiteral("larger than %1 bytes (%2 bytes): %3").arg(maxBytes).arg(size).arg(path);
}

// A file of exactly maxBytes is within the limit.
bool overLimit(qint64 size, qint64 maxBytes) { return maxBytes != kNoLimit && size > maxBytes; }

#ifdef Q_OS_UNIX
// Why a file of this status is not taken; "" when it is.
QString judge(const struct stat& status, qint64 maxBytes, const QString& path) {
  // Only a status from lstat can show a link; stat and fstat report the file behind it.
  if (S_ISLNK(status.st_mode)) return withPath(QStringLiteral("a link, not a file"), path);
  if (!S_ISREG(status.st_mode)) return withPath(QStringLiteral("not a regular file"), path);
  if (overLimit(status.st_size, maxBytes)) return tooLarge(maxBytes, path, status.st_size);
  return {};
}

// A descriptor of path as a regular file, in blocking mode again, or -1 with *error. Anything but a regular file
// is refused unopened (opening a device may act on it); what is opened is opened without waiting (a FIFO would
// wait for its other side) and judged again.
int openDescriptor(const QString& path, QIODevice::OpenMode mode, qint64 maxBytes, Links links, QString* error) {
  const auto refused = [error](const QString& why) {
    fail(error, why);
    return -1;
  };
  const QByteArray name = QFile::encodeName(path);
  struct stat status {};
  // A failed look is no refusal yet: the file may be missing and about to be created, and
  // otherwise the open below fails and gives the reason.
  const int looked = links == Links::refuse ? ::lstat(name.constData(), &status) : ::stat(name.constData(), &status);
  if (looked == 0) {
    const QString why = judge(status, maxBytes, path);
    if (!why.isEmpty()) return refused(why);
  }
  // O_NONBLOCK keeps the open from hanging if a FIFO took the path after the look; O_CLOEXEC keeps
  // the descriptor out of programs started later.
  int flags = O_NONBLOCK | O_CLOEXEC;
  // A link put there after lstat makes the open fail with ELOOP instead of being followed.
  if (links == Links::refuse) flags |= O_NOFOLLOW;
  if (mode & QIODevice::WriteOnly) {
    flags |= ((mode & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY) | O_CREAT;
    if (mode & QIODevice::Append) {
      flags |= O_APPEND;
    } else if (mode & QIODevice::Truncate) {
      // The file is emptied by the open itself, so its old size counts only in the look above; the
      // second judgement sees 0 bytes.
      flags |= O_TRUNC;
    }
  } else {
    flags |= O_RDONLY;
  }
  const int fd = ::open(name.constData(), flags, 0666);
  if (fd < 0) {
    // Saved at once, because later calls may change errno.
    const int code = errno;
    // When links are followed, ELOOP means a chain of links that does not resolve, so the system's
    // own message is given.
    if (code == ELOOP && links == Links::refuse) return refused(withPath(QStringLiteral("a link, not a file"), path));
    return refused(withPath(qt_error_string(code), path));
  }
  QString why;
  if (::fstat(fd, &status) != 0) {
    why = withPath(qt_error_string(errno), path);
  } else {
    why = judge(status, maxBytes, path);
  }
  // Only the open had to be non-blocking; the other status flags, such as O_APPEND, are kept.
  if (why.isEmpty() && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    why = withPath(qt_error_string(errno), path);
  }
  if (!why.isEmpty()) {
    ::close(fd);
    return refused(why);
  }
  return fd;
}

// Takes over fd and closes it on every return, through closer.
std::optional<QByteArray> readDescriptor(int fd, const QString& path, qint64 maxBytes, QString* error) {
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0) return failRead(error, withPath(qt_error_string(errno), path));
  // Room for one byte more than the size seen: a file that grows meanwhile is read on, but never past the limit.
  QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
  qsizetype got = 0;
  while (true) {
    // With 10 bytes seen and a limit of 100, the buffer starts at 11. An unchanged file leaves one
    // byte free, and the next read returns 0. A growing one takes the buffer to 22, 44, 88 and
    // 101; once 101 bytes are filled, the file is refused.
    if (got == bytes.size()) {
      if (got > maxBytes) return failRead(error, tooLarge(maxBytes, path));
      bytes.resize(qMin<qint64>(qint64(got) * 2, maxBytes + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
    // A signal interrupted the read before it got any data, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failRead(error, withPath(qt_error_string(errno), path));
    if (n == 0) break;
    got += n;
  }
  // Needed besides the check in the loop: if the file grew past the limit before the fstat above,
  // the buffer is larger than the limit and may never fill up.
  if (got > maxBytes) return failRead(error, tooLarge(maxBytes, path));
  bytes.truncate(got);
  return bytes;
}
#endif

// Through Qt's file engines (resources, other platforms): the file is looked at first, then opened.
QString lookFirst(const QString& path, qint64 maxBytes, Links links) {
  const QFileInfo info(path);
  if (links == Links::refuse && info.isSymLink()) return withPath(QStringLiteral("a link, not a file"), path);
  if (info.exists() && !info.isFile()) return withPath(QStringLiteral("not a regular file"), path);
  // A missing file has size 0 here and passes, so that the open can create it or report why not.
  if (overLimit(info.size(), maxBytes)) return tooLarge(maxBytes, path, info.size());
  return {};
}

std::optional<QByteArray> readLookingFirst(const QString& path, qint64 maxBytes, QString* error, Links links) {
  QFile file;
  if (!open(file, path, QIODevice::ReadOnly, maxBytes, error, links)) return std::nullopt;
  // The size seen sizes the first read; a file that grows meanwhile is read on, but never past the limit.
  QByteArray bytes = file.read(qMin(file.size(), maxBytes) + 1);
  while (bytes.size() <= maxBytes && !file.atEnd()) {
    // Asks for one byte beyond the limit at most: with a limit of 100 and 60 bytes read, 41 more,
    // enough to tell a file that is too large.
    const QByteArray more = file.read(maxBytes + 1 - bytes.size());
    if (more.isEmpty()) break;
    bytes += more;
  }
  if (bytes.size() > maxBytes) return failRead(error, tooLarge(maxBytes, path));
  if (file.error() != QFileDevice::NoError) return failRead(error, withPath(file.errorString(), path));
  return bytes;
}

// Qt resources live inside the program and are unknown to the system calls, so they need Qt's file
// engine.
bool isResource(const QString& path) { return path.startsWith(QLatin1Char(':')); }

}  // namespace

bool open(QFile& file, const QString& path, QIODevice::OpenMode mode, qint64 maxBytes, QString* error, Links links) {
#ifdef Q_OS_UNIX
  if (!isResource(path)) {
    const int fd = openDescriptor(path, mode, maxBytes, links, error);
    if (fd < 0) return false;
    // From here on file owns the descriptor and closes it. If this open fails, the descriptor is
    // still ours to close. The QFile is not given path as its name.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
      ::close(fd);
      return fail(error, withPath(file.errorString(), path));
    }
    return true;
  }
#endif
  const QString why = lookFirst(path, maxBytes, links);
  if (!why.isEmpty()) return fail(error, why);
  file.setFileName(path);
  if (!file.open(mode)) return fail(error, withPath(file.errorString(), path));
  return true;
}

std::optional<QByteArray> read(const QString& path, qint64 maxBytes, QString* error, Links links) {
  // kNoLimit is -1, and the loops that read compare against maxBytes directly, so even an empty
  // file would count as too large.
  Q_ASSERT(maxBytes >= 0);
#ifdef Q_OS_UNIX
  if (!isResource(path)) {
    const int fd = openDescriptor(path, QIODevice::ReadOnly, maxBytes, links, error);
    if (fd < 0) return std::nullopt;
    return readDescriptor(fd, path, maxBytes, error);
  }
#endif
  return readLookingFirst(path, maxBytes, error, links);
}

bool standsAt(const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

#ifdef Q_OS_UNIX
std::optional<QString> notPlainFile(const struct stat& status, const QString& path, qint64 maxBytes) {
  const QString why = judge(status, maxBytes, path);
  if (why.isEmpty()) return std::nullopt;
  return why;
}
#endif

std::optional<QString> notPlainFile(const QString& path, qint64 maxBytes) {
#ifdef Q_OS_UNIX
  struct stat status {};
  // A path that cannot be looked at counts as missing. lstat does not follow a link, so judge
  // refuses it.
  if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return std::nullopt;
  return notPlainFile(status, path, maxBytes);
#else
  const QString why = lookFirst(path, maxBytes, Links::refuse);
  if (why.isEmpty()) return std::nullopt;
  return why;
#endif
}

}  // namespace regular_file
