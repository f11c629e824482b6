/*
 * Moves device values between JSON tables and the form's items and works out which table key
 * belongs to which item. The functions share no state; what links them is the item id, built in
 * itemIdsOf and taken apart again in markUnread. putValues and markUnread change the caller's
 * section list by swapping in edited copies, while the others return fresh tables or lists.
 */
#include "core/config/config_form_values.h"

#include <QSet>
#include <algorithm>

#include "core/app/diagnostics.h"
#include "core/config/config_codec.h"
#include "core/config/config_file_commands.h"

namespace config_form_values {

using config_codec::valueText;

// The search runs through each section without stopping at the first hit, so an id present in two
// sections is filled in both; within one section only the first item of that id is taken. A key
// that fits no item is logged and dropped.
void putValues(QList<ConfigSection>& sections, const Json& values) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    const QString key = json::toQString(it.key());
    bool found = false;
    for (ConfigSection& section : sections) {
      const auto item =
          std::find_if(section.items.cbegin(), section.items.cend(), [&](const ConfigItem& i) { return i.id == key; });
      if (item == section.items.cend()) continue;
      // The search used const iterators, so the position is turned into an index that also fits
      // the copy.
      const qsizetype index = item - section.items.cbegin();
      ConfigSection copy = section;
      // A null value is one that could not be read: the item shows it so, without a value of its own.
      const bool unread = it.value().is_null();
      copy.items[index] = section.items.at(index).withValue(unread ? QString() : valueText(it.value()));
      copy.items[index].unread = unread;
      copy.isExpanded = true;
      section = copy;
      found = true;
    }
    if (!found) diag(QStringLiteral("No form item for ") + key);
  }
}

// Works on the instruction part of the item id: for "cmd_12_34" section 1 is "12", which is looked
// up among the queried ids. An instruction without an id is entered as "null", the same text
// itemIdsOf puts into the item id, so such items still match.
void markUnread(QList<ConfigSection>& sections, const Json& values, const QList<InstructionDetailVO>& instructions) {
  QSet<QString> queried;
  for (const InstructionDetailVO& instruction : instructions) {
    if (instruction.showQueryCmd == 1) {
      queried.insert(instruction.id ? QString::number(*instruction.id) : QStringLiteral("null"));
    }
  }
  for (ConfigSection& section : sections) {
    // The copy replaces the section only if some flag really changed; otherwise the section stays
    // untouched.
    ConfigSection copy = section;
    bool marked = false;
    for (ConfigItem& item : copy.items) {
      if (!queried.contains(item.id.section(QLatin1Char('_'), 1, 1))) continue;
      const bool unread = !values.contains(item.id.toStdString());
      marked = marked || unread != item.unread;
      item.unread = unread;
    }
    if (marked) section = copy;
  }
}

// Wraps the one command as a configuration command and lets the file reader decode it, with all
// instructions filed under the single type key 0.
Json commandValues(const QString& commandKey, const QString& commandText,
                   const QList<InstructionDetailVO>& instructions, const LanguageProvider* language) {
  CommandConfig command;
  command.commandKey = commandKey;
  command.command = commandText;
  command.isConfigCommand = true;
  const Json read = config_file_commands::readCommands({command}, {{0, instructions}}).values;
  // Only what the command sets: the file rule would give every other setting its default.
  const Json shown = config_codec::shownFileValues(read, instructions, language);
  // Goes by the keys that were read but takes the values from shown, so the defaults in shown fall
  // away and the form's notation is kept.
  Json taken = Json::object();
  for (auto it = read.begin(); it != read.end(); ++it) {
    if (shown.contains(it.key())) taken[it.key()] = shown.at(it.key());
  }
  return taken;
}

// Anything but an object as values counts as an empty table. Keys without the "cmd_" prefix in
// itemValues are left out, and on a shared key itemValues wins.
Json withItemValues(const Json& values, const Json& itemValues) {
  Json merged = values.is_object() ? values : Json::object();
  for (auto it = itemValues.begin(); it != itemValues.end(); ++it) {
    if (json::toQString(it.key()).startsWith(QLatin1String("cmd_"))) merged[it.key()] = it.value();
  }
  return merged;
}

// The checks run from the pointer inwards, so a null row, a row that is no object or an "id" that
// is no integer is skipped before get is reached.
QList<qint64> menuTypeIds(const QList<std::shared_ptr<Json>>& rows) {
  QList<qint64> typeIds;
  for (const std::shared_ptr<Json>& row : rows) {
    if (!row || !row->is_object() || !row->contains("id") || !(*row)["id"].is_number_integer()) continue;
    const qint64 typeId = (*row)["id"].get<qint64>();
    if (!typeIds.contains(typeId)) typeIds << typeId;
  }
  return typeIds;
}

QStringList itemIdsOf(const QList<InstructionDetailVO>& instructions) {
  QStringList ids;
  for (const InstructionDetailVO& instruction : instructions) {
    for (const InstructionParamVO& param : instruction.params.value_or(QList<InstructionParamVO>())) {
      ids << QStringLiteral("cmd_") + (instruction.id ? QString::number(*instruction.id) : QStringLiteral("null")) +
                 QLatin1Char('_') + (param.id ? QString::number(*param.id) : QStringLiteral("null"));
    }
  }
  return ids;
}

// Equal sizes are required before the sorted lists are compared. An id listed twice in itemIds can
// never be covered, because object keys are unique: two times "cmd_1_2" against one such key is 2
// against 1.
bool coversExactly(const Json& cached, const QStringList& itemIds) {
  if (!cached.is_object()) return false;
  QStringList keys;
  for (auto it = cached.begin(); it != cached.end(); ++it) keys << json::toQString(it.key());
  if (keys.size() != itemIds.size()) return false;
  QStringList wanted = itemIds;
  keys.sort();
  wanted.sort();
  return keys == wanted;
}

// Each requested type gets an entry, with an empty list if no instruction belongs to it. The match
// is on text, so type 7 takes only instructions whose typeId reads "7".
QMap<qint64, QList<InstructionDetailVO>> byType(const QList<InstructionDetailVO>& all, const QList<qint64>& typeIds) {
  QMap<qint64, QList<InstructionDetailVO>> grouped;
  for (const qint64 typeId : typeIds) {
    QList<InstructionDetailVO> ofType;
    for (const InstructionDetailVO& instruction : all) {
      if (instruction.typeId == QString::number(typeId)) ofType << instruction;
    }
    grouped.insert(typeId, ofType);
  }
  return grouped;
}

}  // namespace config_form_values
