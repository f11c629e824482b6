/*
 * Moves configuration files between the cloud, the local folder and the working copies that get
 * edited. Cloud files first land in one temporary folder and must prove to hold a JSON object
 * before openWorkingCopy or downloadToLocal uses them. Renaming and copying retry a few times with
 * short pauses, and a rename falls back to copying and deleting. Results carry an error text that
 * is empty on success, except Rename, which reports an enum value. The longer operations are
 * coroutines that take strings and entries by value, so these stay valid across each co_await.
 */
#include "core/files/configuration_file_operations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/api/json_file_download.h"
#include "core/app/diagnostics.h"
#include "core/config/config_file_manager.h"
#include "core/util/atomic_file.h"
#include "core/util/clock.h"
#include "core/util/free_file_name.h"
#include "core/util/json.h"
#include "core/util/pause.h"
#include "core/util/regular_file.h"
#include "core/util/safe_file_name.h"

namespace file_ops {
namespace {

// Looks for the scheme anywhere in the text, while isWebAddress wants it at the very start.
bool isUrl(const QString& source) {
  return source.contains(QLatin1String("http://")) || source.contains(QLatin1String("https://"));
}

// The source is read whole, up to json::kMaxBytes, before the target is touched. A source that
// can't be read therefore leaves an existing target as it was.
bool copyBytes(const QString& source, const QString& target, QString* error) {
  const std::optional<QByteArray> bytes = regular_file::read(source, json::kMaxBytes, error);
  return bytes && atomic_file::write(target, *bytes, error);
}

// The bytes of a configuration file, for a copy that takes a name of its own.
free_file_name::Content bytesOf(const QString& source) {
  // source is captured by value, so the returned function does not depend on the caller's string.
  // The bytes are read when it is called and don't depend on the name chosen, so that argument is
  // ignored.
  return [source](const QString&, QString* error) { return regular_file::read(source, json::kMaxBytes, error); };
}

// A copy into target that never goes over an entry there.
bool copyToNewFile(const QString& source, const QString& target, QString* error) {
  const std::optional<QByteArray> bytes = regular_file::read(source, json::kMaxBytes, error);
  return bytes && atomic_file::writeNew(target, *bytes, error);
}

// mkpath also succeeds when the folder is already there, so this can be repeated on every attempt.
bool makeParent(const QString& target) { return QDir().mkpath(QFileInfo(target).absolutePath()); }

// Splits at the last "." into the part before it and the part from it on.
std::pair<QString, QString> splitExtension(const QString& name) {
  // Only the last dot counts: "a.b.json" gives "a.b" and ".json". The dot stays with the
  // extension, so base + "(1)" + extension needs no extra one.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return {name, QString()};
  return {name.left(dot), name.mid(dot)};
}

QString withoutJson(QString name) {
  if (name.endsWith(QLatin1String(".json"))) name.remove(QStringLiteral(".json"));
  return name;
}

}  // namespace

QString cloudFolder() { return QDir(QDir::tempPath()).filePath(QStringLiteral("korvanetempconfigs")); }

// The extension is added before safeFileName sees the name, so the whole file name is checked.
// "track" and "track.json" both lead to the same copy name.
QString cloudCopyName(const QString& name) {
  return safeFileName(name.endsWith(QLatin1String(".json")) ? name : name + QStringLiteral(".json"));
}

bool isWebAddress(const QString& path) {
  return path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"));
}

// A cloud entry without an originFilePath still has its server path. Once openWorkingCopy has set
// originFilePath, path is a file on disk, and the entry no longer counts as a server address.
bool isServerAddress(const ConfigurationFile& file) {
  return isWebAddress(file.path) || (file.isCloud && file.originFilePath.isEmpty());
}

QCoro::Task<Fetched> downloadConfiguration(QString url, QString target) {
  // Lists are let through the download so that a bare command list, which has arrived whole, is told from a
  // download that failed.
  const QString error = co_await downloadJsonFile(url, target, JsonShape::ObjectOrList);
  if (!error.isEmpty()) co_return Fetched{error};
  // Reads the saved file again, because the download accepts lists too. Anything but an object is
  // deleted, so no unusable file stays at target, and the flag set to true tells the caller that
  // the content was at fault and not the transfer.
  if (!json::readFile(target).is_object()) {
    QFile::remove(target);
    co_return Fetched{QStringLiteral("not a configuration file: it holds no JSON object"), true};
  }
  co_return Fetched{};
}

QCoro::Task<CloudCopy> downloadCloudCopy(QString url, QString name) {
  const QString folder = cloudFolder();
  // The third field marks a folder failure, which openWorkingCopy reports without treating it as a
  // failed download.
  if (!QDir().mkpath(folder)) co_return CloudCopy{QString(), QStringLiteral("cannot create ") + folder, true};
  // The name holds no time stamp, so the same cloud name leads to the same path on every open.
  const QString target = QDir(folder).filePath(QStringLiteral("temp_") + cloudCopyName(name));
  const Fetched fetched = co_await downloadConfiguration(url, target);
  if (!fetched.error.isEmpty()) co_return CloudCopy{QString(), fetched.error, false, fetched.notConfiguration};
  co_return CloudCopy{target, QString()};
}

QCoro::Task<Opened> openWorkingCopy(ConfigurationFile entry) {
  auto file = std::make_shared<ConfigurationFile>(entry);
  // The copy shows the creation time as its last change.
  file->lastModified = entry.createtimestamp;
  file->fileKey.clear();
  file->isNew = false;
  QString error;
  if (entry.isCloud) {
    const CloudCopy working = co_await downloadCloudCopy(entry.path, entry.name);
    // Returned ahead of the download error below, which is logged and carries a flag of its own.
    if (working.folderFailed) co_return Opened{nullptr, working.error};
    // A second copy keeps the content as downloaded while the one at working.path is edited. It
    // goes into originFilePath, the path downloadToLocal prefers.
    const QString untouched = QDir(cloudFolder()).filePath(QStringLiteral("temp_or_") + cloudCopyName(entry.name));
    error = working.error;
    // The copy is tried only after a good download. If it fails without giving a reason, "copy"
    // stands in as the text, because an empty error would pass for success below.
    if (error.isEmpty() && !copyBytes(working.path, untouched, &error) && error.isEmpty())
      error = QStringLiteral("copy");
    if (!error.isEmpty()) {
      diag(QStringLiteral("Cloud configuration download failed: ") + error);
      co_return Opened{nullptr, error, true, working.notConfiguration};
    }
    // The name stays the one the cloud lists (the copies' file names carry ".json"): a save sends it back as
    // the file's alias.
    file->name = entry.name;
    file->path = working.path;
    file->isCloud = true;
    file->isTemp = false;
    file->originFilePath = untouched;
    co_return Opened{file, QString()};
  }
  if (!QDir().mkpath(kWorkingFolder)) co_return Opened{nullptr, QStringLiteral("cannot create ") + kWorkingFolder};
  // Two opens within one millisecond still get two copies.
  const QString name = free_file_name::write(
      kWorkingFolder, QString::number(clock_source::nowMs()) + QLatin1Char('_') + safeFileName(entry.name),
      free_file_name::Numbering::aboveLargest, bytesOf(entry.path), &error);
  // An empty name is how a failed write shows; error then holds the reason.
  if (name.isEmpty()) co_return Opened{nullptr, error};
  const QString working = kWorkingFolder + QLatin1Char('/') + name;
  file->path = working;
  file->isCloud = false;
  file->isTemp = true;
  // For a local file the origin is the user's own file, not a second copy as in the cloud branch.
  file->originFilePath = entry.path;
  co_return Opened{file, QString()};
}

QCoro::Task<QString> copyAndDeleteFile(QString source, QString target) {
  QString error;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    // Cleared on each attempt, so the text returned at the end belongs to the last one.
    error.clear();
    if (!makeParent(target)) {
      error = QStringLiteral("cannot create the folder of ") + target;
    } else if (copyToNewFile(source, target, &error)) {
      co_await clock_source::pause(50);
      // A source that is already gone counts as deleted; only one that is there and can't be
      // removed is an error.
      if (QFileInfo::exists(source) && !QFile::remove(source)) error = QStringLiteral("cannot delete ") + source;
    }
    if (error.isEmpty()) co_return QString();
    diag(QStringLiteral("Copy+delete file attempt %1 failed: ").arg(attempt) + error);
    // Leaves before the pause, so three failed attempts wait 200 ms twice and not a third time.
    if (attempt == 3) break;
    co_await clock_source::pause(200);
  }
  co_return QStringLiteral("文件操作失败: ") + error;
}

