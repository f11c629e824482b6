#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// How the apply page reads a device's answers to its model and IMEI questions: plain rules over the received text.
namespace device_reply_rules {

// The model part of a version reply: what follows "VERSION", trimmed, only word characters and white space.
QString _parseVersionResponse(const QString& text);
// The IMEI in a reply holding "IMEI:": the first run of 15 digits after it, else all its digits joined.
QString _parseImeiResponse(const QString& text);
// Whether a device whose version reply has the model part actual is of the model modelCode (or one of its
// aliases). Blanks are dropped and letters lower-cased on every side; empty aliases never match.
bool modelMatches(const QString& modelCode, const QStringList& aliases, const QString& actual);
// The last complete line of gathered text that holds marker and for which accept is true; with final set the
// unterminated tail counts too (the wait is over, nothing more will be added to it).
std::optional<QString> lastLineWith(const QString& gathered, const QString& marker, bool final,
                                    bool (*accept)(const QString& line));
bool hasModelPart(const QString& line);
bool hasImei(const QString& line);

}  // namespace device_reply_rules
