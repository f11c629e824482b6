#include "core/calculator/calc_config_backup.h"

#include <qcoro/qcorotimer.h>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

#include "core/api/models/record_json.h"
#include "core/app/diagnostics.h"
#include "core/calculator/calc_files.h"
#include "core/calculator/records_file.h"
#include "core/util/atomic_file.h"
#include "core/util/json.h"
#include "core/util/lock_file.h"
#include "core/util/regular_file.h"

namespace calc_config_backup {

namespace {
const QString kResetFlag = QStringLiteral("./resetapi.txt");
const QString kCalcConfig = QStringLiteral("./CalcConfig");
const QString kBackup = QStringLiteral("./CalcConfigBackup");
// A whole copy of "./CalcConfig" waiting to become the backup: made by one rename, or by a copy that finished.
const QString kNewBackup = QStringLiteral("./CalcConfigBackup.new");
// The previous backup while the new one takes its place.
const QString kOldBackup = QStringLiteral("./CalcConfigBackup.old");
// A copy in progress (only where a rename is impossible); it never becomes a backup unless it finished.
const QString kPartialCopy = QStringLiteral("./CalcConfigBackup.partial");
// Present while "./CalcConfig" has been copied into the new backup and only waits to be deleted.
const QString kSourceCopied = QStringLiteral("./CalcConfigBackup.copied");
// The calculation records: they stay with the calculator, only a copy of them goes into the backup.
const QString kRecords = QStringLiteral("./CalcConfig/data");
const QString kBackupRecords = QStringLiteral("./CalcConfigBackup/data");
const QString kRecordsFileName = QStringLiteral("calculation_records.json");
// Present while the backup's records folder is a whole copy of the calculator's, as the last move left both: the
// calculator's files are then the newer ones (a clear, a trim of the oldest records included). Without it (the
// records did not all come back, a move cut short, a records file the calculator wrote anew, or a backup of an
// earlier version) a records file of the calculator's is back only when it holds every record of the backup's
// copy. A move drops it before it changes anything and writes it again only once it has finished.
const QString kRecordsInStep = QStringLiteral("./") + QLatin1String(calc_files::kRecordsInStepMark);
// Held around the move, so a second instance in the same folder waits for it.
const QString kLock = QStringLiteral("./CalcConfigBackup.lock");
constexpr int kBackupLockWaitMs = 30000;
// A holder writes its details into the lock right after creating it: a lock that still tells no holder after this
// long was left by a start stopped in between, and no holder will ever come to release it.
constexpr int kUnreadableBackupLockMs = 2000;
constexpr std::chrono::milliseconds kBackupLockPoll{50};

using regular_file::standsAt;

// The lock is held by nobody that could ever release it: it names no holder and is older than a holder needs to
// write its name.
bool isAbandonedBackupLock(const QLockFile& lock) {
  qint64 pid = 0;
  QString host;
  QString application;
  if (lock.error() != QLockFile::LockFailedError || lock.getLockInfo(&pid, &host, &application)) return false;
  const QDateTime created = QFileInfo(kLock).lastModified();
  return created.isValid() && created.msecsTo(QDateTime::currentDateTime()) > kUnreadableBackupLockMs;
}

bool removeTree(const QString& path) {
  const QFileInfo info(path);
  if (!standsAt(path)) return true;
  if (info.isDir() && !info.isSymLink()) return QDir(path).removeRecursively();
  return QFile::remove(path);
}

bool rename(const QString& from, const QString& to, QString* error) {
  if (QDir().rename(from, to)) return true;
  *error = QStringLiteral("Cannot move ") + from + QStringLiteral(" to ") + to;
  return false;
}

// Whether the file at path is, byte for byte, the regular file at copy (links are never taken as either).
bool sameContent(const QString& path, const QString& copy) {
  const QFileInfo original(path);
  const QFileInfo copied(copy);
  if (original.isSymLink() || copied.isSymLink() || !original.isFile() || !copied.isFile() ||
      original.size() != copied.size()) {
    return false;
  }
  QFile first;
  QFile second;
  if (!regular_file::open(first, path, QIODevice::ReadOnly, regular_file::kNoLimit, nullptr,
                          regular_file::Links::refuse) ||
      !regular_file::open(second, copy, QIODevice::ReadOnly, regular_file::kNoLimit, nullptr,
                          regular_file::Links::refuse)) {
    return false;
  }
  constexpr qint64 kChunk = 64 * 1024;
  while (!first.atEnd()) {
    const QByteArray chunk = first.read(kChunk);
    if (chunk.isEmpty() || chunk != second.read(kChunk)) return false;
  }
  return second.atEnd();
}

// Deletes from folder what copy holds byte for byte, and each folder emptied that way; whatever else is there
// stays and is listed in *left: what the copy lacks or holds otherwise (written after it was made), links and
// special files (a copy never takes them in), and what cannot be deleted. At the top of "./CalcConfig" its
// records stay too: they stay with the calculator, the backup holds their copy.
void removeCopied(const QString& folder, const QString& copy, QStringList* left) {
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
  for (const QFileInfo& entry : entries) {
    if (folder == kCalcConfig && entry.fileName() == QLatin1String("data")) continue;
    const QString copied = copy + QLatin1Char('/') + entry.fileName();
    if (entry.isDir() && !entry.isSymLink()) {
      const qsizetype before = left->size();
      removeCopied(entry.filePath(), copied, left);
      if (left->size() == before && !QDir().rmdir(entry.filePath())) left->append(entry.filePath());
    } else if (!sameContent(entry.filePath(), copied) || !QFile::remove(entry.filePath())) {
      left->append(entry.filePath());
    }
  }
}

// "./CalcConfig" once its copy is the backup: only what the backup holds goes, so nothing is lost that the
// calculator wrote after the copy, and however little can be deleted (a mount point, files held open), the next
// start never deletes more than it has copied. Returns what stays besides the records.
QStringList removeCopiedSource() {
  QStringList left;
  removeCopied(kCalcConfig, kBackup, &left);
  QDir().rmdir(kCalcConfig);  // only when nothing stays in it; a mount point stays as an empty folder
  QFile::remove(kSourceCopied);
  return left;
}

QString stillThere(const QStringList& left) {
  constexpr qsizetype kNamed = 3;
  QString text = left.mid(0, kNamed).join(QStringLiteral(", "));
  if (left.size() > kNamed) text += QStringLiteral(" and %1 more").arg(left.size() - kNamed);
  return text;
}

// The new backup replaces the previous one in two renames; a start killed in between finishes it next time.
bool swapInNewBackup(QString* error) {
  if (standsAt(kBackup)) {
    if (!removeTree(kOldBackup)) {
      *error = QStringLiteral("Cannot remove ") + kOldBackup;
      return false;
    }
    if (!rename(kBackup, kOldBackup, error)) return false;
  }
  if (!rename(kNewBackup, kBackup, error)) return false;
  if (!removeTree(kOldBackup)) diag(QStringLiteral("Cannot remove ") + kOldBackup);
  return true;
}

// Completes what a start killed during the move left behind: a whole new backup takes its place, a partial copy
// is dropped, and of a calculator folder that was already copied what the backup holds is deleted.
bool finishInterruptedMove(QString* error) {
  if (!removeTree(kPartialCopy)) {
    *error = QStringLiteral("Cannot remove ") + kPartialCopy;
    return false;
  }
  if (standsAt(kNewBackup)) {
    if (!swapInNewBackup(error)) return false;
  } else if (standsAt(kOldBackup)) {
    if (standsAt(kBackup) ? !removeTree(kOldBackup) : !rename(kOldBackup, kBackup, error)) {
      if (error->isEmpty()) *error = QStringLiteral("Cannot remove ") + kOldBackup;
      return false;
    }
  }
  if (standsAt(kSourceCopied)) {
    // What stays is moved with the rest of the folder below.
    const QStringList left = removeCopiedSource();
    if (!left.isEmpty()) diag(QStringLiteral("Not deleted after an earlier copy: ") + stillThere(left));
  }
  return true;
}

// Where "./CalcConfig" cannot be renamed (another file system): copy it, and only a finished copy becomes the
// new backup. The source is marked as copied before anything deletes it.
bool copyAside(QString* error) {
  if (!removeTree(kPartialCopy)) {
    *error = QStringLiteral("Cannot remove ") + kPartialCopy;
    return false;
  }
  // Without a file the calculator would not read: a huge one would be copied in full at every start, and it stays
  // in "./CalcConfig" (only what the backup holds is deleted there).
  if (!copyDirectory(kCalcConfig, kPartialCopy, error, json::kMaxBytes)) {
    removeTree(kPartialCopy);
    return false;
  }
  if (!rename(kPartialCopy, kNewBackup, error)) return false;
  QFile marker(kSourceCopied);
  if (!marker.open(QIODevice::WriteOnly)) {
    *error = QStringLiteral("Cannot create ") + kSourceCopied + QStringLiteral(": ") + marker.errorString();
    return false;
  }
  return true;
}

void removeLockFiles(const QString& folder) {
  for (const QFileInfo& lock : QDir(folder).entryInfoList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden)) {
    QFile::remove(lock.filePath());
  }
}

// Whether "./CalcConfig" holds records: anything in the place of its "data" but an empty folder (what a move
// that could not remove the folder leaves).
bool recordsInPlace() {
  const QFileInfo info(kRecords);
  if (!standsAt(kRecords)) return false;
  return info.isSymLink() || !info.isDir() ||
         !QDir(kRecords).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Why the backup's entry at path never came from a copy of the tool's (those are regular files the calculator
// reads): a link, a special file, a file larger than the calculator reads or one that cannot be read; the text
// ends with the path. "" for a plain readable file.
QString notCopyable(const QString& path) {
  if (const std::optional<QString> why = regular_file::notPlainFile(path, json::kMaxBytes)) return *why;
  QFile file;
  QString error;
  if (!regular_file::open(file, path, QIODevice::ReadOnly, json::kMaxBytes, &error, regular_file::Links::refuse)) {
    return QStringLiteral("cannot be read, ") + error;
  }
  return QString();
}

// The records of a records file's text, each as its compact text (an element that is no readable record as its
// own bytes) with the id it is sorted by; an empty text holds none. nullopt with *error when the text is no list.
std::optional<QList<std::pair<qint64, QByteArray>>> recordTexts(const QByteArray& text, QString* error) {
  QList<std::pair<qint64, QByteArray>> out;
  if (text.trimmed().isEmpty()) return out;
  records_file::Decoded decoded = records_file::decode(text);
  if (!decoded.error.isEmpty()) {
    *error = decoded.error;
    return std::nullopt;
  }
  out.reserve(decoded.count);
  records_file::inFileOrder(
      decoded,
      [&out](const CalculationRecord& record) {
        std::string compact;
        records_file::appendRecord(compact, record);
        out.append({record.id.toLongLong(), QByteArray::fromStdString(compact)});
      },
      [&out](const records_file::Unreadable& element) {
        // Sorted by its id where it has one, else kept after the record it followed.
        const Json json = json::parse(element.text);
        const Json* id = json.is_object() ? record_json::present(json, "id") : nullptr;
        bool numeric = false;
        qint64 key = id && id->is_string() ? QString::fromStdString(id->get<std::string>()).toLongLong(&numeric) : 0;
        if (!numeric) key = out.isEmpty() ? std::numeric_limits<qint64>::max() : out.constLast().first;
        out.append({key, element.text});
      });
  return out;
}

// Whether the calculator's records file at live holds every record of the backup's copy at kept; the records only
// the backup holds are put into it (newest first, one atomic write under the file's lock). "" when all are there
// now, else why not (the backup keeps them). A file the calculator wrote anew ("[]", a few calculations) is never
// taken for the records it replaced.
QString recordsBroughtInto(const QString& kept, const QString& live, int* copied) {
  QString error;
  const std::optional<QByteArray> keptText =
      regular_file::read(kept, json::kMaxBytes, &error, regular_file::Links::refuse);
  if (!keptText) return QStringLiteral("cannot be read, ") + error;
  const auto keptRecords = recordTexts(*keptText, &error);
  if (!keptRecords) return QStringLiteral("its records cannot be read (") + error + QLatin1Char(')');
  const QString lockPath = live + QStringLiteral(".lock");
  if (const std::optional<QString> why = regular_file::notPlainFile(lockPath, regular_file::kMaxLockBytes)) {
    return QStringLiteral("the records' lock file cannot be used (") + *why + QLatin1Char(')');
  }
  // A window saving now holds the lock for a moment: the records come back at the next start instead.
  QLockFile lock(lockPath);
  if (!lock.tryLock(0)) {
    if (lock.error() == QLockFile::LockFailedError) return QStringLiteral("the calculator's records file is in use");
    return QStringLiteral("the records' lock file cannot be created (") +
           lock_file::whyNotCreated(lockPath, lock.error()) + QLatin1Char(')');
  }
  const std::optional<QByteArray> liveText =
      regular_file::read(live, json::kMaxBytes, &error, regular_file::Links::refuse);
  if (!liveText) return QStringLiteral("the calculator's records file cannot be read (") + error + QLatin1Char(')');
  auto merged = recordTexts(*liveText, &error);
  if (!merged) return QStringLiteral("the calculator's records file cannot be read (") + error + QLatin1Char(')');
  QSet<QByteArray> held;
  held.reserve(merged->size());
  for (const auto& record : *merged) held.insert(record.second);
  const qsizetype before = merged->size();
  for (const auto& record : *keptRecords) {
    if (!held.contains(record.second)) merged->append(record);
  }
  if (merged->size() == before) return QString();
  const qsizetype added = merged->size() - before;
  std::stable_sort(merged->begin(), merged->end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  QByteArray text("[");
  for (const auto& record : *merged) {
    if (text.size() > 1) text += ',';
    text += record.second;
  }
  text += ']';
  if (!atomic_file::write(live, text, &error)) {
    return QStringLiteral("the records it lacks cannot be written into it (") + error + QLatin1Char(')');
  }
  diag(QStringLiteral("Calculation records brought back into %1: %2").arg(live).arg(added));
  ++*copied;
  return QString();
}

// Whether two folders hold the same entries, files byte for byte (lock files aside).
bool sameTree(const QString& first, const QString& second) {
  const auto entries = [](const QString& folder) {
    QFileInfoList list =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    list.removeIf([](const QFileInfo& entry) { return entry.fileName().endsWith(QLatin1String(".lock")); });
    return list;
  };
  const QFileInfoList left = entries(first);
  const QFileInfoList right = entries(second);
  if (left.size() != right.size()) return false;
  for (qsizetype i = 0; i < left.size(); ++i) {
    const bool folder = left[i].isDir() && !left[i].isSymLink();
    if (left[i].fileName() != right[i].fileName() || folder != (right[i].isDir() && !right[i].isSymLink())) {
      return false;
    }
    if (folder ? !sameTree(left[i].filePath(), right[i].filePath())
               : !sameContent(left[i].filePath(), right[i].filePath())) {
      return false;
    }
  }
  return true;
}

bool isFolder(const QString& path) {
  const QFileInfo info(path);
  return info.isDir() && !info.isSymLink();
}

// What a move cut short leaves (see finishInterruptedMove): the backup is not yet the one the records came from.
bool unfinishedMove() {
  return standsAt(kNewBackup) || standsAt(kOldBackup) || standsAt(kPartialCopy) || standsAt(kSourceCopied);
}

// The mark is written only when the move has finished and the two records folders are the same; it goes whenever
// they differ as the move leaves them. The look and the mark are made under the records file's lock: a window
// that writes its records anew meanwhile drops the mark under that lock.
void markRecordsInStep() {
  QFile::remove(kRecordsInStep);
  if (unfinishedMove() || !isFolder(kBackup) || !isFolder(kBackupRecords) || !isFolder(kRecords)) return;
  const QString lockPath = kRecords + QLatin1Char('/') + kRecordsFileName + QStringLiteral(".lock");
  if (regular_file::notPlainFile(lockPath, regular_file::kMaxLockBytes)) return;
  QLockFile lock(lockPath);
  if (!lock.tryLock(0) || !sameTree(kBackupRecords, kRecords)) return;
  QFile mark(kRecordsInStep);
  if (!mark.open(QIODevice::WriteOnly | QIODevice::NewOnly)) diag(QStringLiteral("Cannot create ") + kRecordsInStep);
}

bool recordsInStep() {
  const QFileInfo mark(kRecordsInStep);
  return mark.isFile() && !mark.isSymLink();
}

// Whether the calculator's records file at path holds a list of records (readable or not, each is kept); an empty
// file holds none: the calculator never writes one.
bool holdsARecordList(const QString& path) {
  const std::optional<QByteArray> text =
      regular_file::read(path, json::kMaxBytes, nullptr, regular_file::Links::refuse);
  return text && !text->trimmed().isEmpty() && records_file::decode(*text, 0).error.isEmpty();
}

// Brings back into live (copy: a real folder to write in) every entry of the backup's records folder kept that
// nothing stands for there, entering folders that stand in both. A file that stands in both is back when it holds
// the same bytes; in step (the backup a whole copy of live as the last move left them) live's file is the newer
// one, unless the backup's is none a copy of the tool's would be or live's records file holds no list (cut, not
// JSON, empty: never the newer copy); otherwise a records file is back when it holds every record of the backup's
// copy (those it lacks are put into it). Everything else is not back and is appended
// to *stays, with a line that says why: it must stay with the backup. *copied counts the files copied or completed.
void bringBack(const QString& kept, const QString& live, bool copy, bool inStep, QStringList* stays, int* copied) {
  // why ends with the path.
  const auto stay = [stays](const QString& path, const QString& why) {
    diag(QStringLiteral("Not copied back, ") + why);
    stays->append(path);
  };
  const auto at = [](const QString& why, const QString& path) { return why + QStringLiteral(": ") + path; };
  const QFileInfoList entries =
      QDir(kept).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
  for (const QFileInfo& entry : entries) {
    const QString path = entry.filePath();
    const QString target = live + QLatin1Char('/') + entry.fileName();
    const QFileInfo there(target);
    const bool standing = standsAt(target);
    const bool folderThere = there.isDir() && !there.isSymLink();
    if (entry.isDir() && !entry.isSymLink()) {
      if (standing && !there.isDir()) {
        stay(path, at(QStringLiteral("another kind of entry stands in its place"), path));
      } else if (!standing && !(copy && QDir().mkdir(target))) {
        stay(path, at(QStringLiteral("no folder can be made for it"), path));
      } else {
        bringBack(path, target, copy && (!standing || folderThere), inStep, stays, copied);
      }
      continue;
    }
    const QString why = notCopyable(path);
    if (standing) {
      const bool fileThere = there.isFile() && !there.isSymLink();
      if (!fileThere) {
        stay(path, at(QStringLiteral("another kind of entry stands in its place"), path));
      } else if (sameContent(target, path)) {
        continue;
      } else if (!why.isEmpty()) {
        stay(path, why);
      } else if (inStep && (entry.fileName() != kRecordsFileName || holdsARecordList(target))) {
        continue;
      } else if (entry.fileName() != kRecordsFileName) {
        stay(path, at(QStringLiteral("the file in its place holds other bytes"), path));
      } else if (const QString notBack = recordsBroughtInto(path, target, copied); !notBack.isEmpty()) {
        stay(path, at(notBack, path));
      }
    } else if (!why.isEmpty()) {
      stay(path, why);
    } else if (!copy) {
      stay(path, at(QStringLiteral("nothing is written where it belongs (a link or no folder)"), path));
    } else if (QFile file(path); !file.copy(target)) {
      stay(path, at(QStringLiteral("the copy failed (") + file.errorString() + QLatin1Char(')'), path));
    } else {
      ++*copied;
    }
  }
}

// The records folder came back by a rename: the backup gets a copy of it.
void keepCopyOfRecords(bool linked) {
  diag(QStringLiteral("Calculation records kept in ") + kRecords);
  if (linked) {
    diag(QStringLiteral("The backup holds no copy of the calculation records: a link, not a folder: ") + kRecords);
    return;
  }
  // Only files the calculator would read: a huge (perhaps sparse) one would be copied, in full, at every start.
  QString copyError;
  if (!copyDirectory(kRecords, kBackupRecords, &copyError, json::kMaxBytes)) {
    diag(QStringLiteral("The backup holds no whole copy of the calculation records: ") + copyError);
  }
  removeLockFiles(kBackupRecords);
}

// Whenever "./CalcConfig" holds no records and the backup does (after each move, and after a move by an earlier
// version of the tool, which took the records along), the backup's records folder is renamed back into place,
// which needs no room on the disk; the backup then gets a copy of it, so it stays a whole copy of the folder.
// Where no rename can bring it back (another file system, an empty folder that cannot be removed in its place),
// and whenever the calculator's records lack anything of the backup's, that is copied back. What cannot come back
// stays in the backup, which is then kept: false with *error naming it.
// A backup that is a link (a linked "./CalcConfig" moved aside) is never entered: its records stay where it leads.
// A records folder that is a link comes back as the link; nothing is deleted in it or copied out of it.
bool bringRecordsBack(bool inStep, QString* error) {
  if (!QFileInfo(kBackupRecords).isDir()) {
    // A "data" that is no folder (a file, a link to one, a special file) is nowhere else unless the same file
    // stands in its place: the backup keeps it.
    if (!standsAt(kBackupRecords) || QFileInfo(kBackup).isSymLink() || sameContent(kRecords, kBackupRecords)) {
      return true;
    }
    diag(QStringLiteral("Not copied back, a records folder that is no folder: ") + kBackupRecords);
    *error = QStringLiteral("The backup keeps the calculation records that are not back in ") + kRecords +
             QStringLiteral(": ") + kBackupRecords;
    return false;
  }
  if (QFileInfo(kBackup).isSymLink()) {
    diag(QStringLiteral("Calculation records left where the link leads: ") + kBackup);
    return true;
  }
  const bool linked = QFileInfo(kBackupRecords).isSymLink();
  // A lock file that went along with the folder stays behind: its window released it (or will release it) under
  // the path it was made at, so in the records' folder it would lock that window out for good. Behind a link the
  // lock keeps its path: the link comes back to where it was.
  if (!linked) removeLockFiles(kBackupRecords);
  if (!recordsInPlace()) {
    if (!QDir().mkpath(kCalcConfig)) {
      *error = QStringLiteral("Cannot create folder ") + kCalcConfig;
      return false;
    }
    QDir().rmdir(kRecords);  // an empty one only
    if (QDir().rename(kBackupRecords, kRecords)) {
      keepCopyOfRecords(linked);
      return true;
    }
    if (linked) {
      *error = QStringLiteral("Cannot bring the calculation records back from ") + kBackupRecords;
      return false;
    }
    if (!QDir().mkpath(kRecords)) {
      *error = QStringLiteral("Cannot create folder ") + kRecords;
      return false;
    }
  } else if (linked) {
    return true;  // only the link goes with the backup, nothing where it leads
  }
  QStringList stays;
  int copied = 0;
  const QFileInfo records(kRecords);
  bringBack(kBackupRecords, kRecords, records.isDir() && !records.isSymLink(), inStep, &stays, &copied);
  if (!stays.isEmpty()) {
    *error = QStringLiteral("The backup keeps the calculation records that are not back in ") + kRecords +
             QStringLiteral(": ") + stillThere(stays);
    return false;
  }
  if (copied > 0) diag(QStringLiteral("Calculation records copied back into ") + kRecords);
  return true;
}

// "./CalcConfig" becomes the backup: renamed, or where a rename is impossible copied, and then deleted but for
// its records. *renewed: the backup is now the copy of the calculator's folder this call made.
QString moveWholeFolder(bool* renewed) {
  QString error;
  if (!QDir().rename(kCalcConfig, kNewBackup)) {
    // A link moves as the link or not at all: a copy would take in everything where it leads.
    if (QFileInfo(kCalcConfig).isSymLink()) return QStringLiteral("Cannot move the link ") + kCalcConfig;
    if (!copyAside(&error)) return error;
  }
  if (!swapInNewBackup(&error)) return error;
  *renewed = true;
  diag(QStringLiteral("Backup CalcConfig directory successfully"));
  if (standsAt(kSourceCopied)) {
    const QStringList left = removeCopiedSource();
    if (!left.isEmpty())
      return QStringLiteral("Cannot delete ") + kCalcConfig + QStringLiteral(": ") + stillThere(left);
  }
  diag(QStringLiteral("Delete CalcConfig directory successfully"));
  return QString();
}
}  // namespace

QCoro::Task<QString> moveAside() {
  // The lock reads the whole of a lock file it finds: a FIFO there would keep the window from ever starting, a
  // large file would hold the start for as long as it takes to read.
  if (const std::optional<QString> why = regular_file::notPlainFile(kLock, regular_file::kMaxLockBytes)) {
    co_return QStringLiteral("Cannot use the lock file (") + *why + QStringLiteral("); CalcConfig left in place");
  }
  QLockFile lock(kLock);
  lock.setStaleLockTime(0);  // a lock is stale only when its process has gone, however long a copy takes
  QElapsedTimer waited;
  waited.start();
  while (!lock.tryLock(0)) {
    if (isAbandonedBackupLock(lock) && lock.removeStaleLockFile()) {
      diag(QStringLiteral("Removed a lock that names no holder: ") + kLock);
      continue;
    }
    if (lock.error() != QLockFile::LockFailedError) {
      co_return QStringLiteral("Cannot create the lock file ") + kLock + QStringLiteral(": ") +
          lock_file::whyNotCreated(kLock, lock.error()) + QStringLiteral("; CalcConfig left in place");
    }
    if (waited.elapsed() >= kBackupLockWaitMs) {
      co_return kLock + QStringLiteral(" is held by another instance; CalcConfig left in place");
    }
    co_await QCoro::sleepFor(kBackupLockPoll);
  }

  // The mark tells of the folders as the last move left them, and only when that move finished. It is read once
  // and goes before this move changes anything: a move cut short never leaves a mark for folders it changed.
  const bool marked = recordsInStep();
  bool inStep = marked && !unfinishedMove();
  if (marked && !QFile::remove(kRecordsInStep)) {
    co_return QStringLiteral("Cannot remove ") + kRecordsInStep + QStringLiteral("; CalcConfig left in place");
  }
  QString error;
  if (finishInterruptedMove(&error)) {
    if (!QFileInfo(kCalcConfig).isDir()) {
      diag(QStringLiteral("CalcConfig directory not found"));
    } else if (!bringRecordsBack(inStep, &error)) {
      // The backup is replaced only once all its records are back.
      markRecordsInStep();
      co_return error + QStringLiteral("; CalcConfig left in place");
    } else {
      bool renewed = false;
      error = moveWholeFolder(&renewed);
      // The backup's records are now this call's copy of the calculator's: whatever differs there is newer.
      if (renewed) inStep = true;
    }
  }
  // However far the move came, the records are with the calculator again.
  QString recordsError;
  if (!bringRecordsBack(inStep, &recordsError) && error.isEmpty()) error = recordsError;
  markRecordsInStep();
  co_return error;
}

bool copyDirectory(const QString& source, const QString& target, QString* error, qint64 maxFileBytes) {
  if (!QDir().mkpath(target)) {
    *error = QStringLiteral("Cannot create folder ") + target;
    return false;
  }
  const QFileInfoList entries =
      QDir(source).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink()) continue;
    const QString destination = target + QLatin1Char('/') + entry.fileName();
    if (entry.isDir()) {
      if (!copyDirectory(entry.filePath(), destination, error, maxFileBytes)) return false;
    } else if (entry.isFile()) {
      if (QFileInfo::exists(destination)) QFile::remove(destination);
      if (maxFileBytes != regular_file::kNoLimit && entry.size() > maxFileBytes) {
        diag(QStringLiteral("Not copied, larger than %1 bytes (%2 bytes): ").arg(maxFileBytes).arg(entry.size()) +
             entry.filePath());
        continue;
      }
      QFile file(entry.filePath());
      if (!file.copy(destination)) {
        *error = QStringLiteral("Cannot copy ") + entry.filePath() + QStringLiteral(": ") + file.errorString();
        return false;
      }
    }
  }
  return true;
}

}  // namespace calc_config_backup
