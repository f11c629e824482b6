#include "core/util/set_aside.h"

#include "core/util/atomic_file.h"
#include "core/util/regular_file.h"

namespace set_aside {

namespace {

// Enough for every copy a technician would keep; past them the file stays where it is and says so.
constexpr int kMaxNames = 1000;

}  // namespace

std::optional<QString> toFreeName(const QString& path, const QString& suffix, QString* error) {
  for (int number = 0; number < kMaxNames; ++number) {
    const QString name = path + suffix + (number == 0 ? QString() : QStringLiteral(".%1").arg(number));
    if (regular_file::standsAt(name)) continue;
    bool taken = false;
    QString why;
    if (atomic_file::moveNew(path, name, &why, &taken)) return name;
    if (taken) continue;  // taken meanwhile
    if (error) *error = why;
    return std::nullopt;
  }
  if (error) {
    *error = QStringLiteral("no free name left beside ") + path +
             QStringLiteral(" (%1 up to %1.%2 all taken)").arg(path + suffix).arg(kMaxNames - 1);
  }
  return std::nullopt;
}

}  // namespace set_aside
