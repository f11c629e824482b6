#include "core/app/main_window_lock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <chrono>
#include <thread>

#include "core/app/diagnostics.h"
#include "core/util/lock_file.h"

namespace {
// How often a start looks again at a lock that names no holder yet.
constexpr int kUnnamedPollMs = 20;
}  // namespace

MainWindowLock::MainWindowLock() = default;
MainWindowLock::~MainWindowLock() = default;

QString MainWindowLock::acquire(const QString& workingFolder, const QString& preferenceFile) {
  const QString folderLock = QFileInfo(QDir(workingFolder).filePath(QStringLiteral("korvane.lock"))).absoluteFilePath();
  const QString preferencesLock = QFileInfo(preferenceFile + QStringLiteral(".lock")).absoluteFilePath();
  QString refusal =
      lock(m_folderLock, folderLock, QStringLiteral("the working folder ") + QDir(workingFolder).absolutePath());
  if (refusal.isEmpty() && preferencesLock != folderLock) {
    refusal = lock(m_preferencesLock, preferencesLock, QStringLiteral("the preference file ") + preferenceFile);
  }
  if (!refusal.isEmpty()) {
    m_folderLock.reset();
    m_preferencesLock.reset();
  }
  return refusal;
}

QString MainWindowLock::lock(std::unique_ptr<QLockFile>& held, const QString& path, const QString& what) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  // A held lock that names no holder yet is another start's, which is creating it or judging an unusable one before
  // it sets that aside: looked at again until it names its holder, so that this start is refused only once another
  // holds the lock, and the refusal names that process.
  const QDeadlineTimer unnamed(lock_file::kNamelessLockMs);
  for (;;) {
    // Without its lock a second window could start on the same files, so a lock file that cannot be used is kept
    // aside and a fresh lock taken in its place; the window never starts without one.
    QStringList kept;
    const std::optional<QString> blocked = lock_file::clearUnusable(path, &kept);
    for (const QString& line : kept) diag(QStringLiteral("Kept the unusable lock file as ") + line);
    auto file = std::make_unique<QLockFile>(path);
    // QLockFile takes over a lock whose process is gone; a lock held by a running process stays its own however
    // old it is (the holder keeps a file lock on it).
    if (!blocked && file->tryLock(0)) {
      held = std::move(file);
      return {};
    }
    if (blocked || file->error() != QLockFile::LockFailedError) {
      const QString why = blocked ? *blocked
                                  : QStringLiteral("cannot create ") + path + QStringLiteral(": ") +
                                        lock_file::whyNotCreated(path, file->error());
      return QStringLiteral(
                 "Korvane cannot lock %1 (%2). It does not start without that lock, which keeps a second main "
                 "window from saving over this one's files.")
          .arg(what, why);
    }
    qint64 pid = 0;
    QString host;
    QString application;
    if (file->getLockInfo(&pid, &host, &application) || unnamed.hasExpired()) {
      return QStringLiteral(
                 "Korvane is already running on %1 (process %2). Only one main window can use a working "
                 "folder and a preference file at a time: switch to that window, or close it and start again.")
          .arg(what)
          .arg(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kUnnamedPollMs));
  }
}
