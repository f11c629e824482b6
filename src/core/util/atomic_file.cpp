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
#include <windows.h>
#else
#include <unistd.h>
#endif
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace atomic_file {
namespace {
const QString kTemporaryPrefix = QStringLiteral(".korvane-save-");

QString temporaryPath(const QString& folder) {
  return folder + QLatin1Char('/') + kTemporaryPrefix + QString::number(QCoreApplication::applicationPid()) +
         QLatin1Char('-') +
         QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, QLatin1Char('0'));
}

// What stands at path, for a refusal: "a character device", "a folder", ...; "" for a regular file or nothing.
QString kindOf(const QString& path) {
#ifdef Q_OS_UNIX
  struct stat status {};
  if (::stat(QFile::encodeName(path).constData(), &status) != 0 || S_ISREG(status.st_mode)) return {};
  if (S_ISCHR(status.st_mode)) return QStringLiteral("a character device");
  if (S_ISBLK(status.st_mode)) return QStringLiteral("a block device");
  if (S_ISFIFO(status.st_mode)) return QStringLiteral("a FIFO");
  if (S_ISSOCK(status.st_mode)) return QStringLiteral("a socket");
  if (S_ISDIR(status.st_mode)) return QStringLiteral("a folder");
  return QStringLiteral("not a regular file");
#else
  const QFileInfo info(path);
  if (!info.exists() || info.isFile()) return {};
  return info.isDir() ? QStringLiteral("a folder") : QStringLiteral("not a regular file");
#endif
}

QString canonicalFolder(const QString& file) { return QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath(); }

// Where a save through path puts its file, or why it may not (the tool may run as root, and the rename would
// replace whatever stands at the target: a device node, a FIFO, a folder). A link is followed, as an editor saving
// through it would, but only to a regular file, or to a missing one in the link's own folder; a link to anything
// else is refused, so the temporary file never goes elsewhere. At path itself a FIFO or socket left in the tool's
// own place (it holds nothing) is replaced; a device or a folder is not.
struct Target {
  QString requested;  // absolute
  QString path;       // absolute; the file that the rename replaces
  QString refusal;    // "why: requested" when nothing may be written
};

Target finalTarget(const QString& path, regular_file::Links links) {
  const QFileInfo requested(path);
  const QString absolute = requested.absoluteFilePath();
  const auto refused = [&absolute](const QString& why) {
    return Target{absolute, absolute, why + QStringLiteral(": ") + absolute};
  };
  if (!requested.isSymLink()) {
    const QString kind = kindOf(absolute);
    if (kind.isEmpty() || kind == QLatin1String("a FIFO") || kind == QLatin1String("a socket")) {
      return {absolute, absolute, {}};
    }
    return refused(kind + QStringLiteral(", not a file"));
  }
  if (links == regular_file::Links::refuse) return refused(QStringLiteral("a link, not a file"));
  QFileInfo info(requested);
  for (int depth = 0; depth < 40 && info.isSymLink(); ++depth) info.setFile(info.symLinkTarget());
  const QString target = info.absoluteFilePath();
  if (info.isSymLink()) return refused(QStringLiteral("a chain of links"));
  if (info.exists()) {
    const QString kind = kindOf(target);
    if (!kind.isEmpty()) {
      return refused(QStringLiteral("a link to ") + kind + QStringLiteral(" (") + target + QLatin1Char(')'));
    }
    return {absolute, target, {}};
  }
  if (canonicalFolder(target).isEmpty() || canonicalFolder(target) != canonicalFolder(absolute)) {
    return refused(QStringLiteral("a link to a missing file outside its folder (") + target + QLatin1Char(')'));
  }
  return {absolute, target, {}};
}

#ifdef Q_OS_LINUX
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }
#endif

// Renames from to to unless an entry stands at to, in one step where the system can: the check and the rename
// cannot be split by another writer. Sets *taken when the name was taken.
bool renameKeeping(const QString& from, const QString& to, QString* failure, bool* taken) {
  const auto failed = [&](const QString& reason) {
    *failure = QStringLiteral("cannot move %1 to %2: %3").arg(from, to, reason);
    return false;
  };
  const auto takenAlready = [&] {
    if (taken) *taken = true;
    *failure = QStringLiteral("already there: ") + to;
    return false;
  };
#ifdef Q_OS_WIN
  if (::MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                    reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()), MOVEFILE_WRITE_THROUGH))
    return true;
  const DWORD code = ::GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return takenAlready();
  return failed(qt_error_string(int(code)));
#else
  const QByteArray source = QFile::encodeName(from);
  const QByteArray target = QFile::encodeName(to);
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return takenAlready();
  // A file system that cannot do it refuses with EINVAL: then the look before the rename is the guard.
  if (errno != EINVAL) return failed(qt_error_string(errno));
