/*
 * Builds one fixed table of menu rows as shared JSON objects. Header rows carry just a type and a
 * title, while item rows add a group, a selection flag and two icon paths. The table is a
 * function-local static, filled at the first call and then handed out by reference.
 */
#include "core/device/device_panel_models.h"

namespace {
CommonFlagProvider::MenuRow header(const char* title) {
  return std::make_shared<Json>(Json{{"type", "header"}, {"title", title}});
}

CommonFlagProvider::MenuRow item(const char* title, const char* group, const std::string& icon) {
  Json iconPath = Json::object();
  iconPath["selected"] = "assets/icon_" + icon + "_on@2x.png";
  iconPath["unselected"] = "assets/icon_" + icon + "_off@2x.png";
  Json row = Json::object();
  row["type"] = "item";
  row["title"] = title;
  row["isSelected"] = false;
  row["group"] = group;
  row["iconPath"] = iconPath;
  return std::make_shared<Json>(std::move(row));
}
}  // namespace

const CommonFlagProvider::MenuRows& DevicePanelModels::allMenuItems() {
  // Titles are translation keys, shown in the language chosen like the server's menu.
  static const CommonFlagProvider::MenuRows rows{
      header("gui_config"),
      item("gui_config", "config", "othersetting"),
      item("gui_networkSettings", "config", "network"),
      item("gui_locationSettings", "config", "location"),
      item("gui_alarmSettings", "config", "warn"),
      item("gui_deviceSecurity", "config", "security"),
      item("gui_deviceControl", "config", "control"),
      item("gui_workMode", "config", "workmode"),
      item("gui_otherSettings", "config", "othersetting"),
      header("gui_custom"),
      item("gui_customCommand", "diy", "define"),
  };
  // Copying this list copies pointers, not the JSON behind them.
  return rows;
}
