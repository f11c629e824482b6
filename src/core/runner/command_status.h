#pragma once
#include <QString>

// The state of one command of a run; the progress dialog relies on this order.
enum class CommandStatus { pending, running, success, failed, timeout };

// "CommandStatus." + the member name.
QString commandStatusText(CommandStatus status);
