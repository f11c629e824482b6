#pragma once
// Driving a button's drop-down menu as a technician does.
#include <QString>

class CommonButton;

namespace testsupport {

// Opens the button's menu with a click and chooses the entry of that key; fails the test when the menu does not
// show or has no such entry.
void chooseMenuEntry(CommonButton* button, const QString& key);

}  // namespace testsupport
