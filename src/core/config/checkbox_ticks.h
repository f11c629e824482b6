#pragma once
#include <QList>
#include <QSet>
#include <QStringList>

#include "core/api/models/instruction_detail_vo.h"

// Where a check box's ticks stand among an instruction's values. A command writes the ticked choices' codes joined
// by ",", the separator of the command's and the reply's other values too, so a reply or a stored command holds as
// many ","-separated pieces as there are ticks: the check box takes the pieces the other values leave over. With
// two check boxes in one command that cannot be told once either holds more than one piece: they and every value
// after the first of them are not read (never read shifted, so never sent back shifted).
namespace checkbox_ticks {

// The reply parts (0-based) a check box fills: a reply field's part fills the parameter whose sort is that of the
// first field of the same id.
QSet<qint64> replyParts(const InstructionDetailVO& instruction);
// Per placeholder of the instruction's command template, in order: whether it takes a check box's ticks
// (placeholder N takes the parameter of sort N + 1).
QList<bool> templatePlaceholders(const InstructionDetailVO& instruction);

// A reply without a reply format, cut at its "," separator (parts): the one check box among boxes takes the pieces
// beyond the reply's fields. Returns the first part that cannot be told (-1 for none).
qsizetype spanOverSeparator(QStringList& parts, const InstructionDetailVO& instruction, const QSet<qint64>& boxes);
// Of values read with each spanning value taking what it can: the first that cannot be told (-1 for none).
qsizetype untoldFrom(const QStringList& values, const QList<bool>& spanning);

}  // namespace checkbox_ticks
