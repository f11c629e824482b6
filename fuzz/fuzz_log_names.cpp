// The saved device logs' names: a log saved under any IMEI text lands in its date folder under "DeviceLogs",
// is found by that IMEI and by no other, and reads back as it was saved.
#include <QDir>
#include <QFileInfo>

#include "core/debug/log_history_service.h"
#include "fuzz_support.h"

using fuzzsupport::check;

namespace {
bool listed(const QList<LogHistoryFile>& files, const QString& path) {
  return std::any_of(files.begin(), files.end(), [&path](const LogHistoryFile& file) { return file.path == path; });
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::init();
  const QString root = QDir::current().absoluteFilePath(QString::fromLatin1(LogHistoryService::kFolder));
  QDir(root).removeRecursively();
  fuzzsupport::InputPieces parts(data, size);
  const QString imei = QString::fromUtf8(parts.next());
  const QString other = QString::fromUtf8(parts.next());
  const QString content = QString::fromUtf8(parts.next());
  const QString part = LogHistoryService::imeiPart(imei);
  check(!part.contains(QLatin1Char('_')) && !part.contains(QLatin1Char('/')), QStringLiteral("an IMEI part: ") + part);
  const std::optional<LogHistoryFile> saved = LogHistoryService::saveLogToFile(content, imei);
  if (!saved) return 0;  // a name longer than the file system allows
  const QFileInfo file(saved->path);
  check(QFileInfo(file.absolutePath()).absolutePath() == root, QStringLiteral("a log outside its date folder"));
  check(LogHistoryService::readLogFile(saved->path) == content, QStringLiteral("a log reads back otherwise"));
  if (!imei.isEmpty()) {
    check(listed(LogHistoryService::getLogFilesByImei(imei), saved->path), QStringLiteral("a log not found by IMEI"));
    if (!other.isEmpty() && LogHistoryService::imeiPart(other) != part) {
      check(!listed(LogHistoryService::getLogFilesByImei(other), saved->path),
            QStringLiteral("a log found by another IMEI"));
    }
  }
  return 0;
}
