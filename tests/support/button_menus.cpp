#include "support/button_menus.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include "ui/kit/common_button.h"

namespace testsupport {

void chooseMenuEntry(CommonButton* button, const QString& key) {
  QTest::mouseClick(button, Qt::LeftButton);
  QMenu* menu = button->menu();
  QVERIFY(menu && menu->isVisible());
  for (QAction* action : menu->actions()) {
    if (action->data().toString() == key) {
      action->trigger();
      menu->hide();
      return;
    }
  }
  QFAIL(qPrintable("no menu entry " + key));
}

}  // namespace testsupport
