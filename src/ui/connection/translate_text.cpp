/*
 * Looks a key up through the current root's language provider; a missing root, a missing provider
 * and an empty text all lead to the key.
 */
#include "ui/connection/translate_text.h"

#include "core/api/language_provider.h"
#include "core/app/app_root.h"

QString translateText(const QString& key) {
  AppRoot* root = AppRoot::current();
  LanguageProvider* language = root ? root->get<LanguageProvider>() : nullptr;
  const QString text = language ? language->translate(key) : QString();
  return text.isEmpty() ? key : text;
}
