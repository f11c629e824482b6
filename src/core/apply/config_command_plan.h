#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/runner/command_item.h"
#include "core/util/json.h"

// Which commands of a configuration file an apply sends, and in which order: one rule for the serial apply page
// and the Bluetooth batch, which differ only in the points Variant names.
namespace config_command_plan {

// serial: an APN command is one whose command text holds "APN"; configuration and custom commands are each split
// (non-APN configuration, non-APN custom, APN configuration, APN custom); an item is named after the command and
// keyed by its command key.
// bluetooth: the name or the command text may hold "APN"; only configuration commands are split (non-APN, APN,
// then every custom command); an item is named after the command key (its name without one) and keyed by the
// command's id ("0" without one); the classification is logged.
enum class Variant { serial, bluetooth };

struct Plan {
  QList<CommandItem> items;  // in run order, every one pending
  bool hasConfigCommands = false;
  QStringList log;  // diagnostic lines of the classification
};

// document is the file's JSON object. Commands are ordered by "sort" (those without one last, the file's order
// kept among equals); only entries whose "isConfigCommand" is true or false are applied, and only custom commands
// wait for no reply. nullopt and *error when the document is not an object or a command cannot be read.
std::optional<Plan> fromDocument(const Json& document, Variant variant, QString* error);

// One diagnostic line per command of a run's record: "命令 n: name - 状态: status - 响应: reply".
QStringList recordLines(const QList<CommandItem>& items);

}  // namespace config_command_plan
