#include "core/connection/driver_package.h"

#include <qcoro/qcorotimer.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/app/diagnostics.h"
#include "core/util/regular_file.h"
#include "core/util/safe_file_name.h"

namespace driver_package {
namespace {

constexpr qint64 kBlockSize = 1 << 20;
// Linux takes paths of up to 4096 bytes with the closing zero; the folder being unpacked into may be moved to a
// name a few bytes longer.
constexpr qsizetype kMaxPathBytes = 4000;

// Gives the event loop a turn between unpacked entries and blocks.
QCoro::Task<void> yieldToEventLoop() { co_await QCoro::sleepFor(std::chrono::milliseconds(0)); }

// The entry's path inside folder, or "" when it must not be written: absolute, climbing out, a link, or a path
// longer than the system takes. Each part of the name is made a safe file name ("a\0b.txt", "CON", a 300-byte
// part, a right-to-left override): an ordinary name stays as it is.
QString entryTarget(const QString& folder, const QuaZipFileInfo64& info) {
  QString name = info.name;
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const quint32 unixMode = info.externalAttr >> 16;
  if ((unixMode & 0170000) == 0120000) return {};
  if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || (name.size() > 1 && name[1] == QLatin1Char(':'))) {
    return {};
  }
  QString target = folder;
  bool any = false;
  for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (part == QLatin1String("..")) return {};
    if (part == QLatin1String(".")) continue;
    target += QLatin1Char('/') + safeFileName(part);
    any = true;
  }
  if (!any || target.toUtf8().size() > kMaxPathBytes) return {};
  return target;
}

// True when path, or a folder on its way below folder, is a link: an entry written there would land wherever the
// link leads (a link left in a driver folder that is unpacked again in place).
bool passesThroughLink(const QString& folder, const QString& path) {
  for (QString at = path; at.size() > folder.size(); at = QFileInfo(at).path()) {
    if (QFileInfo(at).isSymLink()) return true;
  }
  return false;
}

// Removes a folder with its content, or only the link or file standing in its place (never what a link leads to).
bool removeTree(const QString& path) {
  const QFileInfo info(path);
  if (info.isSymLink() || (info.exists() && !info.isDir())) return QFile::remove(path);
  return QDir(path).removeRecursively();
}

// The whole package's unpacked size and entry count, from its directory, before anything is written: a small
// zip may unpack to gigabytes.
QString checkSize(QuaZip& zip) {
  if (zip.getEntriesCount() > kMaxEntries) {
    return QStringLiteral("the package holds more than %1 entries").arg(kMaxEntries);
  }
  qint64 total = 0;
  for (const QuaZipFileInfo64& info : zip.getFileInfoList64()) {
    if (info.uncompressedSize > quint64(kMaxUnpackedBytes - total)) {
      return QStringLiteral("the package unpacks to more than %1 bytes").arg(kMaxUnpackedBytes);
    }
    total += qint64(info.uncompressedSize);
  }
  return {};
}

}  // namespace

void walk(const QString& dir, const QString& extension, QStringList* out, QStringList* unreadable) {
  QDir folder(dir);
  if (!folder.isReadable()) {
    if (unreadable) unreadable->append(dir);
    return;
  }
  const QFileInfoList entries =
      folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& entry : entries) {
    if (entry.isDir() && !entry.isSymLink()) {
      walk(entry.absoluteFilePath(), extension, out, unreadable);
    } else if (entry.isFile() && entry.suffix().toLower() == extension) {
      out->append(entry.absoluteFilePath());
    }
  }
}

QCoro::Task<QString> unpack(QString zipPath, QString folder, bool fresh) {
  // The package is opened as a regular file first: a FIFO in its place would never answer.
  QFile package;
  QString why;
  if (!regular_file::open(package, zipPath, QIODevice::ReadOnly, regular_file::kNoLimit, &why)) {
    co_return QStringLiteral("cannot open zip ") + why;
  }
  QuaZip zip(&package);
  if (!zip.open(QuaZip::mdUnzip))
    co_return QStringLiteral("cannot open zip %1 (%2)").arg(zipPath).arg(zip.getZipError());
  if (const QString tooLarge = checkSize(zip); !tooLarge.isEmpty()) co_return tooLarge;
  // A fresh folder is built beside the old one and takes its place only when every entry is written. A link in
  // the folder's place is replaced, never unpacked into.
  const bool inPlace = !fresh && QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink();
  const QString dest = inPlace ? folder : folder + QStringLiteral(".unpacking");
  if (!inPlace) {
    removeTree(dest);
    if (!QDir().mkpath(dest)) co_return QStringLiteral("cannot create ") + dest;
  }
  QString error;
  qint64 written = 0;
  for (bool more = zip.goToFirstFile(); more && error.isEmpty(); more = zip.goToNextFile()) {
    QuaZipFileInfo64 info;
    if (!zip.getCurrentFileInfo(&info)) {
      error = QStringLiteral("cannot read entry (%1)").arg(zip.getZipError());
      break;
    }
    const QString target = entryTarget(dest, info);
    if (target.isEmpty()) {
      diag(QStringLiteral("Skipped unsafe zip entry: ") + info.name);
      continue;
    }
    if (passesThroughLink(dest, target)) {
      diag(QStringLiteral("Skipped zip entry through a link: ") + info.name);
      continue;
    }
    if (info.name.endsWith(QLatin1Char('/')) || info.name.endsWith(QLatin1Char('\\'))) {
      if (!QDir().mkpath(target)) error = QStringLiteral("cannot create ") + target;
      continue;
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    QuaZipFile entry(&zip);
    QFile out;
    if (!entry.open(QIODevice::ReadOnly)) {
      error = QStringLiteral("cannot read entry %1 (%2)").arg(info.name).arg(entry.getZipError());
    } else if (!regular_file::open(out, target, QIODevice::WriteOnly | QIODevice::Truncate, regular_file::kNoLimit,
                                   &why, regular_file::Links::refuse)) {
      error = QStringLiteral("cannot write ") + why;
    }
    while (error.isEmpty()) {
      const QByteArray block = entry.read(kBlockSize);
      if (block.isEmpty()) break;
      written += block.size();
      if (written > kMaxUnpackedBytes) {
        error = QStringLiteral("the package unpacks to more than %1 bytes").arg(kMaxUnpackedBytes);
      } else if (out.write(block) != block.size()) {
        error = QStringLiteral("cannot write ") + target;
      }
      if (block.size() == kBlockSize) co_await yieldToEventLoop();
    }
    if (entry.isOpen()) {
      entry.close();
      if (error.isEmpty() && entry.getZipError() != UNZ_OK) {
        error = QStringLiteral("corrupt entry %1 (%2)").arg(info.name).arg(entry.getZipError());
      }
    }
    out.close();
    co_await yieldToEventLoop();
  }
  if (error.isEmpty() && zip.getZipError() != UNZ_OK) error = QStringLiteral("zip error %1").arg(zip.getZipError());
  zip.close();
  if (!error.isEmpty()) {
    if (!inPlace) removeTree(dest);
    co_return error;
  }
  if (!inPlace) {
    removeTree(folder);
    if (!QDir().rename(dest, folder)) {
      removeTree(dest);
      co_return QStringLiteral("cannot rename ") + dest;
    }
  }
  co_return QString();
}

}  // namespace driver_package
