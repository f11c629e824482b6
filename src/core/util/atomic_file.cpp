#include "core/util/atomic_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <filesystem>
#include <system_error>

#include "core/util/process_runs.h"

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#endif

namespace atomic_file {
namespace {
const QString kTemporaryPrefix = QStringLiteral(".korvane-save-");

QString temporaryPath(const QString& folder) {
  return folder + QLatin1Char('/') + kTemporaryPrefix + QString::number(QCoreApplication::applicationPid()) +
         QLatin1Char('-') +
         QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, QLatin1Char('0'));
}

// The file a save through path replaces: a link is followed, as an editor saving through it would.
QString finalTarget(const QString& path) {
  QFileInfo info(path);
  for (int depth = 0; depth < 128 && info.isSymLink(); ++depth) info.setFile(info.symLinkTarget());
  return info.isSymLink() ? path : info.filePath();
}

// Puts the finished temporary file in the target's place in one step (rename on POSIX, MoveFileEx with
// replace on Windows).
bool replace(const QString& temporary, const QString& target, QString* failure) {
  std::error_code code;
  std::filesystem::rename(QFileInfo(temporary).filesystemFilePath(), QFileInfo(target).filesystemFilePath(), code);
  if (!code) return true;
  *failure = QStringLiteral("cannot replace %1: %2").arg(target, QString::fromLocal8Bit(code.message()));
  return false;
}

bool syncToDisk(QFile& file) {
#ifdef Q_OS_WIN
  // Where Qt gives no C runtime descriptor the rename alone still keeps the file whole.
  const int descriptor = file.handle();
  return descriptor < 0 || _commit(descriptor) == 0;
#else
  return fsync(file.handle()) == 0;
#endif
}

// The bytes go to a temporary file of the tool's naming beside the target, which then replaces it.
bool writeNamed(const QString& folder, const QString& target, const QByteArray& content, QString* failure) {
  QFile temporary;
  for (int attempt = 0; attempt < 8 && !temporary.isOpen(); ++attempt) {
    temporary.setFileName(temporaryPath(folder));
    // NewOnly: never into a file that exists. Unbuffered: a buffered flush that stops short (disk full,
    // file-size limit) would go unnoticed; an unbuffered write reports the short count.
    temporary.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
  }
  if (!temporary.isOpen()) {
    *failure = temporary.errorString();
    return false;
  }
  if (temporary.write(content) != content.size()) {
    *failure = temporary.errorString();
  } else if (!syncToDisk(temporary)) {
    *failure = QStringLiteral("cannot flush %1 to the disk").arg(temporary.fileName());
  } else if (QFileInfo::exists(target)) {
    temporary.setPermissions(QFile::permissions(target));
  }
  temporary.close();
  if (failure->isEmpty() && replace(temporary.fileName(), target, failure)) return true;
  temporary.remove();
  return false;
}

#ifdef Q_OS_LINUX
enum class Unnamed { written, failed, unsupported };

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// As writeNamed, but the bytes go to a file without a name (O_TMPFILE) that takes a temporary name only just
// before its rename: a save killed while writing leaves nothing, and the sync costs no new folder entry.
Unnamed writeUnnamed(const QString& folder, const QString& target, const QByteArray& content, QString* failure) {
  const int descriptor = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Unnamed::unsupported;
    *failure = QStringLiteral("cannot write in %1: %2").arg(folder, systemError());
    return Unnamed::failed;
  }
  const auto failed = [descriptor, failure](const QString& text) {
    *failure = text;
    ::close(descriptor);
    return Unnamed::failed;
  };
  for (qsizetype done = 0; done < content.size();) {
    const ssize_t written = ::write(descriptor, content.constData() + done, size_t(content.size() - done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return failed(QStringLiteral("cannot write %1: %2").arg(target, systemError()));
    done += written;
  }
  if (::fsync(descriptor) != 0) {
    return failed(QStringLiteral("cannot flush %1 to the disk: %2").arg(target, systemError()));
  }
  struct stat existing {};
  if (::stat(QFile::encodeName(target).constData(), &existing) == 0) ::fchmod(descriptor, existing.st_mode & 07777);
  const QString temporary = temporaryPath(folder);
  const QByteArray self = "/proc/self/fd/" + QByteArray::number(descriptor);
  const QByteArray name = QFile::encodeName(temporary);
  if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) != 0) {
    // No /proc: the named way writes it again.
    if (errno == ENOENT) {
      ::close(descriptor);
      return Unnamed::unsupported;
    }
    return failed(QStringLiteral("cannot name %1: %2").arg(temporary, systemError()));
  }
  ::close(descriptor);
  if (replace(temporary, target, failure)) return Unnamed::written;
  QFile::remove(temporary);
  return Unnamed::failed;
}
#endif

bool failWith(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}
}  // namespace

bool write(const QString& path, const QByteArray& content, QString* error) {
  const QString target = finalTarget(path);
  const QFileInfo info(target);
  const QString folder = info.absolutePath();
  if (!QDir().mkpath(folder)) return failWith(error, QStringLiteral("cannot create folder %1").arg(folder));
  if (info.exists() && !info.isWritable()) return failWith(error, QStringLiteral("%1 is not writable").arg(target));
  QString failure;
#ifdef Q_OS_LINUX
  switch (writeUnnamed(folder, info.absoluteFilePath(), content, &failure)) {
    case Unnamed::written: return true;
    case Unnamed::failed: return failWith(error, failure);
    case Unnamed::unsupported: break;
  }
#endif
  if (writeNamed(folder, info.absoluteFilePath(), content, &failure)) return true;
  return failWith(error, failure);
}

QStringList removeStaleTemporaries(const QString& folder, bool recursive) {
  QStringList removed;
  // No name filter: Qt would match it with a regular expression.
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                  recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
  while (it.hasNext()) {
    const QString path = it.next();
    const qint64 pid = processIdInName(it.fileName(), kTemporaryPrefix);
    if (pid == 0) continue;
    // A running process (this one, or a main window of another folder writing beside the executable) may be
    // about to rename it.
    if (pid == QCoreApplication::applicationPid() || processRuns(pid)) continue;
    if (QFile::remove(path)) removed << path;
  }
  return removed;
}

}  // namespace atomic_file
