#include "core/config/config_run_items.h"

#include "core/api/root_text.h"
#include "core/config/config_codec.h"

namespace config_run_items {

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

QList<CommandItem> applyItems(const QList<Json>& commands, const QList<qint64>& refusedIds,
                              const QStringList& refusals) {
  using config_codec::valueText;
  QList<CommandItem> items;
  items.reserve(commands.size());
  for (const Json& command : commands) {
    CommandItem item;
    item.commandContent = json::stringOr(command, "commandContent");
    QStringList flags;
    for (const Json& flag : command.value("executeFlags", Json::array())) flags << valueText(flag);
    item.executeFlags = flags;
    item.isNeedResponse = command.value("isNeedResponse", true);
    item.isQueryCommand = false;
    item.key = valueText(command.value("commandId", Json(0)));
    item.name = json::stringOr(command, "commandKey", rootText(QStringLiteral("gui_sendCommand")));
    if (command.contains("responseFormat")) item.responseFormat = json::stringOr(command, "responseFormat");
    items << item;
  }
  for (qsizetype i = 0; i < refusedIds.size(); ++i) {
    CommandItem item;
    item.key = QString::number(refusedIds.at(i));
    item.name = QStringLiteral("cmd_") + *item.key;
    if (i < refusals.size()) item.refusal = refusals.at(i);
    items << item;
  }
  return items;
}

}  // namespace config_run_items
