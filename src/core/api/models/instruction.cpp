/*
 * Reads and writes a server command and reads the replies to writing or deleting one. The kind
 * travels as a number that instruction_type maps to the enum and back. The add and delete replies
 * add no fields of their own and share the base reader.
 */
#include "core/api/models/instruction.h"

#include "core/api/models/record_json.h"

using namespace record_json;

namespace instruction_type {

qint64 number(InstructionType type) { return static_cast<qint64>(type); }

// Only 2 is tested, so 1, 0 and 7 all give shortcut; a new enum member needs its own case here.
InstructionType fromValue(qint64 number) { return number == 2 ? InstructionType::custom : InstructionType::shortcut; }

QString name(InstructionType type) {
  return type == InstructionType::custom ? QStringLiteral("InstructionType.custom")
                                         : QStringLiteral("InstructionType.shortcut");
}

}  // namespace instruction_type

Instruction Instruction::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("Instruction"));
  Instruction i;
  i.id = optInt(json, "id");
  i.instructionName = optString(json, "instructionName").value_or(QString());
  i.content = optString(json, "content").value_or(QString());
  i.instructionMsg = optString(json, "instructionMsg");
  i.imei = optString(json, "imei");
  i.type = instruction_type::fromValue(optInt(json, "type").value_or(1));
  // Both results are dropped and no field keeps them, so these reads matter only when they throw.
  optInt(json, "userId");
  optInt(json, "createTime");
  return i;
}

Json Instruction::toJson() const {
  Json j = Json::object();
  j["instructionName"] = record_json::toJson(instructionName);
  j["content"] = record_json::toJson(content);
  j["type"] = instruction_type::number(type);
  // The id is read from "id" but written as "instructionId", so this output does not read back
  // with its id.
  if (id) j["instructionId"] = *id;
  if (instructionMsg) j["instructionMsg"] = record_json::toJson(*instructionMsg);
  // A shortcut never sends its imei, even when one was read.
  if (imei && type == InstructionType::custom) j["imei"] = record_json::toJson(*imei);
  return j;
}

InstructionResponse InstructionResponse::fromJson(const Json& json) {
  requireObject(json, QStringLiteral("InstructionResponse"));
  optBool(json, "success");
  InstructionResponse r;
  // Since 0 means done, a reply without a code becomes -1 and cannot pass for success.
  r.code = optInt(json, "code").value_or(-1);
  r.msg = optString(json, "msg").value_or(QString());
  return r;
}

InstructionAddUpdateResponse InstructionAddUpdateResponse::fromJson(const Json& json) {
  InstructionAddUpdateResponse r;
  // Assigns only the base part of r, which is all the derived type has.
  static_cast<InstructionResponse&>(r) = InstructionResponse::fromJson(json);
  return r;
}

InstructionDeleteResponse InstructionDeleteResponse::fromJson(const Json& json) {
  InstructionDeleteResponse r;
  static_cast<InstructionResponse&>(r) = InstructionResponse::fromJson(json);
  return r;
}
