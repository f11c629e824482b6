#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <optional>

#include "core/config/command_config.h"
#include "core/config/command_server_sync.h"
#include "core/config/command_store.h"
#include "core/util/json.h"

class ApiConfig;
class InstructionApiService;
class Preferences;
struct AppServices;

// The store of the custom commands (per device model and IMEI) and quick commands (per model) of the device
// in use, kept under "korvane_configs" in the working directory and mirrored on the configuration server.
// One per process. Operations never throw: they give "" or a failure text, or log. The lists and their files
// are CommandStore's, the server's copies CommandServerSync's; this class holds the edits and notifies.
class ConfigManager : public QObject {
  Q_OBJECT
 public:
  using CommandUpdateResult = CommandServerSync::CommandUpdateResult;

  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static ConfigManager& instance();

  // initConfigDir, then restores the last model and IMEI, then empties "temp" except keepInTemp (a working copy
  // still open in the editor; a link in the place of "temp" is left alone and logged). Returns "" or why the
  // command-store folder could not be prepared.
  QCoro::Task<QString> init(QString keepInTemp = QString());
  // Sets and creates "korvane_configs"; the first call of the process also prunes every list file below it to the
  // elements keptByStartupRewrite (the commands the server holds come back with the next synchronisation).
  // Returns "" or why the folder could not be created or listed.
  QCoro::Task<QString> initConfigDir();
  // Makes the model current, remembers it (and the IMEI), loads its commands and notifies.
  QCoro::Task<void> setCurrentDeviceModel(QString modelCode);

  std::optional<QString> currentDeviceModelCode() const { return m_store.model(); }
  std::optional<QString> currentDeviceImei() const { return m_store.imei(); }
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
  // The configuration commands of the last import, in its order. They are the device's configuration only once the
  // device took them: the import leaves the stored configuration commands as they are, the sidebar's apply after
  // it sends these (and the stored ones they do not replace) and records each one the device accepts
  // (recordImportedConfigCommand), then sets this back to none.
  const std::optional<CommandList>& importedConfigCommands() const { return m_importedConfig; }
  void setImportedConfigCommands(std::optional<CommandList> commands) { m_importedConfig = std::move(commands); }
  // An imported configuration command the device accepted into the current (model, IMEI) list, by the import's
  // rule (command_list_rules::takeImportedConfigCommand), written at once. "" or the failure text.
  QString recordImportedConfigCommand(const CommandConfig& command);

  // Edits. Ordinary commands go to the server online (custom ones with the IMEI); configuration commands and every
  // offline change stay local. Results: "" or a failure text.
  QCoro::Task<QString> addCustomCommand(CommandConfig command);
  QCoro::Task<QString> updateCustomCommand(int index, CommandConfig command);
  QCoro::Task<void> removeCustomCommand(int index);
  // Writes the current (model, IMEI) list after a caller changed it in place; an error text or empty.
  QString saveCurrentCustomCommands();
  // A page's configuration commands into the current (model, IMEI) list, written once: a command whose commandKey
  // is stored replaces the first entry of that key (keeping its id, prefix, suffix and sort), another one is
  // appended with its position in commands + the list's size + 1 as its sort, and every later entry of a key
  // stored twice is removed. "" or the failure text.
  QString mergeConfigCommands(const CommandList& commands);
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

  // The rules themselves are command_store_rewrite::keptByStartupRewrite and command_list_rules::mergeWithServer.
  static bool keptByStartupRewrite(const Json& element);
  static CommandList _mergeCommands(const CommandList& local, const CommandList& server);

  // Brings the commands of a configuration file or bare list into the current custom commands and uploads what
  // the server lacks; its configuration commands wait in importedConfigCommands for the device to take them.
  // "导入成功，过滤了" + N + "个重复指令", or a failure text.
  QCoro::Task<QString> importCustomCommands(QString path);
  bool checkImportedConfigCommands() const { return true; }

 signals:
  void changed();

 private:
  ConfigManager(const ApiConfig& apiConfig, InstructionApiService& instructionApiService, Preferences& preferences);
  bool offline() const;
  QCoro::Task<void> _loadLastDeviceModel();
  QCoro::Task<QString> _uploadCustomCommand(CommandConfig command, QString imei, QString failureLog,
                                            QString successLog);
  QCoro::Task<QString> _uploadQuickCommand(CommandConfig command);

  const ApiConfig& m_apiConfig;
  InstructionApiService& m_instructionApiService;
  Preferences& m_preferences;
  CommandStore m_store;
  CommandServerSync m_sync{m_apiConfig, m_instructionApiService, m_store};
  std::optional<QList<Json>> m_unchangedImported;
  std::optional<CommandList> m_importedConfig;
};
