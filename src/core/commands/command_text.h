#pragma once
#include <QString>
#include <QStringList>

// The command library's texts: LanguageProvider::translate of the main window's root (an empty text without one,
// as for a key the language lacks).
namespace command_text {
QString translate(const QString& key, const QStringList& args = {});
}  // namespace command_text
