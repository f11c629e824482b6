#include "core/util/lock_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <chrono>
#include <thread>

#include "core/util/regular_file.h"
#include "core/util/set_aside.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace lock_file {

namespace {

// QLockFile writes its holder's name right after creating the file (holding it locked from the start): a lock that
// names no holder and is not held, for longer than this, will never be written.
constexpr qint64 kNamelessLockMs = 2000;

// Whether some process holds the file locked, as QLockFile's holders do.
bool heldByAProcess(const QString& path) {
#ifdef Q_OS_UNIX
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
#else
  Q_UNUSED(path);
  return true;  // no way to tell here: left for QLockFile to judge
#endif
}

bool namesAHolder(const QString& path) {
  qint64 pid = 0;
  QString host;
  QString application;
  return QLockFile(path).getLockInfo(&pid, &host, &application);
}

// Why what stands at path cannot serve as a lock file; nullopt when it can (or nothing stands there). A nameless
// file nobody holds that is younger than a holder needs to write its name is given the rest of that time first
// (a start killed just after creating its lock leaves one), so the start waits at most that long.
std::optional<QString> whyUnusable(const QString& path) {
  if (std::optional<QString> why = regular_file::notPlainFile(path, regular_file::kMaxLockBytes)) return why;
  const QFileInfo info(path);
  if (!info.exists() || namesAHolder(path) || heldByAProcess(path)) return std::nullopt;
  const qint64 age = info.lastModified().msecsTo(QDateTime::currentDateTime());
  if (age >= 0 && age < kNamelessLockMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kNamelessLockMs - age));
    if (regular_file::notPlainFile(path, regular_file::kMaxLockBytes) || !QFileInfo::exists(path) ||
        namesAHolder(path) || heldByAProcess(path)) {
      return whyUnusable(path);
    }
  }
  return QStringLiteral("names no holder and nobody holds it: ") + path;
}

}  // namespace

std::optional<QString> clearUnusable(const QString& path, QStringList* kept) {
  for (const QString& candidate : {path, path + QStringLiteral(".rmlock")}) {
    const std::optional<QString> why = whyUnusable(candidate);
    if (!why) continue;
    QString error;
    const std::optional<QString> aside = set_aside::toFreeName(candidate, QStringLiteral(".bad"), &error);
    if (!aside) return *why + QStringLiteral("; ") + error;
    kept->append(*aside + QStringLiteral(" (") + *why + QLatin1Char(')'));
  }
  return std::nullopt;
}

}  // namespace lock_file
