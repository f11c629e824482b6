#pragma once
#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>

#include "core/config/command_config.h"
#include "core/config/config_file_commands.h"
#include "core/config/configuration_file.h"

// The operations on one configuration file: its custom commands, a command replaced by name, its meta name, the
// comparison of two files' configuration commands and the creation of a new file by the naming rule. Every change
// reads the whole file, changes it in memory and writes it back atomically before returning.
class ConfigFileManager {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance();
  static void freeInstance();
  static ConfigFileManager& instance();

  // A configuration command has "isConfigCommand" true, a custom command false, absent or null (as a command is
  // read); an entry of neither kind is not counted and stays in the file when the custom commands are written back.
  CommandList loadCustomCommands(const QString& path) const;
  bool saveCustomCommands(const QString& path, const CommandList& commands) const;
  // The new command's index, or -1 when nothing was written.
  int addCustomCommand(const QString& path, const CommandConfig& command) const;
  bool editCustomCommand(const QString& path, int index, const CommandConfig& command) const;
  bool deleteCustomCommand(const QString& path, int index) const;
  // Replaces the first entry of any kind with that name.
  bool updateCommandByName(const QString& path, const QString& name, const CommandConfig& command) const;
  // updateCommandByName for each command in turn, with one read and one write of the file: a command no entry
  // names is appended, after the custom commands, as addCustomCommand does. Entries not replaced keep their JSON
  // as the file holds it. False and *error when nothing was written.
  bool updateCommandsByName(const QString& path, const CommandList& commands, QString* error = nullptr) const;
  // A form's commands into the file, by the instruction each sets (config_file_commands::instructionOf) rather
  // than by name: a command replaces the first configuration entry that sets its instruction, whatever that
  // entry's name, and the other entries setting it are removed, so an apply never sends an older value after the
  // form's. A command no entry sets is appended as updateCommandsByName does; entries that set no instruction stay
  // untouched. One read and one write; false and *error when nothing was written.
  bool updateInstructionCommands(const QString& path, const CommandList& commands,
                                 const config_file_commands::InstructionsByType& instructions,
                                 QString* error = nullptr) const;
  // The file's configuration commands in file order; nullopt when it does not exist (*error stays empty) or cannot
  // be read as a configuration file (*error says why, also for a meta or a meta text of another JSON type).
  std::optional<CommandList> loadConfigCommands(const QString& path, QString* error = nullptr) const;
  // The file's "commands" become these commands followed by its entries that are no configuration commands, as
  // they stand; "meta" and any other key stay. False and *error when nothing was written.
  bool replaceConfigCommands(const QString& path, const CommandList& commands, QString* error = nullptr) const;
  // Sets meta "name"; the caller gets the error (missing file, bad JSON, failed write).
  bool modConfigMeta(const QString& path, const QString& name, QString* error = nullptr) const;
  // Whether both files hold the same configuration command texts in the same order. An empty other path (a copy
  // without a source) and a missing first file have nothing to differ; a missing other file counts as changed.
  bool compareConfigCommands(const QString& path, const QString& otherPath) const;
  // replaceConfigCommands on the file's working copy, remembering what it then holds as the copy's untouched state
  // (filledCommands): what the editor fills in itself is no edit of the technician's.
  bool fillWorkingCopy(ConfigurationFile& file, const CommandList& commands, QString* error = nullptr) const;
  // Whether leaving the working copy drops edits: its configuration commands differ from its origin file's
  // (compareConfigCommands) and from what fillWorkingCopy wrote into it.
  bool workingCopyChanged(const ConfigurationFile& file) const;
  // The file's configuration-command texts in file order; nullopt (and *error) when it cannot be read.
  std::optional<QStringList> configCommandTexts(const QString& path, QString* error = nullptr) const;

  struct NewFile {
    std::optional<ConfigurationFile> file;  // a working copy in "./temp/configs", isTemp and isNew
    QString error;
  };
  // Downloads the model's default file, or writes an empty skeleton when there is none or the download fails.
  QCoro::Task<NewFile> createConfigFileWithRule(std::optional<QString> defaultFileUrl, QString modelCode,
                                                ConfigurationFile::ModelCodeMap models) const;

 private:
  ConfigFileManager() = default;
};

// "illegal", "too_long", or nullopt when the name can be a file name. "too_long": over 255 UTF-16 units or over
// 255 units of the file system's encoding; "illegal": empty, ".", "..", a reserved device name, or one of
// \ / : * ? " < > | or a control character (NUL, line breaks).
std::optional<QString> checkFileName(const QString& name);
