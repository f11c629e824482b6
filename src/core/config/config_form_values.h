#pragma once
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/api/models/instruction_detail_vo.h"
#include "core/config/config_section.h"
#include "core/util/json.h"

// The configuration form's values in its sections and the page's item ids, as plain functions over plain values
// (tables in item form: "cmd_" + instruction id + "_" + parameter id → value, so two instructions that share a
// parameter id keep their own values).
class LanguageProvider;

namespace config_form_values {

// Each value into the item of its id (its section expanded, the item no longer unread; a null value marks it not
// read); each changed section is replaced by a copy, so a list shared with a form built earlier keeps its own items.
void putValues(QList<ConfigSection>& sections, const Json& values);
// Items of queried instructions (showQueryCmd 1) that got no value are marked as not read; the others are not.
void markUnread(QList<ConfigSection>& sections, const Json& values, const QList<InstructionDetailVO>& instructions);

// The values (item form, as the form shows them) a configuration command sets, read by the instruction its key or
// text names among instructions; empty when none of them takes it.
Json commandValues(const QString& commandKey, const QString& commandText,
                   const QList<InstructionDetailVO>& instructions, const LanguageProvider* language);

// values with the item keys of itemValues put over them.
Json withItemValues(const Json& values, const Json& itemValues);

// The instruction type ids of the menu's rows (their integer "id"), each once, in menu order.
QList<qint64> menuTypeIds(const QList<std::shared_ptr<Json>>& rows);
// The item id of every parameter of instructions, in order ("null" for an absent id).
QStringList itemIdsOf(const QList<InstructionDetailVO>& instructions);
// Whether a cached value table holds exactly itemIds as its keys (in any order).
bool coversExactly(const Json& cached, const QStringList& itemIds);
// The instructions of each type of typeIds (their typeId text), in the order all lists them.
QMap<qint64, QList<InstructionDetailVO>> byType(const QList<InstructionDetailVO>& all, const QList<qint64>& typeIds);

}  // namespace config_form_values
