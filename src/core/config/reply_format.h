#pragma once
#include <QString>
#include <QStringList>

#include "core/api/models/instruction_detail_vo.h"

// Where a query's values stand in the device's reply: only in a line in the instruction's reply format. A reply may
// hold other lines (the query's echo, "OK", the device's chatter, an answer to another command that came late);
// no value is ever read from one of them: a line of another command ("LED:1,G,1,2" for BUZZER's "BUZZER:{0},{1}",
// "LOG,1" for GPS's "GPS:{0},{1}") leaves the instruction not read instead of giving it that line's values.
namespace reply_format {

// The reply's lines that may answer the instruction's query, in order: the reply cut at its line ends (CR, LF, the
// ".." a CR LF pair shows as, and the "#" that ends a reply in the device's framing), each without the blanks around
// it and the masked bytes (".") before it; empty lines, the query's echo, a bare "OK", the instruction's execute
// flag and a bare refusal (ERROR, FAIL) left out.
QStringList answerLines(const QString& reply, const InstructionDetailVO& instruction);

// The parts the instruction's reply format reads from the first answer line in that format. A format with a key
// before its first value ("GPS:{0},{1}") is read from a line that begins with the key and goes on as the format
// does (its values within that line); a format that begins with a value, or an instruction without a format (its
// parts cut at its separator), has nothing to tell its line from another's: it is read only from a reply of one
// answer line. error is set when no line is in the format, or when reading would cost more than the reply's length
// allows; the parts are then empty. spanning marks, per placeholder of the format in order, a value that may hold
// "," itself (a check box's ticks): it takes every "," the rest of the format leaves over.
QStringList parts(const QString& reply, const InstructionDetailVO& instruction, QString* error,
                  const QList<bool>& spanning = {});

}  // namespace reply_format
