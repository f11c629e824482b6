#include "core/api/root_text.h"

#include "core/api/language_provider.h"
#include "core/app/app_root.h"

QString rootText(const QString& key, const QStringList& args) {
  AppRoot* root = AppRoot::current();
  const LanguageProvider* language = root ? root->get<LanguageProvider>() : nullptr;
  return translateOrKey(language, key, args);
}
