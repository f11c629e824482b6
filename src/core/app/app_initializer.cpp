/*
 * Prepares the API configuration and then the image cache at start-up, one after the other.
 * Between the two, an existing CalcConfig folder is copied to a backup and deleted. Failures in
 * that backup step are only logged, and start-up goes on. The paths are relative, so all of it
 * works in the process's current directory.
 */
#include "core/app/app_initializer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/api/api_configurator.h"
#include "core/api/image_cache_manager.h"
#include "core/app/diagnostics.h"

namespace {
const QString kResetFlag = QStringLiteral("./resetapi.txt");
const QString kCalcConfig = QStringLiteral("./CalcConfig");
const QString kBackup = QStringLiteral("./CalcConfigBackup");
const QString kNewBackup = QStringLiteral("./CalcConfigBackup.new");
const QString kOldBackup = QStringLiteral("./CalcConfigBackup.old");

// Removes a file, folder or link and counts a path that is already absent as success.
bool removeTree(const QString& path) {
  const QFileInfo info(path);
  // exists() follows links and is false for a broken one, so the link test is needed to have that
  // removed too.
  if (!info.exists() && !info.isSymLink()) return true;
  // A link to a folder also reports isDir(); it must go to QFile::remove, which deletes the link
  // and not the folder's content.
  if (info.isDir() && !info.isSymLink()) return QDir(path).removeRecursively();
  return QFile::remove(path);
}
}  // namespace

QCoro::Task<void> AppInitializer::initializeAll() {
  diag(QStringLiteral("Starting application service initialization..."));
  co_await initApiConfigurator();
  co_await initImageCacheManager();
  diag(QStringLiteral("Application service initialization completed"));
}

QCoro::Task<void> AppInitializer::initApiConfigurator() {
  bool reset = false;
  if (QFileInfo(kResetFlag).isFile()) {
    // The file's presence alone decides the reset, so it happens even when the deletion below
    // fails.
    reset = true;
    QFile flag(kResetFlag);
    if (flag.remove()) {
      diag(QStringLiteral("resetapi.txt detected, API configuration reset triggered and flag file deleted"));
    } else {
      diag(QStringLiteral("Failed to delete resetapi.txt: ") + flag.errorString());
    }
  }
  co_await ApiConfigurator::instance().initialize(reset);
  diag(QStringLiteral("API configuration manager initialized successfully - configuration loaded from persistent storage"));

  if (!QFileInfo(kCalcConfig).isDir()) {
    diag(QStringLiteral("CalcConfig directory not found"));
    co_return;
  }
  QString error;
  if (!backupCalcConfig(&error)) diag(QStringLiteral("API configuration manager initialization failed: ") + error);
}

// The previous backup is replaced only once the new copy is complete: a failed copy keeps it.
bool AppInitializer::backupCalcConfig(QString* error) {
  // Clears what an interrupted run may have left, so old files do not mix into the new copy.
  if (!removeTree(kNewBackup)) {
    *error = QStringLiteral("Cannot remove ") + kNewBackup;
    return false;
  }
  if (!copyDirectory(kCalcConfig, kNewBackup, error)) {
    removeTree(kNewBackup);
    return false;
  }
  const bool hadBackup = QFileInfo::exists(kBackup);
  // The old backup is moved aside and not deleted, so it can be put back if the next rename fails.
  // The ".old" name must be free first, as a rename cannot replace a filled folder.
  if (hadBackup && (!removeTree(kOldBackup) || !QDir().rename(kBackup, kOldBackup))) {
    removeTree(kNewBackup);
    *error = QStringLiteral("Cannot replace ") + kBackup;
    return false;
  }
  if (!QDir().rename(kNewBackup, kBackup)) {
    // Puts the previous backup back under its usual name.
    if (hadBackup) QDir().rename(kOldBackup, kBackup);
    removeTree(kNewBackup);
    *error = QStringLiteral("Cannot move ") + kNewBackup + QStringLiteral(" to ") + kBackup;
    return false;
  }
  if (hadBackup) removeTree(kOldBackup);
  diag(QStringLiteral("Backup CalcConfig directory successfully"));
  // The source goes last, once the finished copy bears the backup's name.
  if (!QDir(kCalcConfig).removeRecursively()) {
    *error = QStringLiteral("Cannot delete ") + kCalcConfig;
    return false;
  }
  diag(QStringLiteral("Delete CalcConfig directory successfully"));
  return true;
}

// Copies depth first and stops at the first failure, leaving a partial target for the caller to
// remove.
bool AppInitializer::copyDirectory(const QString& source, const QString& target, QString* error) {
  if (!QDir().mkpath(target)) {
    *error = QStringLiteral("Cannot create folder ") + target;
    return false;
  }
  // Hidden and system entries have to be asked for; without the flags they would be missing from
  // the backup.
  const QFileInfoList entries = QDir(source).entryInfoList(
      QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
  for (const QFileInfo& entry : entries) {
    // Links are not followed: one pointing to a parent folder would make the recursion endless.
    if (entry.isSymLink()) continue;
    const QString destination = target + QLatin1Char('/') + entry.fileName();
    if (entry.isDir()) {
      if (!copyDirectory(entry.filePath(), destination, error)) return false;
    } else if (entry.isFile()) {
      // QFile::copy refuses to overwrite an existing file.
      if (QFileInfo::exists(destination)) QFile::remove(destination);
      QFile file(entry.filePath());
      if (!file.copy(destination)) {
        *error = QStringLiteral("Cannot copy ") + entry.filePath() + QStringLiteral(": ") + file.errorString();
        return false;
      }
    }
  }
  return true;
}

QCoro::Task<void> AppInitializer::initImageCacheManager() {
  co_await ImageCacheManager::instance().init();
  diag(QStringLiteral("Image cache manager initialized successfully"));
}
