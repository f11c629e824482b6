#include "core/app/main_window_lock.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include "core/app/diagnostics.h"
#include "core/util/regular_file.h"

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
  // The lock reads the whole of a lock file it finds: a FIFO there would never answer, a large file would hold the
  // start for as long as it takes to read, and a link would lead elsewhere.
  if (const std::optional<QString> why = regular_file::notPlainFile(path, regular_file::kMaxLockBytes)) {
    diag(QStringLiteral("Cannot take the lock ") + path + QStringLiteral(" (") + *why +
         QStringLiteral("); starting without it"));
    return {};
  }
  auto file = std::make_unique<QLockFile>(path);
  // QLockFile takes over a lock whose process is gone; a lock held by a running process stays its own however
  // old it is (the holder keeps a file lock on it).
  if (file->tryLock(0)) {
    held = std::move(file);
    return {};
  }
  if (file->error() != QLockFile::LockFailedError) {
    diag(QStringLiteral("Cannot take the lock ") + path +
         QStringLiteral(" (error %1); starting without it").arg(int(file->error())));
    return {};
  }
  qint64 pid = 0;
  QString host;
  QString application;
  file->getLockInfo(&pid, &host, &application);
  return QStringLiteral(
             "Korvane is already running on %1 (process %2). Only one main window can use a working "
             "folder and a preference file at a time: switch to that window, or close it and start again.")
      .arg(what)
      .arg(pid);
}
