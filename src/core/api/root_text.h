#pragma once
#include <QString>
#include <QStringList>

// The text of a translation key in the language of the main window's root; a key without a text (or no root)
// gives the key itself rather than an empty text.
QString rootText(const QString& key, const QStringList& args = {});
