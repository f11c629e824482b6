/*
 * Drives the two controls with real mouse clicks, so their own event handling runs; only the menu
 * entry itself is triggered directly.
 */
#include "support/button_menus.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include "ui/kit/common_button.h"
#include "ui/kit/toggle_switch.h"

namespace testsupport {

void chooseMenuEntry(CommonButton* button, const QString& key) {
  QTest::mouseClick(button, Qt::LeftButton);
  QMenu* menu = button->menu();
  QVERIFY(menu && menu->isVisible());
  for (QAction* action : menu->actions()) {
    if (action->data().toString() == key) {
      action->trigger();
      // trigger() runs the action without a click on the menu, so the popup has to be closed here.
      menu->hide();
      return;
    }
  }
  QFAIL(qPrintable("no menu entry " + key));
}

void clickToggleItem(ToggleSwitch* toggle, int index) {
  // A left edge of 100 and a width of 60 give x = 130.
  const int x = static_cast<int>(toggle->segmentLeft(index) + toggle->drawingSegmentWidth() / 2);
  QTest::mouseClick(toggle, Qt::LeftButton, Qt::NoModifier, QPoint(x, toggle->height() / 2));
}

}  // namespace testsupport
