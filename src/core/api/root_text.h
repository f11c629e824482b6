#pragma once
#include <QString>
#include <QStringList>

class AppRoot;

// The text of a translation key in the language of a window's root; a key without a text (or no root) gives the
// key itself rather than an empty text.
QString rootText(AppRoot* root, const QString& key, const QStringList& args = {});
