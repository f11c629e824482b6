#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <utility>

#include "core/api/models/model_status.h"
#include "core/device/info_card.h"

class LanguageProvider;

// How the status page builds its cards, cuts a value out of a device's reply and draws an item: plain rules over
// plain values.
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

// The values the items of cards show, each under what makes it the same item in another build of the cards: its
// status id, code, command and flags (a value read with other flags says nothing of the new ones).
using ShownValues = QHash<QString, QString>;
ShownValues shownValues(const QList<InfoCard>& cards);
// Gives item the value it showed in an earlier build of the cards, if any.
void keepShownValue(QVariantMap& item, const ShownValues& shown);
// Fills cards with the four cards (none for an empty list) and the model's statuses as their items, each with the
// value shown gives it, and gives the command cycle that asks for their values ("CHECK" first, each command once).
// A status without "code", "cmd" or "displayContent" or of a type outside 1 to 4 throws; the items placed before
// it stay.
QStringList fillCards(QList<InfoCard>& cards, const QList<ModelStatus>& statuses, const LanguageProvider* language,
                      const ShownValues& shown);

}  // namespace status_values
