#pragma once
#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>

#include "core/config/configuration_file.h"

class ConfigFileManager;

// The file steps behind the list's operations: working copies for the editor, rename, download into "configs",
// the upload copy and the retried rename and copy. Every name that comes from a file's content or from the
// server becomes a file name only through safeFileName, so no operation writes outside its folder. Each step
// gives "" or why it failed; the toasts are the caller's.
namespace file_ops {

inline const QString kLocalFolder = QStringLiteral("configs");
inline const QString kWorkingFolder = QStringLiteral("temp/configs");
inline const QString kUploadFolder = QStringLiteral("temp/uploads");

// The system temporary folder's "korvanetempconfigs", where opened cloud files live.
QString cloudFolder();
// The file name an opened cloud file's copies share: its name with ".json" appended when missing, made safe.
QString cloudCopyName(const QString& name);
// A path that is a web address (starts with "http://" or "https://").
bool isWebAddress(const QString& path);
// Whether file's path is an address the server gave: a web address, or the path of a cloud list entry (a cloud
// file not opened, so without an untouched copy). Such a path is only ever downloaded (http and https only),
// never read as a local file.
bool isServerAddress(const ConfigurationFile& file);

struct Fetched {
  QString error;                  // "" on success
  bool notConfiguration = false;  // the file arrived whole but holds no JSON object (a bare command list)
};
// The configuration file at url downloaded whole into target. A file that is no JSON object is refused and
// leaves no target.
QCoro::Task<Fetched> downloadConfiguration(QString url, QString target);

struct CloudCopy {
  QString path;  // set on success
  QString error;
  bool folderFailed = false;      // cloudFolder() could not be made: nothing was fetched
  bool notConfiguration = false;  // see Fetched
};
// The cloud file at url downloaded whole into cloudFolder() as "temp_" + cloudCopyName(name).
QCoro::Task<CloudCopy> downloadCloudCopy(QString url, QString name);

struct Opened {
  ConfigurationFilePtr file;  // set on success
  QString error;
  bool fetchFailed = false;       // a cloud file's download or copy failed (not its folder)
  bool notConfiguration = false;  // a cloud file arrived but holds no JSON object (see Fetched)
};
// A working copy of a list entry: a cloud file is downloaded into "temp_" + n, then copied to "temp_or_" + n
// (n: cloudCopyName) and keeps its cloud name; a local file is copied into "temp/configs" under the current
// milliseconds, "_" and its name.
QCoro::Task<Opened> openWorkingCopy(ConfigurationFile entry);

// Up to three renames 100 ms apart, then the copy-and-delete fallback.
QCoro::Task<QString> safeFileRename(QString source, QString target);
// Up to three tries of: copy, wait 50 ms, delete the source; 200 ms between tries.
QCoro::Task<QString> copyAndDeleteFile(QString source, QString target);
// Up to three tries of a copy checked by the target's presence; 200 ms between tries. The target is replaced
// atomically.
QCoro::Task<QString> safeFileCopy(QString source, QString target);

enum class RenameResult { done, illegal, tooLong, notJson, sourceMissing, targetExists, failed };
struct Rename {
  RenameResult result = RenameResult::failed;
  QString target;
};
// The name the field's text becomes: ".json" appended unless it ends with it in any letter case, then "(k)"
// before the extension while another listed file has that file name.
QString renameTarget(const QString& typed, const QStringList& takenNames);
// Renames the local file at path to typed (see renameTarget) within its folder and writes the new name as its
// meta name. Source and target are checked before anything is written, so a refused rename leaves the file as
// it was; a rename that fails after the meta step puts the old content back.
QCoro::Task<Rename> renameLocalFile(const ConfigFileManager& files, QString path, QString typed,
                                    QStringList takenNames);

struct Downloaded {
  QString target;  // set on success
  QString error;
  bool notConfiguration = false;  // a URL's file arrived but holds no JSON object (see Fetched)
};
// The entry's origin (or its path) into "configs" as the first free of base, base(1), base(2)… + ".json",
// with that name as meta name. A URL is downloaded whole before it takes the name; a failed meta step removes
// the new file again.
QCoro::Task<Downloaded> downloadToLocal(const ConfigFileManager& files, ConfigurationFile entry);

// The cloud name of an upload: the file name without its extension while it is free among takenNames, else
// base + "(k)" + extension.
QString uploadName(const QString& fileName, const QStringList& takenNames);

}  // namespace file_ops