QCoro::Task<QString> safeFileRename(QString source, QString target) {
  for (int attempt = 1; attempt <= 3; ++attempt) {
    QFile file(source);
    // QFile::rename does not replace an existing file but returns false, so a target that appears
    // meanwhile is not overwritten.
    if (file.rename(target)) co_return QString();
    diag(QStringLiteral("Rename attempt %1 failed: ").arg(attempt) + file.errorString());
    if (attempt < 3) co_await clock_source::pause(100);
  }
  // Reached after three failed renames, with pauses of 100 ms after the first two. Copying and
  // deleting can still work where a rename can't, and it refuses an existing target as well.
  co_return co_await copyAndDeleteFile(source, target);
}

QCoro::Task<QString> safeFileCopy(QString source, QString target) {
  QString error;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    error.clear();
    if (!makeParent(target)) {
      error = QStringLiteral("cannot create the folder of ") + target;
    } else if (!QFileInfo::exists(source)) {
      error = QStringLiteral("源文件不存在: ") + source;
    } else if (copyBytes(source, target, &error)) {
      co_await clock_source::pause(50);
      // Confirms only that the target is there after the pause; its content is not compared with
      // the source.
      if (!QFileInfo::exists(target)) error = QStringLiteral("文件复制验证失败");
    }
    if (error.isEmpty()) co_return QString();
    diag(QStringLiteral("File copy attempt %1 failed: ").arg(attempt) + error);
    if (attempt == 3) break;
    co_await clock_source::pause(200);
  }
  co_return QStringLiteral("文件复制失败: ") + error;
}

