#pragma once
// Driving a button's drop-down menu and a toggle switch as a technician does.
#include <QString>

class CommonButton;
class ToggleSwitch;

namespace testsupport {

// Opens the button's menu with a click and chooses the entry of that key; fails the test when the menu does not
// show or has no such entry.
void chooseMenuEntry(CommonButton* button, const QString& key);

// Clicks the middle of the toggle switch's item of that index.
void clickToggleItem(ToggleSwitch* toggle, int index);

}  // namespace testsupport
