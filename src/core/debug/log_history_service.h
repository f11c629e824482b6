#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/debug/log_history_file.h"

// The saved device logs: folder "DeviceLogs" of the working directory, one folder per local date (yyyy-MM-dd),
// each log named by the device's IMEI, "_" and the local time (yyyyMMddHHmmss) with ".js", or by the time alone
// without an IMEI. The content is the text handed over, as UTF-8. Nothing throws: a failure writes one console
// line (never the application log) and gives the neutral result.
//
// The IMEI comes from the device: the name uses imeiPart(imei), which is a safe file name with no "_" in it (the
// list splits names at their first "_").
class LogHistoryService {
 public:
  static constexpr const char* kFolder = "DeviceLogs";
  // The largest log read back (64 MiB): a week of a busy device's traffic. The history page shows the whole text.
  static constexpr qint64 kMaxLogBytes = 64 * 1024 * 1024;

  // The IMEI as it stands in file names: safeFileName(imei) with every "_" turned into "-".
  static QString imeiPart(const QString& imei);
  // The path of "DeviceLogs" (created with its parents when missing); "" (and why in *error) when it cannot be
  // created or is a link.
  static QString _getLogDirectoryPath(QString* error = nullptr);

  // Writes the log (atomically, replacing a file of the same name); the date folder and the name come from one
  // reading of clock_source::now(). Never through a link: a link in the place of "DeviceLogs", of the date folder
  // or of the file refuses the save. nullopt after a failure.
  static std::optional<LogHistoryFile> saveLogToFile(const QString& content, const QString& imei);
  // Every ".js" regular file below the folder (case-sensitive; links are left out, and a linked date folder is
  // not entered), newest first; empty after a failure (a link in the place of "DeviceLogs" too).
  static QList<LogHistoryFile> getAllLogFiles();
  // The logs whose name begins with imeiPart(imei) + "_"; every log when imei is empty.
  static QList<LogHistoryFile> getLogFilesByImei(const QString& imei);
  // The whole file as UTF-8 text; "" (and the reason in *error) when it cannot be read, is not UTF-8, is larger
  // than kMaxLogBytes or is not a regular file (a link, a FIFO, a device).
  static QString readLogFile(const QString& path, QString* error = nullptr);
  // True when the file existed and was deleted.
  static bool deleteLogFile(const QString& path);
  // Deletes one after the other, going on after a failure; the number deleted.
  static int deleteBatchLogFiles(const QStringList& paths);
};
