#include "core/util/set_aside.h"

#include <fcntl.h>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "core/util/regular_file.h"

namespace set_aside {

namespace {

// Enough for every copy a technician would keep; past them the file stays where it is and says so.
constexpr int kMaxNames = 1000;

// 0, or the errno of a rename that would not replace anything at `to`.
int renameWithoutReplacing(const QString& from, const QString& to) {
  const QByteArray source = QFile::encodeName(from);
  const QByteArray target = QFile::encodeName(to);
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return 0;
  // A file system that cannot do it refuses with EINVAL: then the look above the rename is the guard.
  if (errno != EINVAL) return errno;
#endif
  if (regular_file::standsAt(to)) return EEXIST;
  std::error_code failure;
  std::filesystem::rename(QFileInfo(from).filesystemFilePath(), QFileInfo(to).filesystemFilePath(), failure);
  return failure.value();
}

}  // namespace

std::optional<QString> toFreeName(const QString& path, const QString& suffix, QString* error) {
  for (int number = 0; number < kMaxNames; ++number) {
    const QString name = path + suffix + (number == 0 ? QString() : QStringLiteral(".%1").arg(number));
    if (regular_file::standsAt(name)) continue;
    const int code = renameWithoutReplacing(path, name);
    if (code == 0) return name;
    if (code == EEXIST) continue;  // taken meanwhile
    if (error) {
      *error = QStringLiteral("cannot move ") + path + QStringLiteral(" to ") + name + QStringLiteral(": ") +
               qt_error_string(code);
    }
    return std::nullopt;
  }
  if (error) {
    *error = QStringLiteral("no free name left beside ") + path +
             QStringLiteral(" (%1 up to %1.%2 all taken)").arg(path + suffix).arg(kMaxNames - 1);
  }
  return std::nullopt;
}

}  // namespace set_aside
