#pragma once
#include <QList>

#include "core/api/models/instruction_detail_vo.h"
#include "core/runner/command_item.h"
#include "core/util/json.h"

// The configuration page's commands as the runner takes them.
namespace config_run_items {

// The query command of an instruction, keyed by the instruction's id.
CommandItem queryItem(const InstructionDetailVO& instruction);
// The generated commands of an apply ("commandContent", "executeFlags", "isNeedResponse", "commandId",
// "commandKey", "responseFormat"), in their order, then one row without a command per instruction that got none
// (refusedIds, each with the text naming its empty fields): the runner fails such a row unsent with that text, so a
// run that left a changed setting out never ends as a full success.
QList<CommandItem> applyItems(const QList<Json>& commands, const QList<qint64>& refusedIds = {},
                              const QStringList& refusals = {});

}  // namespace config_run_items
