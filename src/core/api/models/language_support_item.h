#pragma once
#include <QString>

#include "core/util/json.h"

namespace models {

// One language of "/lang/queryLang" as the server sends it ("laneName" is the server's spelling).
struct LanguageSupportItem {
  QString lang;
  QString laneName;

  static LanguageSupportItem fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const LanguageSupportItem&) const = default;
};

}  // namespace models
