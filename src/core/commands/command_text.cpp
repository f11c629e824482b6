/*
 * Looks up the current root and its language provider anew on each call, so neither pointer is
 * kept between calls.
 */
#include "core/commands/command_text.h"

#include "core/api/language_provider.h"
#include "core/app/app_root.h"

namespace command_text {
QString translate(const QString& key, const QStringList& args) {
  AppRoot* root = AppRoot::current();
  LanguageProvider* language = root ? root->get<LanguageProvider>() : nullptr;
  return language ? language->translate(key, args) : QString();
}
}  // namespace command_text
