#pragma once
#include <QList>
#include <QSet>
#include <QString>

#include "core/api/models/instruction_detail_vo.h"
#include "core/util/json.h"

// The configuration form's change tracking: which of its values differ from the baseline the page read, as plain
// functions over value tables in item form ("cmd_" + instruction id + "_" + parameter id → value). An item
// without a value (null: not read, or a device value no choice has) is never a change.
namespace config_changes {

// values without the items that have no value.
Json withoutNulls(const Json& values);
// The items of values that have a value, by item id only ("cmd_" + instruction + "_" + parameter): a parameter id
// under two instructions keeps both values.
Json itemValues(const Json& values);
// The items of values that have a value and belong to one of the instructions (ids as decimal text).
Json valuesOfInstructions(const Json& values, const QSet<QString>& instructions);
// The baseline after an apply of values whose instructions applied (ids as decimal text) the device took: the
// whole table when the run succeeded; else the old baseline (item form) with just those instructions' values.
Json baselineAfterApply(const Json& values, const Json& baseline, const Json& applied, bool succeeded);
// Equal as the form compares: two booleans by value, anything else by its text (so true equals "true").
bool sameValue(const Json& a, const Json& b);
// Whether key is compared with the baseline: the values of a queried instruction (showQueryCmd 1, or id 0) are,
// those of an instruction that is never queried always count as changed. A key whose second part is no integer
// is compared; one of an instruction not in instructions is not.
bool isNeedCheckChanged(const QString& key, const QList<InstructionDetailVO>& instructions);
// Whether value is new against baseline or differs from it; logged when logged is set.
bool valueDiffers(const QString& key, const Json& value, const Json& baseline, bool logged);
// The values that count as changed against baseline (item form); in file mode every value is compared.
Json changedValues(const Json& values, const Json& baseline, const QList<InstructionDetailVO>& instructions,
                   bool fileMode);
// The instruction ids of item keys ("cmd_" + instruction id + "_" + parameter id) of values.
QSet<qint64> instructionIds(const Json& values);
// What an apply sends: the changed values, then every other value of the instructions they belong to (same
// "cmd_" + instruction id prefix); an empty table when nothing changed.
Json valuesToApply(const Json& values, const Json& baseline, const QList<InstructionDetailVO>& instructions);

}  // namespace config_changes
