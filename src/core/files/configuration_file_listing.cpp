/*
 * Builds the rows of the configuration-file list from two sources and decides what each row shows
 * and offers. cloudEntry turns a server record into a ConfigurationFile, while scanLocalFiles
 * walks a folder and makes the same type from each file that holds a configuration. Both resolve
 * model codes through the map the caller passes, and filterFiles, moreMenuKeys and displayName
 * then work on either kind, told apart by isCloud. The functions share no state; only the scan
 * touches the disk.
 */
#include "core/files/configuration_file_listing.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <limits>

#include "core/app/diagnostics.h"
#include "core/config/configuration_file_content.h"
#include "core/util/json_member.h"

namespace file_listing {

namespace {
// The widest span of times the date rules accept: ±100,000,000 days around the epoch.
constexpr qint64 kMaxEpochMs = 8'640'000'000'000'000LL;

// Pads with a zero to two digits: 7 becomes "07", 12 stays "12".
QString pad2(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// The first entry with the id wins; an id the map does not hold gives an empty code.
QString codeFor(const ConfigurationFile::ModelCodeMap& models, qint64 id) {
  for (const auto& [modelId, code] : models) {
    if (modelId == id) return code;
  }
  return QString();
}

// The words count anywhere in the name, so "my_quick_commands_2.json" is left out as well.
bool skippedName(const QString& fileName) {
  return fileName.contains(QLatin1String("custom_commands")) || fileName.contains(QLatin1String("quick_commands"));
}

// Appends the entry of a ".json" file (exactly: ".JSON" is not one) that holds a configuration: a JSON object
// (with or without "meta") or the older bare command array. Anything else in "configs" is no configuration file.
void addLocalFile(const QFileInfo& info, const ConfigurationFile::ModelCodeMap& models, QList<ConfigurationFile>* out) {
  if (!info.isFile() || info.suffix() != QLatin1String("json") || skippedName(info.fileName())) return;
  QString error;
  // One read and one check of each file; only its meta is built, never its commands.
  const Json content = json::readFileKeeping(info.filePath(), "meta", &error);
  // A file can be valid JSON and still be no configuration, such as a bare number. Then error may
  // be empty, and the text below gives the log line a reason.
  if (!content.is_object() && !content.is_array()) {
    if (error.isEmpty()) error = QStringLiteral("not a configuration file");
    diag(QStringLiteral("Failed to parse configuration file: ") + info.filePath() + QStringLiteral(", error: ") +
         error);
    return;
  }
  out->append(configurationFileFromContent(info.filePath(), content, models));
}
}  // namespace

QString formatCreateTime(const Json& createTime) {
  qint64 ms = 0;
  QString text;
  if (createTime.is_number_integer()) {
    // A count above the signed 64-bit maximum would turn negative in the conversion below, so it
    // is shown as its own digits.
    if (createTime.is_number_unsigned() && createTime.get<quint64>() > quint64(std::numeric_limits<qint64>::max())) {
      return QString::number(createTime.get<quint64>());
    }
    ms = createTime.get<qint64>();
    text = QString::number(ms);
  } else if (createTime.is_string()) {
    text = QString::fromStdString(createTime.get<std::string>());
    bool ok = false;
    // The whole text must be an integer: "1700000000000" passes, "12.5" gives an empty string.
    ms = text.toLongLong(&ok);
    if (!ok) return QString();
  } else {
    return QString();
  }
  // Checked before any date is made, so an out-of-range count shows its own digits instead of a
  // wrong date.
  if (ms > kMaxEpochMs || ms < -kMaxEpochMs) return text;
  // The result depends on the computer's time zone. In UTC 1700000000000 gives "2023-11-14 22:13";
  // the remaining 20 seconds are cut off, not rounded.
  const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
  if (!time.isValid()) return text;
  const QDate date = time.date();
  return QString::number(date.year()) + QLatin1Char('-') + pad2(date.month()) + QLatin1Char('-') + pad2(date.day()) +
         QLatin1Char(' ') + pad2(time.time().hour()) + QLatin1Char(':') + pad2(time.time().minute());
}

QString formatCreateTime(std::optional<qint64> createTime) {
  // Wrapping the number in Json sends it through the same range checks and formatting as the
  // overload above.
  return createTime ? formatCreateTime(Json(*createTime)) : QString();
}

ConfigurationFile cloudEntry(const UserConfigFile& record, const ConfigurationFile::ModelCodeMap& models) {
  ConfigurationFile file;
  file.name = record.fileAliasName.value_or(QString());
  // businessId only helps to find the model code. The entry's modelId below is taken from the
  // record's modelId alone and is 0 without it.
  const std::optional<qint64> modelKey = record.modelId ? record.modelId : record.businessId;
  file.modelCode = modelKey ? codeFor(models, *modelKey) : QString();
  file.lastModified = formatCreateTime(record.createTime);
  // Holds the formatted text, not the milliseconds. openWorkingCopy later copies it into
  // lastModified.
  file.createtimestamp = file.lastModified;
  file.path = record.fileUrl.value_or(QString());
  file.isCloud = true;
  file.modelId = static_cast<int>(record.modelId.value_or(0));
  // A record without an id gets -1.
  file.id = static_cast<int>(record.id.value_or(-1));
  file.description = record.fileDescription.value_or(QString());
  file.isTemp = false;
  file.isNew = false;
  file.fileKey = record.fileKey.value_or(QString());
  file.businessType = static_cast<int>(record.businessType.value_or(7));
  return file;
}

LocalScan scanLocalFiles(const QString& folder, const ConfigurationFile::ModelCodeMap& models) {
  LocalScan scan;
  const QFileInfo folderInfo(folder);
  // A folder that does not exist counts as an empty list, so error stays unset; the next check
  // covers a path that exists but can't be listed.
  if (!folderInfo.exists()) {
    diag(QStringLiteral("Configuration directory does not exist: ") + folder);
    return scan;
  }
  if (!folderInfo.isDir() || !folderInfo.isReadable()) {
    scan.error = QStringLiteral("cannot list ") + folder;
    return scan;
  }
  const QDir dir(folder);
  // Hidden entries are included, and sorting by name fixes the order of the rows.
  const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  QList<QFileInfo> subFolders;
  for (const QFileInfo& entry : entries) {
    if (entry.isDir()) {
      // Sub-folders wait until the loop is done, so files lying directly in folder come first:
      // "b.json" stands before "a/x.json".
      subFolders.append(entry);
    } else {
      addLocalFile(entry, models, &scan.files);
    }
  }
  for (const QFileInfo& sub : std::as_const(subFolders)) {
    // Asks for files only, so folders inside a sub-folder are not entered and the scan ends one
    // level down.
    const QFileInfoList inner =
        QDir(sub.filePath()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : inner) addLocalFile(entry, models, &scan.files);
  }
  diag(QStringLiteral("Loaded %1 configuration files from file system").arg(scan.files.size()));
  return scan;
}

QList<ConfigurationFile> filterFiles(const QList<ConfigurationFile>& files, const QString& search) {
  // Trimming only decides whether the search is blank. Otherwise the text is used with its spaces,
  // so " a" finds just names or codes that contain a space before the "a".
  if (search.trimmed().isEmpty()) return files;
  QList<ConfigurationFile> out;
  for (const ConfigurationFile& file : files) {
    if (file.name.contains(search) || file.modelCode.contains(search)) out.append(file);
  }
  return out;
}

QStringList moreMenuKeys(bool isCloud, bool offline, bool debug) {
  QStringList keys{QStringLiteral("open")};
  if (isCloud) {
    keys << QStringLiteral("download");
    // Deleting from the cloud needs debug mode, whereas a local file can be deleted in any mode.
    if (debug) keys << QStringLiteral("delete");
    return keys;
  }
  keys << QStringLiteral("open_file_location");
  if (!offline) keys << QStringLiteral("upload_cloud");
  keys << QStringLiteral("delete") << QStringLiteral("rename");
  return keys;
}

QStringList applyMenuKeys() { return {QStringLiteral("bluetooth"), QStringLiteral("serial")}; }

QString displayName(const ConfigurationFile& file) {
  // A cloud entry's path is the file's address on the server or a downloaded copy with a prefixed
  // name, so its own name is shown. A local row follows the name on disk.
  return file.isCloud ? file.name : QFileInfo(file.path).fileName();
}

}  // namespace file_listing