#endif
  if (regular_file::standsAt(to)) return takenAlready();
  if (::rename(source.constData(), target.constData()) == 0) return true;
  return failed(qt_error_string(errno));
#endif
}

// Puts the finished temporary file in the target's place in one step (rename on POSIX, MoveFileEx with
// replace on Windows). What stands there is judged again first: the write gave time to swap it. With taken given
// nothing is replaced: the target must still be free (see renameKeeping).
bool replace(const QString& temporary, const Target& target, regular_file::Links links, QString* failure, bool* taken) {
  if (taken) return renameKeeping(temporary, target.path, failure, taken);
  const Target now = finalTarget(target.requested, links);
  if (!now.refusal.isEmpty() || now.path != target.path) {
    *failure = now.refusal.isEmpty() ? QStringLiteral("changed while saved: ") + target.requested : now.refusal;
    return false;
  }
  std::error_code code;
  std::filesystem::rename(QFileInfo(temporary).filesystemFilePath(), QFileInfo(target.path).filesystemFilePath(), code);
  if (!code) return true;
  *failure = QStringLiteral("cannot replace %1: %2").arg(target.path, QString::fromLocal8Bit(code.message()));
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
bool writeNamed(const QString& folder, const Target& target, regular_file::Links links, const QByteArray& content,
                QString* failure, bool* taken) {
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
  } else if (QFileInfo::exists(target.path)) {
    temporary.setPermissions(QFile::permissions(target.path));
  }
  temporary.close();
  if (failure->isEmpty() && replace(temporary.fileName(), target, links, failure, taken)) return true;
  temporary.remove();
  return false;
}

#ifdef Q_OS_LINUX
enum class Unnamed { written, failed, unsupported };

// As writeNamed, but the bytes go to a file without a name (O_TMPFILE) that takes a temporary name only just
// before its rename: a save killed while writing leaves nothing, and the sync costs no new folder entry.
Unnamed writeUnnamed(const QString& folder, const Target& target, regular_file::Links links, const QByteArray& content,
                     QString* failure, bool* taken) {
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
    if (written <= 0) return failed(QStringLiteral("cannot write %1: %2").arg(target.path, systemError()));
    done += written;
  }
  if (::fsync(descriptor) != 0) {
    return failed(QStringLiteral("cannot flush %1 to the disk: %2").arg(target.path, systemError()));
  }
  struct stat existing {};
  if (::stat(QFile::encodeName(target.path).constData(), &existing) == 0) {
    ::fchmod(descriptor, existing.st_mode & 07777);
  }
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
  if (replace(temporary, target, links, failure, taken)) return Unnamed::written;
  QFile::remove(temporary);
  return Unnamed::failed;
}
#endif

bool failWith(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

// The bytes into target through a temporary file of its folder; taken: as replace.
bool writeThrough(const Target& target, regular_file::Links links, const QByteArray& content, QString* error,
                  bool* taken) {
  const QString folder = QFileInfo(target.path).absolutePath();
  QString failure;
#ifdef Q_OS_LINUX
  switch (writeUnnamed(folder, target, links, content, &failure, taken)) {
    case Unnamed::written: return true;
    case Unnamed::failed: return failWith(error, failure);
    case Unnamed::unsupported: break;
  }
#endif
  if (writeNamed(folder, target, links, content, &failure, taken)) return true;
  return failWith(error, failure);
}
}  // namespace

bool write(const QString& path, const QByteArray& content, QString* error, regular_file::Links links) {
  const QString requestedFolder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(requestedFolder)) {
    return failWith(error, QStringLiteral("cannot create folder %1").arg(requestedFolder));
  }
  const Target target = finalTarget(path, links);
  if (!target.refusal.isEmpty()) return failWith(error, target.refusal);
  const QFileInfo info(target.path);
  if (info.exists() && !info.isWritable())
    return failWith(error, QStringLiteral("%1 is not writable").arg(target.path));
  return writeThrough(target, links, content, error, nullptr);
}

bool writeNew(const QString& path, const QByteArray& content, QString* error, bool* taken) {
  bool takenHere = false;
  bool* marked = taken ? taken : &takenHere;
  *marked = false;
  const QString absolute = QFileInfo(path).absoluteFilePath();
  if (!QDir().mkpath(QFileInfo(absolute).absolutePath())) {
    return failWith(error, QStringLiteral("cannot create folder %1").arg(QFileInfo(absolute).absolutePath()));
  }
  if (regular_file::standsAt(absolute)) {
    *marked = true;
    return failWith(error, QStringLiteral("already there: ") + absolute);
  }
  return writeThrough(Target{absolute, absolute, {}}, regular_file::Links::refuse, content, error, marked);
}

bool moveNew(const QString& from, const QString& to, QString* error, bool* taken) {
  bool takenHere = false;
  bool* marked = taken ? taken : &takenHere;
  *marked = false;
  QString failure;
  if (renameKeeping(from, to, &failure, marked)) return true;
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
