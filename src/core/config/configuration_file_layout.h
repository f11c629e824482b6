#pragma once
#include <QString>
#include <optional>

#include "core/config/command_config.h"
#include "core/util/json.h"

// The layout of a configuration file: {"meta": {...}, "commands": [CommandConfig...]}, UTF-8. A bare array of
// commands is the layout of the command stores.
namespace configuration_file_layout {

struct Meta {
  QString name;
  QString description;
  QString modelCode;
  std::optional<QString> imei;  // none or empty when the values came from no device
  QString createtimestamp;      // yyyy-MM-dd, or yyyy-MM-dd HH:mm:ss local time
};

// The five meta keys in their fixed order, then the commands in their toJson form.
Json make(const Meta& meta, const CommandList& commands);
// An object holding both "meta" and "commands".
bool isConfigurationFile(const Json& value);
// What one entry of "commands" is: a configuration command ("isConfigCommand" true), a custom command (an object
// whose flag is false, absent or null, as CommandConfig reads it), or neither (another value: kept as it stands
// by every write of the file, never counted).
enum class EntryKind { config, custom, other };
EntryKind entryKind(const Json& entry);
// The commands of either layout; nullopt and *error (naming the failure) for anything else, also for a "meta"
// that is not an object.
std::optional<CommandList> commandsOf(const Json& value, QString* error);
// Compact JSON (meta rename, save-as) and two-space JSON (new files, edits of the commands), written atomically.
// Never a text beyond json::kMaxBytes, which the tool could not read back: two-space JSON that would be is written
// compact, and what is still too large is refused (false, *error says why) with the file left as it was.
bool writeCompact(const QString& path, const Json& file, QString* error = nullptr);
bool writeIndented(const QString& path, const Json& file, QString* error = nullptr);

}  // namespace configuration_file_layout
