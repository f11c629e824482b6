/*
 * Replaces a file through a part file beside it: open prepares that file, the caller fills it, and
 * place renames it over the target, which keeps its old content until then.
 */
#include "core/util/part_file.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>

#include "core/util/regular_file.h"

namespace part_file {

QString pathOf(const QString& target) { return target + QStringLiteral(".part"); }

bool open(QFile& file, const QString& target, QString* error) {
  if (const std::optional<QString> refusal = regular_file::notPlainFile(target)) {
    if (error) *error = *refusal;
    return false;
  }
  return regular_file::open(file, pathOf(target), QIODevice::WriteOnly | QIODevice::Truncate, regular_file::kNoLimit,
                            error, regular_file::Links::refuse);
}

QString place(const QString& target, QString error) {
  const QString part = pathOf(target);
  // A caller's error skips both checks and the rename, so the part file is removed and the error
  // returned unchanged.
  if (error.isEmpty()) error = regular_file::notPlainFile(part).value_or(QString());
  if (error.isEmpty()) error = regular_file::notPlainFile(target).value_or(QString());
  if (error.isEmpty()) {
    std::error_code failure;
    // Replaces an existing target, where QFile::rename would refuse to.
    std::filesystem::rename(QFileInfo(part).filesystemFilePath(), QFileInfo(target).filesystemFilePath(), failure);
    if (failure) {
      error =
          QStringLiteral("cannot rename ") + part + QStringLiteral(": ") + QString::fromStdString(failure.message());
    }
  }
  if (!error.isEmpty()) QFile::remove(part);
  return error;
}

}  // namespace part_file
