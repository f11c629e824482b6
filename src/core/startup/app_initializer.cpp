#include "core/startup/app_initializer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/api/api_configurator.h"
#include "core/api/image_cache_manager.h"
#include "core/app/diagnostics.h"
#include "core/app/preferences.h"
#include "core/calculator/calc_config_backup.h"
#include "core/util/atomic_file.h"

namespace {
const QString kResetFlag = QStringLiteral("./resetapi.txt");

// The first link on the way from the working directory to its folder relative ("assets/lang"), or "".
QString linkOnTheWay(const QString& relative) {
  QString path = QDir::currentPath();
  for (const QString& part : relative.split(QLatin1Char('/'))) {
    path += QLatin1Char('/') + part;
    if (QFileInfo(path).isSymLink()) return path;
  }
  return QString();
}
}  // namespace

QCoro::Task<void> AppInitializer::initializeAll() {
  diag(QStringLiteral("Starting application service initialization..."));
  removeInterruptedSaves();
  co_await initApiConfigurator();
  co_await initImageCacheManager();
  diag(QStringLiteral("Application service initialization completed"));
}

void AppInitializer::removeInterruptedSaves() {
  // Where the tool saves: the working folder's data folders (saved device logs and calculation records among
  // them), the preferences, the connection history beside the executable, the debug console's file in the
  // documents folder and cloud downloads in the temporary one.
  struct Folder {
    QString path;
    bool recursive;
  };
  // A working folder that is a link (or lies behind one) leads out of the working directory: nothing there is
  // looked at. Links further down are not followed either. The system's folders are used wherever they lead.
  QList<Folder> folders;
  for (const char* name :
       {"korvane_configs", "configs", "temp", "dataCache", "imageCache", "assets/lang", "DeviceLogs", "CalcConfig"}) {
    const QString relative = QString::fromLatin1(name);
    const QString link = linkOnTheWay(relative);
    if (!link.isEmpty()) {
      diag(QStringLiteral("Interrupted saves not looked for behind a link: ") + link);
      continue;
    }
    folders.append({QDir::current().filePath(relative), true});
  }
  folders.append({QFileInfo(Preferences::instance().filePath()).absolutePath(), false});
  folders.append({QCoreApplication::applicationDirPath(), false});
  folders.append({QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), false});
  folders.append({QDir::tempPath(), false});
  for (const Folder& folder : folders) {
    if (folder.path.isEmpty()) continue;
    for (const QString& path : atomic_file::removeStaleTemporaries(folder.path, folder.recursive)) {
      diag(QStringLiteral("Removed the temporary file of an interrupted save: ") + path);
    }
  }
}

QCoro::Task<void> AppInitializer::initApiConfigurator() {
  bool reset = false;
  if (QFileInfo(kResetFlag).isFile()) {
    reset = true;
    QFile flag(kResetFlag);
    if (flag.remove()) {
      diag(QStringLiteral("resetapi.txt detected, API configuration reset triggered and flag file deleted"));
    } else {
      diag(QStringLiteral("Failed to delete resetapi.txt: ") + flag.errorString());
    }
  }
  co_await ApiConfigurator::instance().initialize(reset);
  diag(QStringLiteral(
      "API configuration manager initialized successfully - configuration loaded from persistent storage"));
  co_await moveCalcConfigAside();
}

QCoro::Task<void> AppInitializer::moveCalcConfigAside() {
  const QString error = co_await calc_config_backup::moveAside();
  if (!error.isEmpty()) diag(QStringLiteral("API configuration manager initialization failed: ") + error);
}

QCoro::Task<void> AppInitializer::initImageCacheManager() {
  co_await ImageCacheManager::instance().init();
  diag(QStringLiteral("Image cache manager initialized successfully"));
}
