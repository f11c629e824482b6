#pragma once
#include <QString>

// The current language's text of a key, or the key itself when there is none: model descriptions and tags
// are looked up as keys but usually have no translation and must still show.
QString translateText(const QString& key);
