#pragma once
#include <QDateTime>
#include <QString>
#include <optional>

// The running application's version, its build number and when its executable was last written.
struct PackageInfo {
  QString version;
  QString buildNumber;
  QDateTime updateTime;

  // The build's version (KORVANE_VERSION) and build number (KORVANE_BUILD_NUMBER), set at configure time.
  static QString appVersion();
  static QString appBuildNumber();
  // Both with the executable's modification time; nullopt with *error when the executable cannot be read.
  static std::optional<PackageInfo> fromPlatform(QString* error = nullptr);
};
