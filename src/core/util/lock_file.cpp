#include "core/util/lock_file.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <chrono>
#include <thread>
#include <utility>

#include "core/util/clock.h"
#include "core/util/regular_file.h"
#include "core/util/set_aside.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace lock_file {

namespace {

#ifdef Q_OS_UNIX

// Another start holds the folder only for one look at the path and one rename: this long means something else
// holds it.
constexpr int kFolderWaitMs = 10000;
constexpr int kFolderPollMs = 2;
// How many times what stands at the path may change under one start before it gives up.
constexpr int kMaxLooks = 10;

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

Identity identityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

qint64 modifiedMs(const struct stat& status) {
#ifdef Q_OS_DARWIN
  const struct timespec& time = status.st_mtimespec;
#else
  const struct timespec& time = status.st_mtim;
#endif
  return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// An open descriptor, closed (and so unlocked) when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : m_fd(fd) {}
  Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(m_fd, other.m_fd);
    return *this;
  }
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// Whether the open lock file names a holder, read as QLockFile reads it: its first line, without its last
// character, is a process id above 0.
bool namesAHolder(int fd) {
  QFile reader;
  if (!reader.open(fd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::DontCloseHandle)) return false;
  QByteArray pidLine = reader.readLine();
  pidLine.chop(1);
  bool ok = false;
  const qint64 pid = pidLine.toLongLong(&ok);
  return ok && pid > 0;
}

// The verdict on what stood at the path when this start looked.
struct Look {
  enum class Kind { usable, unusable, young, changed };
  Kind kind = Kind::usable;
  QString why;        // unusable: why
  qint64 waitMs = 0;  // young: the rest of the time a holder needs to write its name
  Identity identity;  // unusable: what was judged
  Descriptor file;    // unusable regular file: the open file, locked as a holder locks it, until it is moved
};

// Judges what stands at path from that thing itself: a regular file is opened (never through a link, never
// waiting) and its status, holder and lock read from the open file, whose lock this start then keeps: no other
// start can take it over or move it (QLockFile removes a stale lock only under that lock) until it is moved.
Look lookAt(const QString& path) {
  Look look;
  const QByteArray name = QFile::encodeName(path);
  struct stat seen {};
  if (::lstat(name.constData(), &seen) != 0) return look;  // nothing stands there
  look.identity = identityOf(seen);
  if (std::optional<QString> why = regular_file::notPlainFile(seen, path, regular_file::kMaxLockBytes)) {
    look.kind = Look::Kind::unusable;
    look.why = *why;
    return look;
  }
  Descriptor file(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  const int openError = file.get() < 0 ? errno : 0;
  struct stat opened = seen;
  if (openError == ENOENT || openError == ELOOP) {
    look.kind = Look::Kind::changed;
    return look;
  }
  if (file.get() >= 0) {
    if (::fstat(file.get(), &opened) != 0 || identityOf(opened) != look.identity) {
      look.kind = Look::Kind::changed;
      return look;
    }
    if (std::optional<QString> why = regular_file::notPlainFile(opened, path, regular_file::kMaxLockBytes)) {
      look.kind = Look::Kind::unusable;  // grew since
      look.why = *why;
      return look;
    }
    // Held by a running process (or no way to tell): QLockFile judges it.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || namesAHolder(file.get())) return look;
  }
  // Names no holder (or cannot be read at all) and nobody holds it.
  const qint64 age = clock_source::nowMs() - modifiedMs(opened);
  if (age >= 0 && age < kNamelessLockMs) {
    look.kind = Look::Kind::young;
    look.waitMs = kNamelessLockMs - age;
    return look;
  }
  look.kind = Look::Kind::unusable;
  look.why = QStringLiteral("names no holder and nobody holds it: ") + path;
  look.file = std::move(file);
  return look;
}

// The folder a lock file lies in, locked (flock) by each start for its look-and-rename of what stands there, so
// that no two starts rename at once. Where the folder cannot be locked at all (a file system without such locks)
// the start goes on: the check of what stands at the path just before the rename still guards it.
class FolderHold {
 public:
  explicit FolderHold(const QString& folder)
      : m_folder(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (m_folder.get() < 0) return;
    QDeadlineTimer deadline(kFolderWaitMs);
    while (::flock(m_folder.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      if (deadline.hasExpired()) {
        m_error = QStringLiteral("another process keeps the folder locked: ") + folder;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kFolderPollMs));
    }
  }
  // "" when this start may rename in the folder.
  QString error() const { return m_error; }

 private:
  Descriptor m_folder;
  QString m_error;
};

enum class Moved { yes, changed, failed };

// Renames what was judged, and only that: under the folder's lock, and only while path still names it.
Moved moveAside(const QString& path, const Look& look, QString* aside, QString* error) {
  const FolderHold hold(QFileInfo(path).absolutePath());
  if (!hold.error().isEmpty()) {
    *error = hold.error();
    return Moved::failed;
  }
  struct stat now {};
  if (::lstat(QFile::encodeName(path).constData(), &now) != 0 || identityOf(now) != look.identity) {
    return Moved::changed;
  }
  const std::optional<QString> to = set_aside::toFreeName(path, QStringLiteral(".bad"), error);
  if (!to) return Moved::failed;
  *aside = *to;
  return Moved::yes;
}

std::optional<QString> clearOne(const QString& path, QStringList* kept) {
  for (int looks = 0; looks < kMaxLooks; ++looks) {
    const Look look = lookAt(path);
    if (look.kind == Look::Kind::usable) return std::nullopt;
    if (look.kind == Look::Kind::young) std::this_thread::sleep_for(std::chrono::milliseconds(look.waitMs));
    if (look.kind != Look::Kind::unusable) continue;
    QString aside;
    QString error;
    const Moved moved = moveAside(path, look, &aside, &error);
    if (moved == Moved::changed) continue;
    if (moved == Moved::failed) return look.why + QStringLiteral("; ") + error;
    kept->append(aside + QStringLiteral(" (") + look.why + QLatin1Char(')'));
    return std::nullopt;
  }
  return QStringLiteral("what stands there keeps changing: ") + path;
}

#else

// Without a way to tell whether a process holds a file, a lock that names no holder is left for QLockFile too.
std::optional<QString> clearOne(const QString& path, QStringList* kept) {
  std::optional<QString> why = regular_file::notPlainFile(path, regular_file::kMaxLockBytes);
  if (!why) return std::nullopt;
  QString error;
  const std::optional<QString> aside = set_aside::toFreeName(path, QStringLiteral(".bad"), &error);
  if (!aside) return *why + QStringLiteral("; ") + error;
  kept->append(*aside + QStringLiteral(" (") + *why + QLatin1Char(')'));
  return std::nullopt;
}

#endif

}  // namespace

QString whyNotCreated(const QString& path, QLockFile::LockError error) {
  if (error == QLockFile::PermissionError) return QStringLiteral("no right to write there");
  QTemporaryFile probe(path + QStringLiteral(".probe-XXXXXX"));
  QString why;
  if (!probe.open()) {
    why = probe.errorString();
  } else {
    const QByteArray bytes(256, '\n');  // more than a lock file holds
    if (probe.write(bytes) != bytes.size() || !probe.flush()) why = probe.errorString();
  }
  return why.isEmpty() ? QStringLiteral("it could not be created") : why;
}

std::optional<QString> clearUnusable(const QString& path, QStringList* kept) {
  for (const QString& candidate : {path, path + QStringLiteral(".rmlock")}) {
    if (std::optional<QString> blocked = clearOne(candidate, kept)) return blocked;
  }
  return std::nullopt;
}

}  // namespace lock_file
