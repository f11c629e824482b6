#pragma once
#include <QString>
#include <QVariantMap>
#include <optional>
#include <utility>

// How the status page cuts a value out of a device's reply and how it draws an item: plain rules over plain values.
namespace status_values {

// "styleType" and "iconPath" of an item by its code: the first word of the table that the code contains decides.
std::pair<QString, QString> styleFor(const QString& code);
// The value between the flags; templates with {N} placeholders go to betweenTemplates. Never fails: "" when
// nothing is found.
QString between(const QString& source, const QString& startFlag, const QString& endFlag);
// The value between a start template that matches at the reply's start and the first match of the end template.
QString betweenTemplates(const QString& source, const QString& startFlag, const QString& endFlag);
// What a reply's text (line feeds removed) gives an item as shown: unprintable runs dropped, cut before the last
// "#", every "#" gone for a connection status; none when its flags find nothing there.
std::optional<QString> itemValue(const QString& source, const QVariantMap& item);

}  // namespace status_values
