#pragma once
#include <QList>
#include <QStringList>

#include "core/api/language_support_item.h"

// The languages the tool can name without the server, each in its own script. The language list, its two-entry
// menu fallback and the title bar's own fallback are all drawn from this one table.
namespace api {

// Every built-in language, in the order of the language list's fallback.
const QList<LanguageSupportItem>& builtInLanguages();
// The built-in entries of codes, in the order of codes.
QList<LanguageSupportItem> builtInLanguages(const QStringList& codes);
// Menu entries of items, each marked selected when its code is selectedCode.
QList<LanguageMenuEntry> menuEntries(const QList<LanguageSupportItem>& items, const QString& selectedCode);

}  // namespace api
