#pragma once
#include <QObject>
#include <qcoro/qcorotask.h>

#include "core/util/json.h"

// Recent wired connections, kept in "device_connection_history.json" beside the executable. Empty at
// construction; initialize() loads the file.
class DeviceConnectionHistoryProvider : public QObject {
  Q_OBJECT
 public:
  explicit DeviceConnectionHistoryProvider(QObject* parent = nullptr);

  // Sets the history file and loads it; never fails (problems go to the console).
  QCoro::Task<void> initialize();
  // The entries, oldest first (a JSON array of entry objects).
  const Json& history() const { return m_history; }
  QString historyFilePath() const { return m_historyFile; }

 signals:
  void changed();

 private:
  void loadHistory();

  QString m_historyFile;
  Json m_history = Json::array();
};
