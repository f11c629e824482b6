#pragma once
#include <QString>
#include <optional>

#include "core/api/models/instruction_detail_vo.h"

// A switch parameter's two states and the choices the server gives it: which choice a state is written with and
// which state a device or file value reads back as, by one rule both ways. A choice means on or off by its name
// ("On", "instruction_off", "开" …) or, where the name says nothing, by its value ("1", "ON", "FALSE" …); only where
// no choice says either is the order of the catalogue's sorts taken (sort 1 on, sort 2 off). The server lists
// choices in any order: a catalogue with Off of sort 1 and On of sort 2 writes its "On" value for on.
namespace switch_choices {

// What a text says of a switch state: on, off, or nothing (nullopt). Any letter case, blanks around ignored; a
// translation key's "instruction_" head is not part of it.
std::optional<bool> saysState(const QString& text);

// The choice a state is written with; nullptr when the parameter has no choice for it.
const ParamItemVO* choiceFor(const InstructionParamVO& param, bool on);
// The text a choice puts into a command: its value, or its sort when it has none.
QString commandText(const ParamItemVO& choice);

// The state a device's or a file's value reads as: the state whose choice writes that text (any letter case), else
// the text's own meaning (1, ON or TRUE as the whole value on, 0, OFF or FALSE off); nullopt for any other text.
std::optional<bool> readState(const InstructionParamVO& param, const QString& value);
// readState, any other text off.
bool stateOf(const InstructionParamVO& param, const QString& value);

}  // namespace switch_choices
