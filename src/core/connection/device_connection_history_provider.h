#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QStringList>
#include <optional>

#include "core/connection/device_connection_history.h"

// Recent wired connections, at most 10, one per model, kept in "device_connection_history.json" (compact JSON)
// in the user's data folder, never the executable's (one install, or one build tree, serves several users).
// Empty at construction; initialize() loads the file, after taking over once a history an earlier version left
// beside the executable. Several windows (processes) of the user share the file: a save merges its entry into the
// list on disk under the file's lock, so no window drops another's entries. Problems are console lines: a damaged
// file reads as an empty history, a failed write keeps the change in memory.
class DeviceConnectionHistoryProvider : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxEntries = 10;
  static constexpr const char* kFileName = "device_connection_history.json";

  // folder: where the history file lives; empty means the user's data folder (AppDataLocation), and then the
  // file beside the running executable is the one taken over. formerFolder: the folder of that earlier file for
  // a given folder; empty: nothing to take over.
  explicit DeviceConnectionHistoryProvider(QString folder = QString(), QString formerFolder = QString(),
                                           QObject* parent = nullptr);

  // Sets the history file and loads it in the same step, so no save can come between the two.
  void initialize();
  // The entries in the order each model was first saved.
  const QList<DeviceConnectionHistory>& history() const { return m_history; }
  QString historyFilePath() const { return m_historyFile; }

  // The model codes of the entries for a page's recent row, read again once 500 ms later while there are none (the
  // history may still be loading); logged as the pages log it. Empty when there are none or the history has gone.
  QCoro::Task<QStringList> recentModelCodes();

  std::optional<DeviceConnectionHistory> findDeviceConnection(const QString& deviceId) const;
  // Takes the file's list as it is now (other windows' saves included), replaces the model's entry in place or
  // appends it (the oldest drop out beyond 10), then rewrites the file. Before initialize() the save is dropped.
  void saveDeviceConnection(const DeviceConnectionHistory& entry);

 signals:
  void changed();

 private:
  void _loadHistory();
  // Copies the earlier file into place when there is one and no file of its own yet.
  void takeOverFormerFile(const QString& formerFolder);

  QString m_folder;
  QString m_formerFolder;
  QString m_historyFile;
  QList<DeviceConnectionHistory> m_history;
};
