#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "core/api/models/instruction.h"
#include "core/util/json.h"

// One stored command: a custom or quick command of the technician, or a configuration command captured from a
// device. The element of every command list on disk (command stores and the "commands" of configuration files).
class CommandConfig {
 public:
  std::optional<QString> deviceModelCode;
  std::optional<qint64> id;  // the server's instruction id; none for configuration and offline commands
  QString name;
  QString command;
  std::optional<QString> description;
  std::optional<QString> prefix;
  std::optional<QString> suffix;
  std::optional<QString> commandKey;  // "cmd_" + instruction id for configuration commands
  bool isConfigCommand = false;
  std::optional<QString> configType;
  std::optional<qint64> configTypeId;
  std::optional<qint64> sort;
  bool isNeedResponse = true;
  QStringList executeFlags;

  // Absent or null keys take the defaults; a value of the wrong JSON type throws record_json::RecordReadError.
  static CommandConfig fromJson(const Json& json);
  // All fourteen keys in their fixed order, null fields as JSON null.
  Json toJson() const;
  static CommandConfig fromInstruction(const Instruction& instruction, const QString& modelCode);
  // Only id, name, command text and description reach the server.
  Instruction toInstruction(InstructionType type, const std::optional<QString>& imei) const;

  bool operator==(const CommandConfig&) const = default;
};

using CommandList = QList<CommandConfig>;
// The stores hand out their lists themselves: a caller that changes one in place changes the store.
using CommandListPtr = std::shared_ptr<CommandList>;

namespace command_list {
// Reads a JSON array of command objects; nullopt and *error when it is not one or an element fails to read.
std::optional<CommandList> fromJson(const Json& value, QString* error);
Json toJson(const CommandList& commands);
}  // namespace command_list
