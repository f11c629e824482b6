#include "support/device_panel_walk.h"

#include <QLineEdit>
#include <QTest>

#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/config/config_manager.h"
#include "core/config/config_page_fixture.h"
#include "core/config/current_device_provider.h"
#include "core/util/json.h"
#include "support/await_task.h"
#include "support/test_files.h"
#include "ui/device/common_button_widget.h"

namespace testsupport {

QList<QWidget*> shownRows(QWidget* sidebar) {
  QList<QWidget*> rows;
  for (QWidget* row : sidebar->findChildren<QWidget*>(QStringLiteral("menuRow"))) {
    if (row->isVisible()) rows << row;
  }
  return rows;
}

CommonButtonWidget* sidebarAction(QWidget* sidebar, const QString& label) {
  for (auto* button : sidebar->findChildren<CommonButtonWidget*>()) {
    if (button->options().label == label && button->isVisible()) return button;
  }
  return nullptr;
}

void typeInto(QLineEdit* field, const QString& text) {
  field->selectAll();
  QTest::keyClicks(field, text);
}

int menuIndexOf(CommonFlagProvider* flags, qint64 typeId) {
  for (int i = 0; i < flags->cacheMenu().size(); ++i) {
    if (flags->cacheMenu()[i]->value("id", Json()) == Json(typeId)) return i;
  }
  return -1;
}

bool setUpCurrentDevice(AppRoot& root, const QString& model, const QString& imei) {
  DeviceItemPtr device = ConfigPageFixture::deviceOf(model);
  if (!device) return false;
  device->name = model;
  device->imei = imei;
  root.get<CurrentDeviceProvider>()->setCurrentDevice(device);
  ConfigManager& store = ConfigManager::instance();
  await(store.setCurrentDeviceModel(model));
  store.setCurrentDeviceImei(imei);
  return true;
}

QStringList storedConfigCommands(const QString& path) {
  QStringList texts;
  const Json list = json::parse(readFile(path));
  if (!list.is_array()) return texts;
  for (const Json& command : list) {
    if (command.value("isConfigCommand", false) == true) texts << json::stringOr(command, "command");
  }
  return texts;
}

}  // namespace testsupport
