#pragma once
#include "core/app/common_flag_provider.h"

// The device panel's fallback menu: shown until the menu built from the server's instruction types is taken
// over, and again when reading that fails.
class DevicePanelModels {
 public:
  // The 11 rows (two headers, eight configuration rows, the custom row of group "diy"). The same row objects
  // at every call, so a flag set on one is seen by everyone holding the list.
  static const CommonFlagProvider::MenuRows& allMenuItems();
};
