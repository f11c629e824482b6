#pragma once
#include <qcoro/qcorotask.h>
#include <QObject>
#include <optional>

#include "core/util/json.h"

class Preferences;

// The custom and quick commands of the device last named by the preference "lastDeviceId", kept in
// "config_<device id>.json" in the user's documents folder. Loaded once at start-up.
class CommandProvider : public QObject {
  Q_OBJECT
 public:
  explicit CommandProvider(Preferences& preferences, QObject* parent = nullptr);

  // Loads the commands of the device named by "lastDeviceId" (nothing when there is none). Never fails.
  QCoro::Task<void> init();
  QCoro::Task<void> loadForDevice(QString deviceId);

  // Each a JSON array of objects whose values are texts ("name", "command").
  const Json& customCommands() const { return m_customCommands; }
  const Json& quickCommands() const { return m_quickCommands; }
  std::optional<QString> deviceId() const { return m_deviceId; }

 signals:
  void changed();

 private:
  void loadConfig();
  void saveConfig();
  void useDefaults();

  Preferences& m_preferences;
  Json m_customCommands = Json::array();
  Json m_quickCommands = Json::array();
  std::optional<QString> m_deviceId;
  QString m_configFilePath;
};
