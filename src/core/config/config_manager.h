#pragma once
#include <QHash>
#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

#include "core/util/json.h"

// The store of the custom commands (per device model and IMEI) and quick commands (per model) of the device
// in use, kept under "korvane_configs" in the working directory. One per process.
class ConfigManager : public QObject {
  Q_OBJECT
 public:
  static ConfigManager& instance();

  // Prepares "korvane_configs", restores the last model and IMEI, empties "temp". Returns "" or why the
  // command-store folder could not be prepared.
  QCoro::Task<QString> init();
  // Sets and creates "korvane_configs"; the first call of the process also prunes every list file below it to its
  // configuration commands (ordinary commands come back with the next synchronisation). Returns "" or why the
  // folder could not be created or listed.
  QCoro::Task<QString> initConfigDir();
  // Makes the model current, remembers it (and the IMEI), loads its commands and notifies.
  QCoro::Task<void> setCurrentDeviceModel(QString modelCode);

  std::optional<QString> currentDeviceModelCode() const { return m_model; }
  std::optional<QString> currentDeviceImei() const { return m_imei; }
  // Files the custom commands under the new IMEI from now on (carrying the current ones over) and notifies.
  void setCurrentDeviceImei(const QString& imei);
  // Brings the stored commands of the current model (and IMEI) in line with the server; never fails.
  QCoro::Task<void> syncWithServer();
  // The custom-command file of the current model and IMEI, or "未初始化或未设置设备型号" with no model.
  QString configFilePath() const;

  Json currentCustomCommands() const;
  Json currentQuickCommands() const;

 signals:
  void changed();

 private:
  ConfigManager() = default;
  QString customKey() const;
  QString modelDir(const QString& model) const;
  QString customFile(const QString& model, const std::optional<QString>& imei) const;
  void loadCustomCommands(const QString& model, const std::optional<QString>& imei);
  void loadQuickCommands(const QString& model);
  void saveCustomCommands(const QString& model, const std::optional<QString>& imei);

  QString m_configDir;
  bool m_rewriteDone = false;
  std::optional<QString> m_model;
  std::optional<QString> m_imei;
  QHash<QString, Json> m_customByKey;
  QHash<QString, Json> m_quickByModel;
};
