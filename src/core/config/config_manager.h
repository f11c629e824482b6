#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

#include "core/config/command_config.h"
#include "core/util/json.h"

class InstructionApiService;

// The store of the custom commands (per device model and IMEI) and quick commands (per model) of the device
// in use, kept under "korvane_configs" in the working directory and mirrored on the configuration server.
// One per process. Operations never throw: they give "" or a failure text, or log.
class ConfigManager : public QObject {
  Q_OBJECT
 public:
  // Local commands whose server copy differs, and local commands the server does not know (id cleared).
  struct CommandUpdateResult {
    CommandList toUpdate;
    CommandList toAdd;
  };

  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance();
  static void freeInstance();
  static ConfigManager& instance();

  // initConfigDir, then restores the last model and IMEI, then empties "temp". Returns "" or why the
  // command-store folder could not be prepared.
  QCoro::Task<QString> init();
  // Sets and creates "korvane_configs"; the first call of the process also prunes every list file below it to the
  // elements keptByStartupRewrite (the commands the server holds come back with the next synchronisation).
  // Returns "" or why the folder could not be created or listed.
  QCoro::Task<QString> initConfigDir();
  // Makes the model current, remembers it (and the IMEI), loads its commands and notifies.
  QCoro::Task<void> setCurrentDeviceModel(QString modelCode);

  std::optional<QString> currentDeviceModelCode() const { return m_model; }
  std::optional<QString> currentDeviceImei() const { return m_imei; }
  // Files the custom commands under the new IMEI from now on (carrying the current ones over) and notifies.
  void setCurrentDeviceImei(const QString& imei);
  // The custom-command file of the current model and IMEI, or "未初始化或未设置设备型号" with no model.
  QString configFilePath() const;

  // The stored lists themselves (a change in place is written by the next save); a new unstored empty list when
  // none is stored.
  CommandListPtr currentCustomCommands() const;
  CommandListPtr currentQuickCommands() const;

  InstructionApiService& instructionApiService() const { return m_instructionApiService; }
  // toJson objects of imported configuration commands whose text was already stored; the sidebar's apply after an
  // import skips them and sets this back to none.
  const std::optional<QList<Json>>& unchangedImportedConfigCommands() const { return m_unchangedImported; }
  void setUnchangedImportedConfigCommands(std::optional<QList<Json>> commands) {
    m_unchangedImported = std::move(commands);
  }

  // Edits. Ordinary commands go to the server online (custom ones with the IMEI); configuration commands and every
  // offline change stay local. Results: "" or a failure text.
  QCoro::Task<QString> addCustomCommand(CommandConfig command);
  QCoro::Task<QString> updateCustomCommand(int index, CommandConfig command);
  QCoro::Task<void> removeCustomCommand(int index);
  // Writes the current (model, IMEI) list after a caller changed it in place; an error text or empty.
  QString saveCurrentCustomCommands();
  void removeAllLocalConfigCommands();
  QCoro::Task<QString> addQuickCommand(CommandConfig command);
  QCoro::Task<QString> updateQuickCommand(int index, CommandConfig command);
  QCoro::Task<void> removeQuickCommand(int index);
  QCoro::Task<QString> copyQuickCommandToCustom(int index);
  // name, or name + "(N+1)" when an ordinary command already has that name, N the highest "(N)" after it.
  QString generateUniqueCommandName4Cust(const QString& name) const;
  QString generateUniqueCommandName4Quick(const QString& name) const;
  // Brings both lists in step with the server (_mergeCommands), then sends the commands it does not hold yet.
  // "" when every step succeeded (and offline, where nothing is done); else the first failure, the lists then
  // holding what they held or what the steps before it brought.
  QCoro::Task<QString> syncWithServer();

  // A list element that the start-up rewrite keeps: an object that is a configuration command, or one without a
  // server id (added offline or not accepted yet: only this file holds it).
  static bool keptByStartupRewrite(const Json& element);
  // The server's commands in its order, then the local configuration commands and the local commands the server
  // does not hold yet (no id, and no server command with the same name and text), in local order. A local
  // description fills the empty one of the server's command with the same id.
  static CommandList _mergeCommands(const CommandList& local, const CommandList& server);

  // Brings the commands of a configuration file or bare list into the current custom commands and uploads what
  // the server lacks. "导入成功，过滤了" + N + "个重复指令", or a failure text.
  QCoro::Task<QString> importCustomCommands(QString path);
  bool checkImportedConfigCommands() const { return true; }

 signals:
  void changed();

 private:
  ConfigManager();
  QString _getCustomCommandKey() const;
  QString _rootPath() const;
  QString _getModelDirPath(const QString& model) const;
  QString _getOlderFilePath(const QString& kind, const QString& model) const;
  void _ensureModelDirExists(const QString& model);
  QString _getCustomCommandsFilePath(const QString& model, const std::optional<QString>& imei) const;
  QString _getQuickCommandsFilePath(const QString& model) const;
  QCoro::Task<void> _loadLastDeviceModel();
  void _loadCustomCommands(const QString& model, const std::optional<QString>& imei);
  void _loadQuickCommands(const QString& model);
  // "" or the save error's text.
  QString _saveCustomCommands(const QString& model, const std::optional<QString>& imei);
  QString _saveQuickCommands(const QString& model);
  CommandListPtr _customListFor(const QString& key);
  // "" or the save error; with reportFetchFailure also the failure of the server's list.
  QCoro::Task<QString> _syncCustomCommands(bool reportFetchFailure = false);
  QCoro::Task<QString> _uploadCustomCommand(CommandConfig command, QString imei, QString failureLog,
                                            QString successLog);
  QCoro::Task<QString> _syncQuickCommands(bool reportFetchFailure = false);
  QCoro::Task<QString> _uploadQuickCommand(CommandConfig command);
  struct SendResult {
    QString failed;       // the names refused, each followed by ","; then the text of a call without a record
    bool ended = false;   // a call failed without a record: the walk stopped there
  };
  // Sends the ordinary commands of the list that have no id (shortcut: the quick list); each accepted one is
  // then read back with its id by a synchronisation (syncEach: after each one, else once at the end).
  QCoro::Task<SendResult> _sendUnsentCommands(InstructionType type, bool syncEach);
  QCoro::Task<QString> _pushCustomCommandsToServer();
  QCoro::Task<CommandUpdateResult> _pullCompareCommands();
  static bool _isCommandDifferent(const CommandConfig& a, const CommandConfig& b);
  static bool _areListsEqual(const QStringList& a, const QStringList& b);

  InstructionApiService& m_instructionApiService;
  QString m_configDir;
  bool m_rewriteDone = false;
  std::optional<QString> m_model;
  std::optional<QString> m_imei;
  QHash<QString, CommandListPtr> m_customByKey;
  QHash<QString, CommandListPtr> m_quickByModel;
  std::optional<QList<Json>> m_unchangedImported;
};
