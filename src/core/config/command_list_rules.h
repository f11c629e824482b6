#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/config/command_config.h"
#include "core/util/json.h"

// The rules over the command lists of the stores, as plain functions over plain values: the merge with the
// server's list, the merge of a page's configuration commands, the merge of an import, and the numbered-name rule.
namespace command_list_rules {

// The server's commands in its order, then the local configuration commands and the local commands the server
// does not hold yet (no id, and no server command with the same name and text), in local order. A local
// description fills the empty one of the server's command with the same id.
CommandList mergeWithServer(const CommandList& local, const CommandList& server);

// A page's configuration commands into list: a command whose commandKey list holds replaces the first entry of
// that key (keeping its id, prefix, suffix and sort); another one is appended with sort = its position in
// commands + the list's size at that moment + 1. Then every later entry of a key held twice is removed.
void mergeConfigCommands(CommandList& list, const CommandList& commands);
// The configuration commands of those commandKeys out of list; whether any went.
bool dropConfigCommands(CommandList& list, const QStringList& commandKeys);

struct ImportMerge {
  // The stored commands without those an imported configuration command replaces by name, then the imported
  // commands that are new (a name clash with another text renamed by the numbered-name rule).
  CommandList merged;
  // toJson objects of imported configuration commands whose text was already stored.
  QList<Json> unchanged;
  // How many imported commands were taken.
  qsizetype added = 0;
};
// The commands of an imported file against the stored ones.
ImportMerge mergeImported(const CommandList& stored, const CommandList& imported);

// The configuration commands the sidebar's apply after an import sends, in order: the stored ones (those the
// import's configuration commands replace by name left out), then the imported ones; without an import, the stored
// ones.
CommandList configCommandsToApply(const CommandList& stored, const std::optional<CommandList>& imported);

// An imported configuration command into list once the device took it: it replaces the commands of its name (as
// the import's merge does) and the configuration commands of its commandKey (the same setting), and goes last.
void takeImportedConfigCommand(CommandList& list, const CommandConfig& command);

// name, or name + "(N+1)" when a command of list (configuration commands only when countConfig) already has that
// name, N the highest "(N)" after it; each numbered name found is logged after logText.
QString uniqueName(const CommandList& list, const QString& name, bool countConfig, const QString& logText);

// Whether the server's copy b differs from a in anything the store keeps.
bool isCommandDifferent(const CommandConfig& a, const CommandConfig& b);

// "[name, name, ...]" for the log.
QString names(const CommandList& commands);

}  // namespace command_list_rules
