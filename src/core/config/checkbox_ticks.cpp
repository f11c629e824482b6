/*
 * Finds which of an instruction's values are check boxes and regroups their comma-joined ticks
 * after a split. For replies, replyParts yields the part indexes that spanOverSeparator expects,
 * taken from the same instruction. For commands, templatePlaceholders yields flags of the kind
 * untoldFrom tests. No state is shared between calls.
 */
#include "core/config/checkbox_ticks.h"

#include <QHash>
#include <algorithm>
#include <limits>

#include "core/config/command_template.h"

namespace checkbox_ticks {

// In time linear in the fields and parameters.
QSet<qint64> replyParts(const InstructionDetailVO& instruction) {
  QHash<qint64, const InstructionParamVO*> paramBySort;
  if (instruction.params) {
    for (const InstructionParamVO& param : *instruction.params) {
      if (param.sort && !paramBySort.contains(*param.sort)) paramBySort.insert(*param.sort, &param);
    }
  }
  // An absent id is one id of its own.
  QHash<qint64, qint64> firstSortOfId;
  QSet<qint64> parts;
  for (const ResultParamVO& field : *instruction.resultParamVOS) {
    const qint64 id = field.id.value_or(std::numeric_limits<qint64>::min());
    const qint64 sort = field.sort.value_or(0);
    // Later fields of an id use the first one's parameter but mark their own part: id 7 at sorts 2
    // and 4, with a checkbox parameter of sort 2, gives parts 1 and 3.
    if (!firstSortOfId.contains(id)) firstSortOfId.insert(id, sort);
    const InstructionParamVO* param = paramBySort.value(firstSortOfId.value(id), nullptr);
    if (sort >= 1 && param && param->type == QLatin1String("checkbox")) parts.insert(sort - 1);
  }
  return parts;
}

qsizetype spanOverSeparator(QStringList& parts, const InstructionDetailVO& instruction, const QSet<qint64>& boxes) {
  if (boxes.isEmpty() || instruction.resultSplit.value_or(QStringLiteral(",")) != QLatin1String(",")) return -1;
  qint64 fieldCount = 0;
  for (const ResultParamVO& field : *instruction.resultParamVOS) fieldCount = qMax(fieldCount, field.sort.value_or(0));
  const qint64 surplus = parts.size() - fieldCount;
  if (surplus <= 0) return -1;
  const qint64 box = *std::min_element(boxes.begin(), boxes.end());
  if (boxes.size() > 1) return box;
  // With 3 fields, box 1 and parts a, 1, 2, c, the surplus is 1: two pieces join as "1,2" and the
  // leftover piece is removed, giving a / 1,2 / c.
  parts[box] = parts.mid(box, surplus + 1).join(QLatin1Char(','));
  parts.remove(box + 1, surplus);
  return -1;
}

QList<bool> templatePlaceholders(const InstructionDetailVO& instruction) {
  QHash<qint64, bool> boxBySort;
  for (const InstructionParamVO& param : instruction.params.value_or(QList<InstructionParamVO>())) {
    // Of two parameters with one sort, filling the template takes the later one's value.
    if (param.sort) boxBySort.insert(*param.sort, param.type == QLatin1String("checkbox"));
  }
  QList<bool> spanning;
  for (const command_template::Placeholder& slot :
       command_template::placeholders(instruction.content.value_or(QString()))) {
    // The upper bound keeps number + 1 from overflowing.
    spanning << (slot.number >= 0 && slot.number < std::numeric_limits<qint64>::max() &&
                 boxBySort.value(slot.number + 1, false));
  }
  return spanning;
}

qsizetype untoldFrom(const QStringList& values, const QList<bool>& spanning) {
  if (spanning.count(true) < 2) return -1;
  for (qsizetype i = 0; i < values.size() && i < spanning.size(); ++i) {
    // A comma in a later box still makes the first box doubtful, since the split between them is
    // unknown.
    if (spanning[i] && values[i].contains(QLatin1Char(','))) return spanning.indexOf(true);
  }
  return -1;
}

}  // namespace checkbox_ticks