QString renameTarget(const QString& typed, const QStringList& takenNames) {
  QString name = typed;
  // The check ignores case, so "A.JSON" stays as typed and only a name without the extension gets
  // ".json" added.
  if (!name.toLower().endsWith(QLatin1String(".json"))) name += QStringLiteral(".json");
  const auto [base, extension] = splitExtension(name);
  QString candidate = name;
  // Typed "a" with "a.json" and "a(1).json" taken gives "a(2).json". The loop ends because
  // takenNames is finite; names are compared case-sensitively.
  for (int k = 1; takenNames.contains(candidate); ++k) {
    candidate = base + QStringLiteral("(%1)").arg(k) + extension;
  }
  return candidate;
}

// files is held by reference across the co_await below, so the manager must outlive the task.
// Every check comes before the first change on disk, and each early return leaves the file as it
// was.
QCoro::Task<Rename> renameLocalFile(const ConfigFileManager& files, QString path, QString typed,
                                    QStringList takenNames) {
  const QString text = typed.trimmed();
  if (const std::optional<QString> problem = checkFileName(text)) {
    co_return Rename{*problem == QLatin1String("too_long") ? RenameResult::tooLong : RenameResult::illegal, {}};
  }
  const QString name = renameTarget(text, takenNames);
  const QString target = QFileInfo(path).path() + QDir::separator() + name;
  if (!QFileInfo(path).isFile()) co_return Rename{RenameResult::sourceMissing, target};
  // takenNames is only the caller's list, so the disk is asked too: an entry missing from that
  // list stops the rename here.
  if (QFileInfo::exists(target)) co_return Rename{RenameResult::targetExists, target};
  // The whole content is kept because modConfigMeta changes the file before it is moved, and a
  // failed move has to undo that.
  const std::optional<QByteArray> before = regular_file::read(path, json::kMaxBytes);
  QString error;
  // Without the saved bytes nothing could be restored, so the meta is not touched when the read
  // fails.
  if (!before || !files.modConfigMeta(path, name, &error)) {
    co_return Rename{RenameResult::notJson, target};
  }
  error = co_await safeFileRename(path, target);
  if (error.isEmpty()) co_return Rename{RenameResult::done, target};
  diag(QStringLiteral("Failed to rename file: ") + error);
  // Puts the old content back so that the meta name fits the unchanged file name again. If nothing
  // is left at path, writing would create a file there anew, so that case is left alone.
  if (QFileInfo::exists(path)) atomic_file::write(path, *before);
  co_return Rename{RenameResult::failed, target};
}

