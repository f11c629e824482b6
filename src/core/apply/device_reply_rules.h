#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// How the apply page reads a device's answers to its model and IMEI questions: plain rules over the received text.
namespace device_reply_rules {

// The model part of a version reply: what follows "VERSION", trimmed, only word characters and white space.
QString _parseVersionResponse(const QString& text);
// The IMEI a line names after "IMEI:" (15 digits, blanks and dashes between them aside); "" when it names none.
QString _parseImeiResponse(const QString& text);
// Whether a device whose version reply says actual is of the model modelCode (or one of its aliases): the reply
// names it whole, case and blanks aside.
bool modelMatches(const QString& modelCode, const QStringList& aliases, const QString& actual);
// The last of the whole lines that holds marker and for which accept is true.
std::optional<QString> lastLineWith(const QStringList& lines, const QString& marker,
                                    bool (*accept)(const QString& line));
bool hasModelPart(const QString& line);
bool hasImei(const QString& line);

}  // namespace device_reply_rules
