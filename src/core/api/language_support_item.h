#pragma once
#include <QString>

namespace api {

// One language of the menus as the language provider keeps it (the server's row is models::LanguageSupportItem).
struct LanguageSupportItem {
  QString code;
  QString name;

  bool operator==(const LanguageSupportItem&) const = default;
};

// One row of a language menu; callers may change isSelected.
struct LanguageMenuEntry {
  QString code;
  QString name;
  bool isSelected = false;

  bool operator==(const LanguageMenuEntry&) const = default;
};

}  // namespace api
