#pragma once
#include <QString>

// Where the USB driver of the configuration file's model stands on the apply page (the order of DriverStatus).
enum class ConfigDriverFileStatus { checking, notInstalled, installed, notExist };

// "ConfigDriverFileStatus." and the name, for diagnostic lines.
QString configDriverFileStatusText(ConfigDriverFileStatus status);
