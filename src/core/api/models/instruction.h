#pragma once
#include <QString>
#include <optional>

#include "core/util/json.h"

// The kind of a server command; the number is what goes on the wire.
enum class InstructionType { shortcut = 1, custom = 2 };

namespace instruction_type {
qint64 number(InstructionType type);
// The first member whose number matches, shortcut when none does.
InstructionType fromValue(qint64 number);
// "InstructionType.shortcut", "InstructionType.custom".
QString name(InstructionType type);
}  // namespace instruction_type

// The server copy of one quick or custom command: a row of "/shortcuts/list", the body of "/shortcuts/addOrUpdate".
struct Instruction {
  std::optional<qint64> id;
  QString instructionName;
  QString content;
  std::optional<QString> instructionMsg;
  std::optional<QString> imei;
  InstructionType type = InstructionType::shortcut;

  static Instruction fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const Instruction&) const = default;
};

// Reply of the instruction write operations; code 0 means done.
struct InstructionResponse {
  qint64 code = -1;
  QString msg;

  static InstructionResponse fromJson(const Json& json);
  bool operator==(const InstructionResponse&) const = default;
};

// Reply of "/shortcuts/addOrUpdate".
struct InstructionAddUpdateResponse : InstructionResponse {
  static InstructionAddUpdateResponse fromJson(const Json& json);
};

// Reply of "/shortcuts/delete".
struct InstructionDeleteResponse : InstructionResponse {
  static InstructionDeleteResponse fromJson(const Json& json);
};
