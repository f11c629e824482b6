/*
 * Builds status cards from a fixed table: byIndex makes a card without items, and addItem fills it
 * afterwards.
 */
#include "core/device/info_card.h"

#include <stdexcept>

#include "core/api/language_provider.h"

namespace {
struct CardKind {
  const char* titleKey;
  const char* icon;
};
// The row's position is the card's index, so reordering rows changes which card callers get.
constexpr CardKind kKinds[InfoCard::kCount] = {
    {"gui_basicInfo", "assets/icon_info_24@2x.png"},
    {"gui_powerInfo", "assets/icon_battery@2x.png"},
    {"gui_locationInfo", "assets/icon_location_24@2x.png"},
    {"gui_networkInfo", "assets/icon_network_on@2x.png"},
};
}  // namespace

InfoCard InfoCard::byIndex(int index, const LanguageProvider* language) {
  if (index < 0 || index >= kCount) throw std::out_of_range("Invalid index for InfoCard");
  InfoCard card;
  const QString key = QString::fromLatin1(kKinds[index].titleKey);
  card.title = language ? language->translate(key) : key;
  card.icon = QString::fromLatin1(kKinds[index].icon);
  return card;
}

void InfoCard::addItem(const QVariantMap& item) {
  // The list comes into being with the first record; until then items is unset.
  if (!items) items.emplace();
  items->append(item);
}
