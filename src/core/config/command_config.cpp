/*
 * Converts a stored command between its JSON form, the in-memory record and the server's
 * instruction. The JSON pair uses the same fourteen keys, so a new field has to be added to both
 * sides. The list functions apply the record conversion to each element, and reading a list either
 * succeeds as a whole or yields nothing.
 */
#include "core/config/command_config.h"

#include "core/api/models/record_json.h"

using namespace record_json;

CommandConfig CommandConfig::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("CommandConfig"));
  CommandConfig c;
  c.deviceModelCode = optString(json, "deviceModelCode");
  c.id = optInt(json, "id");
  // A missing name or command becomes an empty string, so absence is not kept apart from empty
  // after loading.
  c.name = optString(json, "name").value_or(QString());
  c.command = optString(json, "command").value_or(QString());
  c.description = optString(json, "description");
  c.prefix = optString(json, "prefix");
  c.suffix = optString(json, "suffix");
  c.commandKey = optString(json, "commandKey");
  c.isConfigCommand = optBool(json, "isConfigCommand").value_or(false);
  c.configType = optString(json, "configType");
  c.configTypeId = optInt(json, "configTypeId");
  c.sort = optInt(json, "sort");
  // Falls back to true, matching the member's initializer, unlike isConfigCommand.
  c.isNeedResponse = optBool(json, "isNeedResponse").value_or(true);
  c.executeFlags = optStringList(json, "executeFlags").value_or(QStringList());
  return c;
}

Json CommandConfig::toJson() const {
  Json j = Json::object();
  // The qualification is required: inside this method the member toJson hides the namespace's
  // functions of that name.
  j["deviceModelCode"] = record_json::toJson(deviceModelCode);
  j["id"] = record_json::toJson(id);
  j["name"] = record_json::toJson(name);
  j["command"] = record_json::toJson(command);
  j["description"] = record_json::toJson(description);
  j["prefix"] = record_json::toJson(prefix);
  j["suffix"] = record_json::toJson(suffix);
  j["commandKey"] = record_json::toJson(commandKey);
  j["isConfigCommand"] = isConfigCommand;
  j["configType"] = record_json::toJson(configType);
  j["configTypeId"] = record_json::toJson(configTypeId);
  j["sort"] = record_json::toJson(sort);
  j["isNeedResponse"] = isNeedResponse;
  j["executeFlags"] = record_json::toJson(std::optional<QStringList>(executeFlags));
  return j;
}

// Fields not set here keep their defaults, so the result is an ordinary command that needs a
// response; the instruction's imei and type are not carried over.
CommandConfig CommandConfig::fromInstruction(const Instruction& instruction, const QString& modelCode) {
  CommandConfig c;
  c.deviceModelCode = modelCode;
  c.id = instruction.id;
  c.name = instruction.instructionName;
  c.command = instruction.content;
  c.description = instruction.instructionMsg;
  return c;
}

Instruction CommandConfig::toInstruction(InstructionType type, const std::optional<QString>& imei) const {
  Instruction i;
  i.id = id;
  i.instructionName = name;
  i.content = command;
  i.instructionMsg = description;
  i.imei = imei;
  i.type = type;
  return i;
}

namespace command_list {

std::optional<CommandList> fromJson(const Json& value, QString* error) {
  // An empty array passes and gives an empty list; JSON null is refused. The error pointer is
  // written unchecked, so it must not be null.
  if (!value.is_array()) {
    *error = QStringLiteral("expected a list of commands, got %1").arg(typeName(value));
    return std::nullopt;
  }
  CommandList commands;
  commands.reserve(static_cast<qsizetype>(value.size()));
  for (const Json& element : value) {
    auto command = tryRead<CommandConfig>(element, error);
    // One unreadable element discards those already read: a bad third of five returns no list, not
    // two commands.
    if (!command) return std::nullopt;
    commands.append(std::move(*command));
  }
  return commands;
}

Json toJson(const CommandList& commands) { return recordsToJson(commands); }

}  // namespace command_list
