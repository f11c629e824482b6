#pragma once
#include <QHash>
#include <QString>
#include <optional>

#include "core/config/command_config.h"

// The technician's command lists of the device models and their files. In memory: the custom list of each model
// and IMEI ("default" while no IMEI is known) and the quick list of each model, and which model and IMEI are in
// use. On disk: "korvane_configs" in the working directory, one folder per model code holding
// "<IMEI>_custom_commands.json" and "quick_commands.json" (compact arrays written atomically; model codes and
// IMEIs made safe names). Files of the older layouts are migrated when a list has no file of its own. A store file
// that does not load is kept aside as "<file>.bad" (or the first free ".bad.<n>") before anything is saved in its
// place; while it cannot be kept, it is neither written over nor deleted (saves to it refuse).
class CommandStore {
 public:
  // Sets and creates "korvane_configs"; the first call of the process also prunes every list file below it
  // (command_store_rewrite). Returns "" or why the folder could not be created or listed.
  QString initRoot();

  std::optional<QString> model() const { return m_model; }
  std::optional<QString> imei() const { return m_imei; }
  // The model in use from now on; its lists are loaded by loadModel.
  void setModel(const QString& model) { m_model = model; }
  // The IMEI in use, nothing moved (the restore at start-up).
  void restoreImei(const std::optional<QString>& imei) { m_imei = imei; }
  // Makes sure the model's folder exists and loads its custom list (for the IMEI in use) and its quick list.
  void loadModel(const QString& model);
  // Files the custom commands under imei from now on: the list held under the old key is carried over and, when
  // the old IMEI was empty, written to the new IMEI's file unless that one exists (the default file is then
  // deleted); then the new key's list is loaded. False, and nothing changed, when imei is the one in use.
  bool switchImei(const QString& imei);

  // The key of a custom list: model + "_" + IMEI, or + "_default" without one.
  static QString customKey(const QString& model, const std::optional<QString>& imei);
  // The key of the model and IMEI in use; "" without a model.
  QString currentCustomKey() const;
  // The stored list itself, or nullptr when none is held.
  CommandListPtr customList(const QString& key) const { return m_customByKey.value(key); }
  CommandListPtr quickList(const QString& model) const { return m_quickByModel.value(model); }
  // The stored list, an empty one stored first when none is held.
  CommandListPtr customListFor(const QString& key);
  CommandListPtr quickListFor(const QString& model);
  void setCustomList(const QString& key, CommandListPtr list) { m_customByKey.insert(key, std::move(list)); }
  void setQuickList(const QString& model, CommandListPtr list) { m_quickByModel.insert(model, std::move(list)); }
  // The lists of the model and IMEI in use; a new unstored empty list when none is held.
  CommandListPtr currentCustomCommands() const;
  CommandListPtr currentQuickCommands() const;

  QString customCommandsFilePath(const QString& model, const std::optional<QString>& imei) const;
  // Writes the list held for (model, imei) or model (an empty one when none is held); "" or the save error.
  QString saveCustomCommands(const QString& model, const std::optional<QString>& imei);
  QString saveQuickCommands(const QString& model);

 private:
  QString rootPath() const;
  QString modelDirPath(const QString& model) const;
  QString olderFilePath(const QString& kind, const QString& model) const;
  QString quickCommandsFilePath(const QString& model) const;
  void ensureModelDirExists(const QString& model);
  void loadCustomCommands(const QString& model, const std::optional<QString>& imei);
  void loadQuickCommands(const QString& model);
  // A store file (either layout), or with bare a migration source (a bare list only); a failure is logged as
  // failureLog + why. A store file that holds something but does not load is kept aside (keepAside).
  std::optional<CommandList> readList(const QString& path, bool bare, const QString& failureLog);
  bool keepAside(const QString& path);
  QString stillUnkept(const QString& path);
  QString writeList(const QString& path, const CommandList& commands, const QString& failurePrefix);

  QString m_configDir;
  bool m_rewriteDone = false;
  std::optional<QString> m_model;
  std::optional<QString> m_imei;
  QHash<QString, CommandListPtr> m_customByKey;
  QHash<QString, CommandListPtr> m_quickByModel;
  // Store files that did not load and could not be kept aside, with why: never written over.
  QHash<QString, QString> m_unkept;
};
