#pragma once
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/api/models/instruction_detail_vo.h"
#include "core/config/command_config.h"
#include "core/util/json.h"

// A configuration file's commands against the instructions of its form: which instruction each stored command
// sets, the values the form shows for them, and the commands the form cannot show. The device acts on a command's
// text, not on the name it is stored under, so a command is read by its text wherever the file keeps it.
namespace config_file_commands {

using InstructionsByType = QMap<qint64, QList<InstructionDetailVO>>;

// command with the template's commas filled up and its trailing literal put back.
QString normalizeCommand(const QString& templateText, const QString& command);

// The placeholders' values of command in templateText (its literal text in any case): as it is, filled up after
// an OFF, or normalized. nullopt when it fits in none of these ways or the template has no placeholder. spanning
// marks, per placeholder in order, a check box's value, whose ticks are written joined by ",": it takes every ","
// the other values leave over (they hold none then).
std::optional<QStringList> templateValues(const QString& templateText, const QString& command,
                                          const QList<bool>& spanning = {});

// The instruction a stored configuration command sets: the one its name names ("cmd_" + id) when the text fits
// that instruction's template, else one whose command word (the text before the first "," or "#", case ignored)
// is the command's and whose template the text fits with at least one value that is not empty, a template of as
// many commas as the text first. nullptr when no instruction of instructions takes it.
const InstructionDetailVO* instructionOf(const CommandConfig& command, const InstructionsByType& instructions);

// The instructions by id and by command word, so that reading many commands against them tries for each only
// the instructions of its own word.
class InstructionIndex {
 public:
  explicit InstructionIndex(const InstructionsByType& instructions);
  // As the free instructionOf over the instructions given.
  const InstructionDetailVO* instructionOf(const CommandConfig& command) const;

 private:
  struct WordEntry {
    const InstructionDetailVO* instruction = nullptr;
    qsizetype commas = 0;
  };
  QHash<qint64, const InstructionDetailVO*> m_byId;
  QHash<QString, QList<WordEntry>> m_byWord;
};

struct FileValues {
  // Item form ("cmd_" + instruction id + "_" + parameter id).
  Json values = Json::object();
  // The configuration commands the form never shows, in file order: those no instruction takes, and every copy of
  // an instruction but the one sent last (an apply sends them before it). Kept in the file and sent by an apply.
  CommandList unshown;
};
// The file's configuration commands into the form's values, each by the instruction it sets (placeholder N takes
// the parameter of sort N + 1, as filling the template gave it). Of several commands setting one instruction, the
// values are those of the one an apply sends last (sorted by "sort", those without one last, APN commands after the
// others), which the device keeps.
FileValues readCommands(const CommandList& commands, const InstructionsByType& instructions);

}  // namespace config_file_commands
