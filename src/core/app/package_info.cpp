/*
 * Combines the version and build number fixed at compile time with the executable's modification
 * time, read anew on each call.
 */
#include "core/app/package_info.h"

#include <QCoreApplication>
#include <QFileInfo>

QString PackageInfo::appVersion() { return QStringLiteral(KORVANE_VERSION); }

QString PackageInfo::appBuildNumber() { return QStringLiteral(KORVANE_BUILD_NUMBER); }

std::optional<PackageInfo> PackageInfo::fromPlatform(QString* error) {
  const QFileInfo executable(QCoreApplication::applicationFilePath());
  if (!executable.isFile()) {
    // error may be null; the reason is then dropped.
    if (error) *error = QStringLiteral("cannot read the executable ") + executable.filePath();
    return std::nullopt;
  }
  return PackageInfo{appVersion(), appBuildNumber(), executable.lastModified()};
}
