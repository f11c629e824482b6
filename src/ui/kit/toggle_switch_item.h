#pragma once

#include <QString>

// One segment of a ToggleSwitch; its value is its index.
struct ToggleSwitchItem {
  QString label;
  bool operator==(const ToggleSwitchItem&) const = default;
};
