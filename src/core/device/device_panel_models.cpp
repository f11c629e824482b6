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
  static const CommonFlagProvider::MenuRows rows{
      header("配置"),
      item("配置", "config", "othersetting"),
      item("网络设置", "config", "network"),
      item("定位设置", "config", "location"),
      item("警报设置", "config", "warn"),
      item("设备安全", "config", "security"),
      item("设备控制", "config", "control"),
      item("工作模式", "config", "workmode"),
      item("其它设置", "config", "othersetting"),
      header("自定义"),
      item("自定义指令", "diy", "define"),
  };
  return rows;
}
