/*
 * Looks up a text through the root's LanguageProvider; a null root passes on a null provider.
 */
#include "core/api/root_text.h"

#include "core/api/language_provider.h"
#include "core/app/app_root.h"

QString rootText(AppRoot* root, const QString& key, const QStringList& args) {
  const LanguageProvider* language = root ? root->get<LanguageProvider>() : nullptr;
  return translateOrKey(language, key, args);
}
