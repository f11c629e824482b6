/*
 * Builds language menus, either from the provider held at the application root or from two
 * built-in languages.
 */
#include "core/api/l10n.h"

#include "core/api/built_in_languages.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"

std::optional<QList<api::LanguageMenuEntry>> L10n::getSupportedLanguages(AppRoot* root, const QString& languageCode) {
  Q_UNUSED(languageCode);
  // A null root and a root without a provider give the same nullopt, leaving the choice of a
  // substitute to the caller.
  const LanguageProvider* provider = root ? root->get<LanguageProvider>() : nullptr;
  if (!provider) return std::nullopt;
  return provider->getSupportedLanguagesForUI();
}

QList<api::LanguageMenuEntry> L10n::getDefaultSupportedLanguages(const QString& languageCode) {
  return api::menuEntries(api::builtInLanguages({QStringLiteral("zh"), QStringLiteral("en")}), languageCode);
}
