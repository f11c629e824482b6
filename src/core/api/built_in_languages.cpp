/*
 * Holds the fixed table of languages and derives lists and menu entries from it by exact
 * comparison of codes.
 */
#include "core/api/built_in_languages.h"

namespace api {

const QList<LanguageSupportItem>& builtInLanguages() {
  static const QList<LanguageSupportItem> languages = {
      {QStringLiteral("zh"), QStringLiteral("中文")},    {QStringLiteral("en"), QStringLiteral("English")},
      {QStringLiteral("ar"), QStringLiteral("العربية")}, {QStringLiteral("ru"), QStringLiteral("Русский")},
      {QStringLiteral("th"), QStringLiteral("ภาษาไทย")}, {QStringLiteral("fr"), QStringLiteral("Français")},
      {QStringLiteral("ja"), QStringLiteral("日本語")},  {QStringLiteral("ko"), QStringLiteral("한국어")}};
  return languages;
}

// The outer loop runs over codes, which gives the result their order: {"en", "xx", "zh"} gives
// English, then 中文. An unknown code is left out, and a repeated one appears again.
QList<LanguageSupportItem> builtInLanguages(const QStringList& codes) {
  QList<LanguageSupportItem> out;
  for (const QString& code : codes) {
    for (const LanguageSupportItem& item : builtInLanguages()) {
      if (item.code == code) out.append(item);
    }
  }
  return out;
}

// When selectedCode matches no item, no entry is marked.
QList<LanguageMenuEntry> menuEntries(const QList<LanguageSupportItem>& items, const QString& selectedCode) {
  QList<LanguageMenuEntry> entries;
  entries.reserve(items.size());
  for (const LanguageSupportItem& item : items) entries.append({item.code, item.name, item.code == selectedCode});
  return entries;
}

}  // namespace api
