#pragma once
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

// One card of the device status page: a translated title, an icon (carried, not drawn) and its item records
// ("id", "code", "configName", "displayContent", "cmd", "startFlag", "endFlag", "type", "sort", "styleType",
// "iconPath", "enable", and "value" once a reply yields one).
class InfoCard {
 public:
  static constexpr int kCount = 4;

  // Cards 0 to 3: basic, power, location, network. Any other index throws std::out_of_range
  // "Invalid index for InfoCard".
  static InfoCard byIndex(int index);

  QString title;
  QString icon;
  std::optional<QList<QVariantMap>> items;

  void addItem(const QVariantMap& item);
  bool hasItems() const { return items && !items->isEmpty(); }
};
