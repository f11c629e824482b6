/*
 * Holds a translation row whose missing key or value cannot be told from an empty one.
 */
#pragma once
#include <QString>
#include <optional>

#include "core/util/json.h"

// One translation row of "/lang/queryKey".
struct LanguageItem {
  std::optional<qint64> id;
  QString key;
  QString value;

  static LanguageItem fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const LanguageItem&) const = default;
};
