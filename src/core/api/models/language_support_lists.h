#pragma once
#include <QList>

#include "core/api/models/language_support_item.h"
#include "core/util/json.h"

// The "data" object of "/lang/queryLang"; also the form the offline cache keeps.
struct LanguageSupportLists {
  qint64 total = 0;
  QList<models::LanguageSupportItem> list;  // elements that are not objects are skipped

  static LanguageSupportLists fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const LanguageSupportLists&) const = default;
};
