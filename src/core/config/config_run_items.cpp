/*
 * Turns instructions and generated configuration commands into rows for a command run, and reads a
 * run's rows back into sets of instruction ids. The row key, an instruction id as decimal text,
 * ties both directions together: queryItem and applyItems write it, answeredQueries and
 * appliedInstructions collect it. No state is kept between calls.
 */
#include "core/config/config_run_items.h"

#include "core/api/root_text.h"

namespace config_run_items {

// Starts from the standard settings, so only the two values set here differ; a null device keeps
// the standard pace.
CommandRunSettings runSettings(const DeviceItemPtr& device) {
  CommandRunSettings settings = CommandRunSettings::standard();
  if (device && device->isQs600Family()) {
    settings.setCommandSendInterval(kSlowSendIntervalMs);
    settings.setResponseTimeWindow(kSlowReplyWindowS);
  }
  return settings;
}

CommandItem queryItem(const InstructionDetailVO& instruction) {
  CommandItem item;
  item.key = QString::number(instruction.id.value_or(0));
  item.commandContent = instruction.queryCmd.value_or(QString());
  item.isNeedResponse = true;
  item.executeFlags = QStringList{instruction.executeFlag.value_or(QStringLiteral("OK"))};
  item.isQueryCommand = true;
  item.responseFormat = instruction.resultContent;
  item.showQueryCmd = instruction.showQueryCmd == 1;
  return item;
}

// A known instruction decides alone: the command's own flags are ignored even when set. Example:
// an instruction without an execute flag gives {"OK"} although the command lists others.
void judgeAsConfigCommand(CommandItem& item, const CommandConfig& command, const InstructionDetailVO* instruction) {
  if (instruction) {
    item.executeFlags = QStringList{instruction->executeFlag.value_or(QStringLiteral("OK"))};
    item.isNeedResponse = instruction->waitRespond == 1;
    return;
  }
  item.executeFlags = command.executeFlags.isEmpty() ? QStringList{QStringLiteral("OK")} : command.executeFlags;
  item.isNeedResponse = command.isNeedResponse;
}

QList<CommandItem> applyItems(const config_codec::GeneratedCommands& generated, AppRoot* root) {
  QList<CommandItem> items;
  items.reserve(generated.commands.size() + generated.incompleteIds.size());
  for (const config_codec::GeneratedCommand& command : generated.commands) {
    CommandItem item;
    item.commandContent = command.commandContent;
    item.executeFlags = command.executeFlags;
    item.isNeedResponse = command.isNeedResponse;
    item.key = QString::number(command.commandId);
    item.name = command.commandKey.isEmpty() ? rootText(root, QStringLiteral("gui_sendCommand")) : command.commandKey;
    item.responseFormat = command.responseFormat;
    items << item;
  }
  // Texts are matched to ids by position; an id without a text still gets its row, only without a
  // refusal. The key must be set before the name, which is built from it: id 12 gives "12" and
  // "cmd_12".
  for (qsizetype i = 0; i < generated.incompleteIds.size(); ++i) {
    CommandItem item;
    item.key = QString::number(generated.incompleteIds.at(i));
    item.name = QStringLiteral("cmd_") + *item.key;
    if (i < generated.incomplete.size()) item.refusal = generated.incomplete.at(i);
    items << item;
  }
  return items;
}

QList<InstructionDetailVO> queryable(const QList<InstructionDetailVO>& instructions) {
  QList<InstructionDetailVO> found;
  for (const InstructionDetailVO& instruction : instructions) {
    if (instruction.queryCmd && !instruction.queryCmd->isEmpty()) found << instruction;
  }
  return found;
}

// Does not filter: an instruction without a query would become a row with empty content, so pass
// it what queryable returned.
QList<CommandItem> queryItems(const QList<InstructionDetailVO>& queryable) {
  QList<CommandItem> items;
  for (const InstructionDetailVO& instruction : queryable) items << queryItem(instruction);
  return items;
}

QSet<QString> answeredQueries(const CommandRunResult& result) {
  QSet<QString> answered;
  if (!result.started || result.stopped) return answered;
  for (qsizetype i = 0; i < result.items.size(); ++i) {
    const CommandItem& row = result.items.at(i);
    const bool judged = row.status == CommandStatus::success || row.status == CommandStatus::failed;
    // replyEnds runs parallel to items, and a row beyond its end reads as none, hence as
    // unanswered. A failed row whose reply did end still counts.
    if (judged && row.key && result.replyEnds.value(i, ReplyGroups::EndRule::none) != ReplyGroups::EndRule::none)
      answered.insert(*row.key);
  }
  return answered;
}

// Example: for commands 4 and 9, a run that succeeded gives both ids without looking at rows; one
// that did not, with only row 4 successful, gives just "4".
QSet<QString> appliedInstructions(const QList<config_codec::GeneratedCommand>& commands, const QList<CommandItem>& rows,
                                  bool succeeded) {
  QSet<QString> done;
  if (succeeded) {
    for (const config_codec::GeneratedCommand& command : commands) done.insert(QString::number(command.commandId));
    return done;
  }
  for (const CommandItem& row : rows) {
    if (row.status == CommandStatus::success && row.key) done.insert(*row.key);
  }
  return done;
}

}  // namespace config_run_items
