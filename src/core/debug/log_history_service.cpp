#include "core/debug/log_history_service.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>

#include "core/app/diagnostics.h"
#include "core/util/clock.h"
#include "core/util/free_file_name.h"
#include "core/util/regular_file.h"
#include "core/util/safe_file_name.h"

QString LogHistoryService::imeiPart(const QString& imei) {
  QString part = safeFileName(imei);
  part.replace(QLatin1Char('_'), QLatin1Char('-'));
  return part;
}

namespace {
// A folder of the saved logs, made with its parents when missing; "" with *error when it cannot be made or a link
// stands in its place: saves, listings and deletions stay inside the tool's own folder.
QString ownFolder(const QString& path, QString* error) {
  QString why;
  if (QFileInfo(path).isSymLink()) {
    why = QStringLiteral("a link, not a folder: ") + path;
  } else if (!QDir().mkpath(path) || !QFileInfo(path).isDir()) {
    why = QStringLiteral("cannot create ") + path;
  }
  if (why.isEmpty()) return path;
  if (error) *error = why;
  return {};
}
}  // namespace

QString LogHistoryService::_getLogDirectoryPath(QString* error) {
  return ownFolder(QDir::current().absoluteFilePath(QString::fromLatin1(kFolder)), error);
}

std::optional<LogHistoryFile> LogHistoryService::saveLogToFile(const QString& content, const QString& imei) {
  QString error;
  const QDateTime now = clock_source::now();
  QString folder = _getLogDirectoryPath(&error);
  if (!folder.isEmpty()) {
    folder = ownFolder(folder + QLatin1Char('/') + now.toString(QStringLiteral("yyyy-MM-dd")), &error);
  }
  if (folder.isEmpty()) {
    consoleLine(QStringLiteral("Failed to save log file: ") + error);
    return std::nullopt;
  }
  const QString stamp = now.toString(QStringLiteral("yyyyMMddHHmmss"));
  const QString name = (imei.isEmpty() ? stamp : imeiPart(imei) + QLatin1Char('_') + stamp) + QStringLiteral(".js");
  // A second save within the same second keeps the first: it takes the next free numbered name.
  const QByteArray bytes = content.toUtf8();
  const QString saved = free_file_name::write(
      folder, name, free_file_name::Numbering::firstFree,
      [&bytes](const QString&, QString*) { return std::optional<QByteArray>(bytes); }, &error);
  if (saved.isEmpty()) {
    consoleLine(QStringLiteral("Failed to save log file: ") + error);
    return std::nullopt;
  }
  return LogHistoryFile::fromFile(QFileInfo(folder + QLatin1Char('/') + saved));
}

QList<LogHistoryFile> LogHistoryService::getAllLogFiles() {
  QString error;
  const QString root = _getLogDirectoryPath(&error);
  if (root.isEmpty()) {
    consoleLine(QStringLiteral("Failed to get log file list: ") + error);
    return {};
  }
  QList<LogHistoryFile> files;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    if (!info.fileName().endsWith(QLatin1String(".js"), Qt::CaseSensitive)) continue;
    // Only the tool's own files: a link (to a FIFO, a device or a file elsewhere) is no saved log.
    if (info.isSymLink() || !info.isFile()) continue;
    files.append(LogHistoryFile::fromFile(info));
  }
  // Equal times keep a fixed order (by path, newest stamp first) so the list does not shuffle between loads.
  std::sort(files.begin(), files.end(), [](const LogHistoryFile& a, const LogHistoryFile& b) {
    if (a.changedTime != b.changedTime) return a.changedTime > b.changedTime;
    return a.path > b.path;
  });
  return files;
}

QList<LogHistoryFile> LogHistoryService::getLogFilesByImei(const QString& imei) {
  QList<LogHistoryFile> files = getAllLogFiles();
  if (imei.isEmpty()) return files;
  const QString start = imeiPart(imei) + QLatin1Char('_');
  files.removeIf([&start](const LogHistoryFile& file) { return !file.baseName().startsWith(start); });
  return files;
}

QString LogHistoryService::readLogFile(const QString& path, QString* error) {
  QString why;
  const std::optional<QByteArray> read = regular_file::read(path, kMaxLogBytes, &why, regular_file::Links::refuse);
  if (!read) {
    consoleLine(QStringLiteral("Failed to read log file: ") + why);
    if (error) *error = why;
    return {};
  }
  const QByteArray& bytes = *read;
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder(bytes);
  if (decoder.hasError()) {
    const QString why = QStringLiteral("not valid UTF-8 text");
    consoleLine(QStringLiteral("Failed to read log file: ") + why);
    if (error) *error = why;
    return {};
  }
  return text;
}

bool LogHistoryService::deleteLogFile(const QString& path) {
  QFile file(path);
  if (!file.exists()) return false;
  if (!file.remove()) {
    consoleLine(QStringLiteral("Delete log file failed: ") + file.errorString());
    return false;
  }
  return true;
}

int LogHistoryService::deleteBatchLogFiles(const QStringList& paths) {
  int deleted = 0;
  for (const QString& path : paths) {
    if (deleteLogFile(path)) ++deleted;
  }
  return deleted;
}
