#pragma once
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

class LanguageProvider;

// One card of the device status page: a translated title, an icon (carried, not drawn) and its item records
// ("id", "code", "configName", "displayContent", "cmd", "startFlag", "endFlag", "type", "sort", "styleType",
// "iconPath", "enable", and "value" once a reply yields one).
class InfoCard {
 public:
  static constexpr int kCount = 4;

  // Cards 0 to 3: basic, power, location, network, titled in language's texts (the keys without one). Any other
  // index throws std::out_of_range "Invalid index for InfoCard".
  static InfoCard byIndex(int index, const LanguageProvider* language);

  QString title;
  QString icon;
  std::optional<QList<QVariantMap>> items;

  void addItem(const QVariantMap& item);
  bool hasItems() const { return items && !items->isEmpty(); }
};
