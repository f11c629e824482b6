#pragma once
#include <QList>
#include <QString>
#include <optional>

#include "core/api/language_support_item.h"

class AppRoot;

// Language menus for pages.
class L10n {
 public:
  // The menu of the LanguageProvider at root (marks follow its current language; languageCode plays no part);
  // nullopt when root holds none.
  static std::optional<QList<api::LanguageMenuEntry>> getSupportedLanguages(AppRoot* root, const QString& languageCode);
  // "中文" and "English", the one whose code is languageCode selected.
  static QList<api::LanguageMenuEntry> getDefaultSupportedLanguages(const QString& languageCode);
};
