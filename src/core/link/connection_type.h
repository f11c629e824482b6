#pragma once
#include <QString>

// The kind of the current device link; none is the start state.
enum class ConnectionType { bluetooth, serial, none };

// "ConnectionType." + the member name.
QString connectionTypeText(ConnectionType type);
