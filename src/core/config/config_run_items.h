#pragma once
#include <QList>
#include <QSet>
#include <QString>

#include "core/api/models/instruction_detail_vo.h"
#include "core/config/command_config.h"
#include "core/config/config_codec.h"
#include "core/link/device_item.h"
#include "core/runner/command_item.h"
#include "core/runner/command_run.h"
#include "core/runner/command_run_settings.h"

class AppRoot;

// The configuration page's commands as the runner takes them.
namespace config_run_items {

// A page's read or apply of a device of the QS600 family is paced slower.
constexpr int kSlowSendIntervalMs = 300;
constexpr int kSlowReplyWindowS = 5;
// The settings of a page's read or apply of device: the QS600 family's slower pace, else the standard ones.
CommandRunSettings runSettings(const DeviceItemPtr& device);

// The query command of an instruction, keyed by the instruction's id.
CommandItem queryItem(const InstructionDetailVO& instruction);
// The instructions that have a query command, in order, and their query items.
QList<InstructionDetailVO> queryable(const QList<InstructionDetailVO>& instructions);
QList<CommandItem> queryItems(const QList<InstructionDetailVO>& queryable);
// The instructions (ids as decimal text, the query rows' keys) whose query got its own reply in a read's result, judged
// and still held: a value, a refusal, a reply not in its format. A query never written, one unanswered within its
// window (no reply ended for it) and every query of a run that was stopped (its replies dropped) or never started
// are not among them: nothing was heard from the device about those settings.
QSet<QString> answeredQueries(const CommandRunResult& result);
// The instructions (ids as decimal text) an apply of commands set on the device: all of them after a run that
// succeeded, else those whose row in rows (the run's report) succeeded.
QSet<QString> appliedInstructions(const QList<config_codec::GeneratedCommand>& commands, const QList<CommandItem>& rows,
                                  bool succeeded);
// The generated commands of an apply in their order, then one row without a command per instruction that got none
// (its id, with the text naming its empty fields): the runner fails such a row unsent with that text, so a run that
// left a changed setting out never ends as a full success. A command without a key is named in root's language.
QList<CommandItem> applyItems(const config_codec::GeneratedCommands& generated, AppRoot* root);
// A stored or imported configuration command's item judged as the page judges its instruction's commands: by the
// instruction's execute flag ("OK" when it has none) and reply wait. Without a known instruction: by the command's
// own flags, "OK" when it has none (a configuration command is answered "OK"), and its own reply wait.
void judgeAsConfigCommand(CommandItem& item, const CommandConfig& command, const InstructionDetailVO* instruction);

}  // namespace config_run_items
