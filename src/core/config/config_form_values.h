#pragma once
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/api/models/instruction_detail_vo.h"
#include "core/config/config_section.h"
#include "core/util/json.h"

// The configuration form's values in its sections and the page's parameter ids, as plain functions over plain
// values (tables in parameter form: parameter id text → value).
namespace config_form_values {

// The parameter id of a form item: its "paramId", else the last part of its id.
QString paramIdOf(const ConfigItem& item);
// Each value into the item of its parameter (its section expanded, the item no longer unread); each changed
// section is replaced by a copy, so a list shared with a form built earlier keeps its own items.
void putValues(QList<ConfigSection>& sections, const Json& values);
// Items of queried instructions (showQueryCmd 1) that got no value are marked as not read; the others are not.
void markUnread(QList<ConfigSection>& sections, const Json& values, const QList<InstructionDetailVO>& instructions);

// A parameter-form table with the values of an item-form table put over it (each under its parameter id).
Json withItemValues(const Json& values, const Json& itemValues);

// The instruction type ids of the menu's rows (their integer "id"), each once, in menu order.
QList<qint64> menuTypeIds(const QList<std::shared_ptr<Json>>& rows);
// The ids of every parameter of instructions, in order ("null" for one without an id).
QStringList paramIdsOf(const QList<InstructionDetailVO>& instructions);
// Whether a cached value table holds exactly paramIds as its keys (in any order).
bool coversExactly(const Json& cached, const QStringList& paramIds);
// The instructions of each type of typeIds (their typeId text), in the order all lists them.
QMap<qint64, QList<InstructionDetailVO>> byType(const QList<InstructionDetailVO>& all, const QList<qint64>& typeIds);

}  // namespace config_form_values