// As in renameLocalFile, files is a reference and must stay valid until the task ends.
QCoro::Task<Downloaded> downloadToLocal(const ConfigFileManager& files, ConfigurationFile entry) {
  // An opened entry has its origin here: the untouched download or the user's own file. Edits made
  // in the working copy are therefore not part of the result.
  const QString source = entry.originFilePath.isEmpty() ? entry.path : entry.originFilePath;
  if (!QDir().mkpath(kLocalFolder)) co_return Downloaded{{}, QStringLiteral("cannot create ") + kLocalFolder};
  // The file arrives whole beside the other downloads first, then takes a free name in "configs": a file that
  // came there meanwhile under the same name is passed by, never written over.
  QString fetched;
  if (isUrl(source) || isServerAddress(entry)) {
    const QString folder = cloudFolder();
    if (!QDir().mkpath(folder)) co_return Downloaded{{}, QStringLiteral("cannot create ") + folder};
    // The time in the name keeps this file apart from the "temp_" copies that may be open for
    // editing in the same folder.
    fetched =
        QDir(folder).filePath(QStringLiteral("download_%1_").arg(clock_source::nowMs()) + cloudCopyName(entry.name));
    const Fetched download = co_await downloadConfiguration(source, fetched);
    if (!download.error.isEmpty()) co_return Downloaded{{}, download.error, download.notConfiguration};
  }
  QString error;
  // The extension is taken off and added again, so "track" and "track.json" both ask for
  // "track.json". The bytes come from the download if there was one, else straight from the source
  // file.
  const QString name = free_file_name::write(
      kLocalFolder, safeFileName(withoutJson(entry.name)) + QStringLiteral(".json"),
      free_file_name::Numbering::firstFree, bytesOf(fetched.isEmpty() ? source : fetched), &error);
  // The temporary file goes whether or not the write succeeded, so the early return below leaves
  // nothing behind.
  if (!fetched.isEmpty()) QFile::remove(fetched);
  if (name.isEmpty()) co_return Downloaded{{}, error};
  const QString target = QDir(kLocalFolder).filePath(name);
  if (!fetched.isEmpty()) diag(QStringLiteral("Configuration file downloaded successfully: ") + target);
  // The one result the technician sees comes after the meta name: a file that takes no meta name goes again.
  if (!files.modConfigMeta(target, withoutJson(name), &error)) {
    QFile::remove(target);
    co_return Downloaded{{}, error};
  }
  co_return Downloaded{target, QString()};
}

QString uploadName(const QString& fileName, const QStringList& takenNames) {
  const auto [base, extension] = splitExtension(fileName);
  // A name that is not taken goes up without its extension: "track.json" gives "track".
  QString candidate = base;
  for (int k = 1; takenNames.contains(candidate); ++k) {
    diag(QStringLiteral("Duplicate suffix++ name found"));
    candidate = base + QStringLiteral("(%1)").arg(k) + extension;
  }
  return candidate;
}

}  // namespace file_ops
