#pragma once
#include <QDateTime>
#include <QFileInfo>
#include <QString>

// One saved device log: its full path and the change time the file system reports (the birth time where the
// file system keeps one, else the last modification).
struct LogHistoryFile {
  QString path;
  QDateTime changedTime;

  static LogHistoryFile fromFile(const QFileInfo& file);
  // The last path component, extension included.
  QString baseName() const;
  bool operator==(const LogHistoryFile& other) const { return path == other.path; }
};
